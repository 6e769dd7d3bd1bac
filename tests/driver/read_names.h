// Every name a --files-from list gives, read through the driver's list reader.
#pragma once

#include "driver/work_list.h"

#include <QBuffer>
#include <QStringList>

namespace pelloran::testing {

// The names of a list's bytes, in list order; *error says why the list ended early.
inline QStringList ReadAllNames(const QByteArray& bytes, bool nul = false,
                                QString* error = nullptr) {
  QByteArray data = bytes;
  QBuffer in(&data);
  in.open(QIODevice::ReadOnly);
  ListReader reader(in, nul);
  QStringList names;
  QString name;
  while (reader.Next(name)) names << name;
  if (error) *error = reader.error();
  return names;
}

}  // namespace pelloran::testing
