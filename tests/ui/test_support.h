#pragma once

// Stand-ins for the desktop, the disk and the person in front of the screen, shared by
// the window tests.
#include "os/dialogs.h"
#include "os/errors.h"
#include "os/events.h"
#include "os/messages.h"
#include "os/settings.h"
#include "os/shell.h"
#include "splash/splash.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <vector>

namespace pelloran::testing {

struct ShownBox {
  QString text;
  int style;
  QString title;
};

// Answers every box with OK and keeps what was shown.
class RecordingBoxes : public MessageBoxes {
 public:
  int MsgBox(const QString& text, int style, const QString& title) override {
    shown.push_back({text, style, title});
    return kAnswerOk;
  }
  QString InputBox(const QString&, const QString&, const QString&) override { return {}; }
  QStringList Texts() const {
    QStringList texts;
    for (const ShownBox& box : shown) texts << box.text;
    return texts;
  }
  std::vector<ShownBox> shown;
};

// The folder dialog answers what the test says, or fails.
class ScriptedDialogs : public Dialogs {
 public:
  QString BrowseForFolder(quintptr, const QString& prompt) override {
    prompts << prompt;
    if (!failure.isEmpty()) throw Failure(failure);
    return folder;
  }
  QString ShowOpen(const FileOpenRequest&) override { return {}; }
  QString folder;
  QString failure;
  QStringList prompts;
};

// Settings in an INI file of a temporary folder; every write is also kept in order.
class TempSettings : public SettingsStore {
 public:
  TempSettings() : store_(dir_.filePath(QStringLiteral("settings.ini"))) {}
  QString GetSetting(const QString& app, const QString& section, const QString& key,
                     const QString& defaultValue) override {
    return store_.GetSetting(app, section, key, defaultValue);
  }
  void SaveSetting(const QString& app, const QString& section, const QString& key,
                   const QString& value) override {
    if (!failure.isEmpty()) throw Failure(failure);
    writes << app + u'/' + section + u'/' + key + u'=' + value;
    store_.SaveSetting(app, section, key, value);
  }
  // The stored value, or "<missing>".
  QString Stored(const QString& key) {
    return store_.GetSetting(kSettingsApp, kSettingsSection, key, QStringLiteral("<missing>"));
  }
  QStringList writes;
  QString failure;

 private:
  QTemporaryDir dir_;
  QtSettingsStore store_;
};

struct ShellCall {
  QString verb;
  QString file;
  int showStyle;
};

// Records what would have been started.
class RecordingShell : public ShellService {
 public:
  ShellStart Execute(quintptr, const QString& verb, const QString& file, const QString&,
                     const QString&, int showStyle) override {
    calls.push_back({verb, file, showStyle});
    ShellStart start;
    start.result = 42;
    return start;
  }
  std::vector<ShellCall> calls;
};

// A clock that moves only when told.
class ManualClock : public Clock {
 public:
  double Seconds() override { return now; }
  double now = 1000.0;
};

// Each round of event handling moves the clock on by a step and lets the test look at
// the windows in the middle of a wait.
class SteppingPump : public EventPump {
 public:
  explicit SteppingPump(ManualClock& clock, double step = 0.25) : clock_(clock), step_(step) {}
  void ProcessEvents() override {
    ++rounds;
    if (onRound) onRound();
    clock_.now += step_;
  }
  void WaitForEvents(int) override { ++naps; }
  int rounds = 0;
  int naps = 0;
  std::function<void()> onRound;

 private:
  ManualClock& clock_;
  double step_;
};

// A fresh folder that stands for the program's own.
class ProgramFolderFixture {
 public:
  QString path() const { return dir_.path(); }
  QString Make(const QString& relative) const;  // creates a folder, returns its path
  QString Write(const QString& relative, const QByteArray& bytes) const;

 private:
  QTemporaryDir dir_;
};

// A PNG picture of the given size.
QByteArray PngPicture(int width, int height);

}  // namespace pelloran::testing
