#include "os/settings.h"

#include <QSettings>
#include <QStandardPaths>

namespace pelloran {

QtSettingsStore::QtSettingsStore() = default;

QtSettingsStore::QtSettingsStore(const QString& iniFile) : iniFile_(iniFile) {}

QString QtSettingsStore::FileFor(const QString& app) const {
  if (!iniFile_.isEmpty()) return iniFile_;
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u'/' + app +
         u'/' + app + QStringLiteral(".ini");
}

QString QtSettingsStore::GetSetting(const QString& app, const QString& section, const QString& key,
                                    const QString& defaultValue) {
  QSettings settings(FileFor(app), QSettings::IniFormat);
  settings.beginGroup(section);
  QVariant value = settings.value(key);
  return value.isValid() ? value.toString() : defaultValue;
}

void QtSettingsStore::SaveSetting(const QString& app, const QString& section, const QString& key,
                                  const QString& value) {
  QSettings settings(FileFor(app), QSettings::IniFormat);
  settings.beginGroup(section);
  settings.setValue(key, value);
  settings.endGroup();
  settings.sync();
}

}  // namespace pelloran
