// The tool set on systems without resources of type "CUSTOM": compiled into the
// program as Qt resources ":/CUSTOM/<id>". A build with installed tools
// (PELLORAN_TOOL_DIR, the Debian packages) carries only the three notes 103 to 105 there
// and reads the converter and the splitter from the folder they were installed into.
#include "convert/toolset.h"

#include "os/errors.h"
#include "os/paths.h"

#include <QFile>
#include <QResource>

static void InitToolSetResources() {
  Q_INIT_RESOURCE(toolset);
}

namespace pelloran {

#ifdef PELLORAN_TOOL_DIR
namespace {

QByteArray ReadInstalledTool(const QString& name) {
  const QString path =
      JoinPath(InstalledToolFolderFor(ProgramFolder(), QStringLiteral(PELLORAN_TOOL_DIR)), name);
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw Failure(QStringLiteral("The tool %1 cannot be read: %2").arg(path, file.errorString()));
  const qint64 size = file.size();
  QByteArray bytes = file.readAll();
  // A short read would deploy a truncated program that fails only when it is started.
  if (file.error() != QFileDevice::NoError || bytes.size() != size || bytes.isEmpty())
    throw Failure(QStringLiteral("The tool %1 cannot be read whole: %2")
                      .arg(path, file.error() != QFileDevice::NoError
                                     ? file.errorString()
                                     : QStringLiteral("short read")));
  return bytes;
}

}  // namespace
#endif

QByteArray LoadCustomResource(int id) {
#ifdef PELLORAN_TOOL_DIR
  if (const QString name = InstalledToolName(id); !name.isEmpty()) return ReadInstalledTool(name);
#endif
  static const bool initialised = (InitToolSetResources(), true);
  (void)initialised;
  const QResource resource(QStringLiteral(":/CUSTOM/%1").arg(id));
  if (!resource.isValid())
    throw Failure(QStringLiteral("Resource with identifier '%1' not found").arg(id));
  // The tools are stored uncompressed: their bytes lie in the program as they are, and are
  // written from there (a copy of 5 MB a tool saved).
  if (resource.compressionAlgorithm() == QResource::NoCompression) {
    return QByteArray::fromRawData(reinterpret_cast<const char*>(resource.data()),
                                   static_cast<qsizetype>(resource.size()));
  }
  return resource.uncompressedData();
}

}  // namespace pelloran
