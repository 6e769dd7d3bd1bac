#pragma once

// Stand-ins for the platform services the program's parts are handed: message boxes,
// dialogs, settings, the shell and the event loop. Each one records what it was asked
// and answers from a script, so handlers run in tests without a display or a person.
#include "support/qt_print.h"

#include "os/dialogs.h"
#include "os/events.h"
#include "os/messages.h"
#include "os/settings.h"
#include "os/shell.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <vector>

namespace pelloran::testing {

// A message box as it was shown.
struct ShownBox {
  QString text;
  int style;
  QString title;
};

// An input box as it was shown.
struct AskedInput {
  QString prompt, title, defaultAnswer;
};

// Message boxes answered from a script; every box is recorded. A message box without
// a scripted answer is answered OK, or No when it asks Yes or No; an input box without
// one is cancelled ("").
class FakeBoxes : public MessageBoxes {
 public:
  int MsgBox(const QString& text, int style, const QString& title) override;
  QString InputBox(const QString& prompt, const QString& title,
                   const QString& defaultAnswer) override;

  // The texts of the message boxes shown so far, in order.
  QStringList Texts() const;
  // The error reports among them.
  std::vector<ShownBox> Reports() const;

  std::vector<ShownBox> shown;
  std::vector<AskedInput> inputs;
  std::vector<int> msgAnswers;  // taken in turn
  QStringList inputAnswers;     // taken in turn
};

// A request for the folder dialog.
struct FolderRequest {
  quintptr owner;
  QString prompt;
};

// Dialogs answered from a script; every request is recorded. Without a scripted
// answer a dialog is cancelled (""); a failure text set makes the dialog fail with it.
class FakeDialogs : public Dialogs {
 public:
  QString BrowseForFolder(quintptr owner, const QString& prompt) override;
  QString ShowOpen(const FileOpenRequest& request) override;

  std::vector<FolderRequest> browses;
  std::vector<FileOpenRequest> opens;
  QStringList folderAnswers;  // taken in turn
  QStringList openAnswers;    // taken in turn
  QString folderFailure;
  QString openFailure;
};

// Settings kept by the program's own store in an INI file of a temporary folder, so
// values take the same way as the user's. Every write is also logged, in order, as
// "app/section/key=value"; a failure text set makes every write fail with it.
class FakeSettings : public SettingsStore {
 public:
  FakeSettings();
  QString GetSetting(const QString& app, const QString& section, const QString& key,
                     const QString& defaultValue) override;
  void SaveSetting(const QString& app, const QString& section, const QString& key,
                   const QString& value) override;

  // The stored value of one of the program's keys, or "<missing>".
  QString Stored(const QString& key);

  QStringList writes;
  QString failure;

 private:
  QTemporaryDir dir_;
  QtSettingsStore store_;
};

// A request to start something through the desktop.
struct ShellCall {
  quintptr owner;
  QString verb, file, parameters, folder;
  int show;
};

// Records what would have been started and answers that it started (42) without a
// program to wait for.
class FakeShell : public ShellService {
 public:
  ShellStart Execute(quintptr owner, const QString& verb, const QString& file,
                     const QString& parameters, const QString& folder, int showStyle) override;
  std::vector<ShellCall> calls;
};

// Counts the passes of the event loop. A hook may run in each pass, as a click on
// another button would in the middle of a wait; it is given the number of the pass,
// counting both kinds from 1.
class CountingPump : public EventPump {
 public:
  void ProcessEvents() override;
  void WaitForEvents(int milliseconds) override;

  int calls = 0;      // passes of both kinds
  int processed = 0;  // ProcessEvents
  int waited = 0;     // WaitForEvents
  std::function<void(int call)> onEvents;

 private:
  void Pass();
};

}  // namespace pelloran::testing
