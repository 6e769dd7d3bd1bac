#pragma once

#include <QSettings>
#include <QString>

namespace pelloran {

// Per-user text values by application, section and key.
class SettingsStore {
 public:
  virtual ~SettingsStore() = default;
  // The stored value, or the default when it does not exist.
  virtual QString GetSetting(const QString& app, const QString& section, const QString& key,
                             const QString& defaultValue) = 0;
  virtual void SaveSetting(const QString& app, const QString& section, const QString& key,
                           const QString& value) = 0;
};

// Application and section under which every value of the program lives.
inline const QString kSettingsApp = QStringLiteral("Quillmere");
inline const QString kSettingsSection = QStringLiteral("Pelloran");

// Where the user's own values of an application live on this platform (per-OS code):
// an INI file (~/.config/Quillmere/Quillmere.ini, one [section] per section) on
// POSIX desktops, the registry key HKEY_CURRENT_USER\Software\VB and VBA Program
// Settings\Quillmere (one subkey per section) on Windows.
struct SettingsLocation {
  QString path;
  QSettings::Format format;
};
SettingsLocation UserSettingsLocation(const QString& app);

// The store through Qt's settings: by default the user's own (UserSettingsLocation);
// tests give an INI file or a registry key of their own. Every write reaches the
// disk at once, so a program that ends abruptly keeps it.
class QtSettingsStore : public SettingsStore {
 public:
  QtSettingsStore();
  explicit QtSettingsStore(const QString& iniFile);
  // Every application's values in one place of the given format.
  QtSettingsStore(const QString& location, QSettings::Format format);
  QString GetSetting(const QString& app, const QString& section, const QString& key,
                     const QString& defaultValue) override;
  void SaveSetting(const QString& app, const QString& section, const QString& key,
                   const QString& value) override;

 private:
  SettingsLocation LocationFor(const QString& app) const;
  QString location_;
  QSettings::Format format_ = QSettings::IniFormat;
};

}  // namespace pelloran
