// The user's settings on Windows: the registry, where the per-user settings of such
// programs have always lived (one key per application, one subkey per section, one
// string value per key).
#include "os/settings.h"

namespace pelloran {

SettingsLocation UserSettingsLocation(const QString& app) {
  return {QStringLiteral("HKEY_CURRENT_USER\\Software\\VB and VBA Program Settings\\") + app,
          QSettings::NativeFormat};
}

}  // namespace pelloran
