#include "convert/toolset.h"

#include "os/fs.h"

namespace pelloran {

void WriteToolFile(const ToolFile& tool, const QByteArray& bytes, const QString& path) {
  WriteBytesToFile(bytes, path);
  if (tool.executable) MakeExecutable(path);
}

}  // namespace pelloran
