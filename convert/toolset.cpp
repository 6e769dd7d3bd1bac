#include "convert/toolset.h"

#include "os/errors.h"
#include "os/fs.h"

#include <QFile>

// The tool set is compiled into the program as Qt resources ":/CUSTOM/<id>".
static void InitToolSetResources() {
  Q_INIT_RESOURCE(toolset);
}

namespace pelloran {

QByteArray LoadCustomResource(int id) {
  static const bool initialised = (InitToolSetResources(), true);
  (void)initialised;
  QFile resource(QStringLiteral(":/CUSTOM/%1").arg(id));
  if (!resource.open(QIODevice::ReadOnly))
    throw Failure(QStringLiteral("Resource with identifier '%1' not found").arg(id));
  return resource.readAll();
}

void WriteToolFile(const ToolFile& tool, const QByteArray& bytes, const QString& path) {
  WriteBytesToFile(bytes, path);
  if (tool.executable) MakeExecutable(path);
}

}  // namespace pelloran
