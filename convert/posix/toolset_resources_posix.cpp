// The tool set on systems without resources of type "CUSTOM": compiled into the
// program as Qt resources ":/CUSTOM/<id>".
#include "convert/toolset.h"

#include "os/errors.h"

#include <QResource>

static void InitToolSetResources() {
  Q_INIT_RESOURCE(toolset);
}

namespace pelloran {

QByteArray LoadCustomResource(int id) {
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
