// The tool set on Windows: the program's own resources of type "CUSTOM".
#include "convert/toolset.h"

#include "os/errors.h"
#include "os/win/win32.h"

namespace pelloran {

QByteArray LoadCustomResource(int id) {
  HRSRC found = ::FindResourceW(nullptr, MAKEINTRESOURCEW(id), L"CUSTOM");
  HGLOBAL loaded = found ? ::LoadResource(nullptr, found) : nullptr;
  const void* bytes = loaded ? ::LockResource(loaded) : nullptr;
  if (!bytes) throw Failure(QStringLiteral("Resource with identifier '%1' not found").arg(id));
  // The resource stays mapped with the program: its bytes are written from where they lie.
  return QByteArray::fromRawData(static_cast<const char*>(bytes),
                                 static_cast<qsizetype>(::SizeofResource(nullptr, found)));
}

}  // namespace pelloran
