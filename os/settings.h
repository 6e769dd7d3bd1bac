#pragma once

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

// The store in an INI file: by default the user's own
// (~/.config/Quillmere/Quillmere.ini, one [section] per section); tests give a file
// of their own. Every write reaches the disk at once, so a program that ends
// abruptly keeps it.
class QtSettingsStore : public SettingsStore {
 public:
  QtSettingsStore();
  explicit QtSettingsStore(const QString& iniFile);
  QString GetSetting(const QString& app, const QString& section, const QString& key,
                     const QString& defaultValue) override;
  void SaveSetting(const QString& app, const QString& section, const QString& key,
                   const QString& value) override;

 private:
  QString FileFor(const QString& app) const;
  QString iniFile_;
};

}  // namespace pelloran
