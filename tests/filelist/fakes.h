#pragma once
// Stand-ins for the main window and the platform services the list handlers use.

#include "filelist/file_list.h"
#include "os/errors.h"
#include "os/shell.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <map>
#include <vector>

namespace pelloran::testing {

// ListView1: its rows and the selected row. A row text listed in failOnAdd makes Add
// fail once; failRemove makes every Remove fail.
class FakeList : public SourceList {
 public:
  QStringList rows;
  int selected = 0;
  QStringList failOnAdd;
  bool failRemove = false;

  void Add(const QString& text) override {
    if (failOnAdd.removeOne(text)) throw Failure(QStringLiteral("Out of memory"));
    rows << text;
  }
  int Count() const override { return static_cast<int>(rows.size()); }
  QString Item(int index) const override { return rows.at(index - 1); }
  void Remove(int index) override {
    if (failRemove) throw Failure(QStringLiteral("Invalid property value"));
    rows.removeAt(index - 1);
    selected = 0;
  }
  void Clear() override { rows.clear(), selected = 0; }
  int SelectedIndex() const override { return selected; }
};

struct BoxCall {
  QString text;
  int style;
  QString title;
};
struct InputCall {
  QString prompt, title, defaultAnswer;
};

// Message boxes answered from a script; every box is recorded.
class FakeBoxes : public MessageBoxes {
 public:
  std::vector<BoxCall> boxes;
  std::vector<InputCall> inputs;
  QStringList inputAnswers;     // taken in turn; "" when none are left
  std::vector<int> msgAnswers;  // taken in turn; OK/No when none are left

  int MsgBox(const QString& text, int style, const QString& title) override {
    boxes.push_back({text, style, title});
    if (msgAnswers.empty()) return (style & 0x0F) == kMbYesNo ? kAnswerNo : kAnswerOk;
    int answer = msgAnswers.front();
    msgAnswers.erase(msgAnswers.begin());
    return answer;
  }
  QString InputBox(const QString& prompt, const QString& title,
                   const QString& defaultAnswer) override {
    inputs.push_back({prompt, title, defaultAnswer});
    return inputAnswers.isEmpty() ? QString() : inputAnswers.takeFirst();
  }
  // The error reports shown so far.
  std::vector<BoxCall> Reports() const {
    std::vector<BoxCall> reports;
    for (const BoxCall& b : boxes)
      if (b.title == QStringLiteral("Application Error")) reports.push_back(b);
    return reports;
  }
};

struct BrowseCall {
  quintptr owner;
  QString prompt;
};

// Dialogs answered from a script; every request is recorded.
class FakeDialogs : public Dialogs {
 public:
  std::vector<BrowseCall> browses;
  std::vector<FileOpenRequest> opens;
  QStringList folderAnswers;
  QStringList openAnswers;
  bool openFails = false;

  QString BrowseForFolder(quintptr owner, const QString& prompt) override {
    browses.push_back({owner, prompt});
    return folderAnswers.isEmpty() ? QString() : folderAnswers.takeFirst();
  }
  QString ShowOpen(const FileOpenRequest& request) override {
    opens.push_back(request);
    if (openFails) throw Failure(QStringLiteral("The common dialog function failed"));
    return openAnswers.isEmpty() ? QString() : openAnswers.takeFirst();
  }
};

class FakeSettings : public SettingsStore {
 public:
  std::map<QString, QString> values;  // "app/section/key"
  int writes = 0;
  QString GetSetting(const QString& app, const QString& section, const QString& key,
                     const QString& defaultValue) override {
    auto it = values.find(app + u'/' + section + u'/' + key);
    return it == values.end() ? defaultValue : it->second;
  }
  void SaveSetting(const QString& app, const QString& section, const QString& key,
                   const QString& value) override {
    ++writes;
    values[app + u'/' + section + u'/' + key] = value;
  }
};

struct ShellCall {
  quintptr owner;
  QString verb, file, parameters, folder;
  int show;
};

class FakeShell : public ShellService {
 public:
  std::vector<ShellCall> calls;
  ShellStart Execute(quintptr owner, const QString& verb, const QString& file,
                     const QString& parameters, const QString& folder, int showStyle) override {
    calls.push_back({owner, verb, file, parameters, folder, showStyle});
    ShellStart start;
    start.result = 42;
    return start;
  }
};

// Counts the yields; a hook may run other handlers in the middle of one, as a click
// on another button would.
class CountingPump : public EventPump {
 public:
  int calls = 0;
  std::function<void(int call)> hook;
  void ProcessEvents() override {
    ++calls;
    if (hook) hook(calls);
  }
  void WaitForEvents(int) override { ProcessEvents(); }
};

class FakePointer : public PointerValue {
 public:
  int value = 0;
  std::vector<int> history;
  int Pointer() const override { return value; }
  void SetPointer(int v) override {
    value = v;
    history.push_back(v);
  }
};

// One window's worth of fakes and the handlers wired to them.
struct Window {
  static constexpr quintptr kOwner = 0x4711;
  FakeList list;
  FakeBoxes boxes;
  FakeDialogs dialogs;
  FakeSettings settings;
  FakeShell shell;
  CountingPump pump;
  FakePointer pointer;
  FileListHandlers handlers;

  explicit Window(const QString& programFolder = QString())
      : handlers(FileListContext{list, boxes, dialogs, settings, shell, pump, pointer,
                                 programFolder, kOwner}) {}
};

// A folder tree made for one test, removed afterwards.
class Tree {
 public:
  Tree() : dir_(QDir::tempPath() + QStringLiteral("/pelloran-filelist-XXXXXX")) {}
  bool ok() const { return dir_.isValid(); }
  QString root() const { return dir_.path(); }
  QString Path(const QString& relative) const { return root() + u'/' + relative; }
  // Makes a file (and the folders above it).
  void File(const QString& relative) {
    QString path = Path(relative);
    QDir().mkpath(path.left(path.lastIndexOf(u'/')));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) throw Failure(QStringLiteral("cannot make ") + path);
    f.write("x");
  }
  void Folder(const QString& relative) { QDir().mkpath(Path(relative)); }
  bool Link(const QString& target, const QString& relative) {
    return QFile::link(target, Path(relative));
  }

 private:
  QTemporaryDir dir_;
};

}  // namespace pelloran::testing
