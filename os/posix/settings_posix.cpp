// The user's settings on POSIX desktops: an INI file per application in the user's
// configuration folder.
#include "os/settings.h"

#include <QStandardPaths>

namespace pelloran {

SettingsLocation UserSettingsLocation(const QString& app) {
  return {QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u'/' + app +
              u'/' + app + QStringLiteral(".ini"),
          QSettings::IniFormat};
}

}  // namespace pelloran
