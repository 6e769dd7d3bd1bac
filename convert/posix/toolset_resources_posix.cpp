// The tool set on systems without resources of type "CUSTOM": compiled into the
// program as Qt resources ":/CUSTOM/<id>".
#include "convert/toolset.h"

#include "os/errors.h"

#include <QFile>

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

}  // namespace pelloran
