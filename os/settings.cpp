/*
 * Reads and writes per-user text values through QSettings. Each call opens a fresh QSettings,
 * either at the location fixed by a constructor or at the platform's per-user location for the
 * application.
 */
#include "os/settings.h"

namespace pelloran {

QtSettingsStore::QtSettingsStore() = default;

QtSettingsStore::QtSettingsStore(const QString& iniFile) : location_(iniFile) {}

QtSettingsStore::QtSettingsStore(const QString& location, QSettings::Format format)
    : location_(location), format_(format) {}

SettingsLocation QtSettingsStore::LocationFor(const QString& app) const {
  // A non-empty location given to a constructor serves every application. The default constructor
  // leaves it empty, so values go to UserSettingsLocation(app).
  if (!location_.isEmpty()) return {location_, format_};
  return UserSettingsLocation(app);
}

QString QtSettingsStore::GetSetting(const QString& app, const QString& section, const QString& key,
                                    const QString& defaultValue) {
  SettingsLocation where = LocationFor(app);
  QSettings settings(where.path, where.format);
  settings.beginGroup(section);
  QVariant value = settings.value(key);
  // An absent key gives an invalid QVariant and so the default, while a stored empty string comes
  // back empty.
  return value.isValid() ? value.toString() : defaultValue;
}

void QtSettingsStore::SaveSetting(const QString& app, const QString& section, const QString& key,
                                  const QString& value) {
  SettingsLocation where = LocationFor(app);
  QSettings settings(where.path, where.format);
  settings.beginGroup(section);
  settings.setValue(key, value);
  settings.endGroup();
  // Writes now rather than when the object is destroyed.
  settings.sync();
}

}  // namespace pelloran
