/*
 * Implements the recording fakes. Each call is first added to a public record, then answered from
 * the front of a scripted queue, by a default when the queue is empty, or by throwing Failure when
 * a failure text is set. FakeSettings passes reads and writes on to a QtSettingsStore kept in an
 * INI file of its own temporary folder, and logs each write. CountingPump sends both kinds of
 * event pass through one counter, so a hook sees a single numbered sequence.
 */
#include "support/fakes.h"

#include "os/errors.h"

namespace pelloran::testing {

int FakeBoxes::MsgBox(const QString& text, int style, const QString& title) {
  shown.push_back({text, style, title});
  // Only the low four bits of the style choose the buttons. With no scripted answer, a Yes/No box
  // gets No and any other box gets OK.
  if (msgAnswers.empty()) return (style & 0x0F) == kMbYesNo ? kAnswerNo : kAnswerOk;
  int answer = msgAnswers.front();
  // Answers are used first in, first out, and each is used once.
  msgAnswers.erase(msgAnswers.begin());
  return answer;
}

QString FakeBoxes::InputBox(const QString& prompt, const QString& title,
                            const QString& defaultAnswer) {
  inputs.push_back({prompt, title, defaultAnswer});
  return inputAnswers.isEmpty() ? QString() : inputAnswers.takeFirst();
}

QStringList FakeBoxes::Texts() const {
  QStringList texts;
  for (const ShownBox& box : shown) texts << box.text;
  return texts;
}

std::vector<ShownBox> FakeBoxes::Reports() const {
  std::vector<ShownBox> reports;
  for (const ShownBox& box : shown)
    if (box.title == QStringLiteral("Application Error")) reports.push_back(box);
  return reports;
}

QString FakeDialogs::BrowseForFolder(quintptr owner, const QString& prompt) {
  browses.push_back({owner, prompt});
  // The request is recorded before the failure is thrown, so a failing dialog still appears in
  // browses.
  if (!folderFailure.isEmpty()) throw Failure(folderFailure);
  return folderAnswers.isEmpty() ? QString() : folderAnswers.takeFirst();
}

QString FakeDialogs::ShowOpen(const FileOpenRequest& request) {
  opens.push_back(request);
  if (!openFailure.isEmpty()) throw Failure(openFailure);
  return openAnswers.isEmpty() ? QString() : openAnswers.takeFirst();
}

FakeSettings::FakeSettings() : store_(dir_.filePath(QStringLiteral("settings.ini"))) {}

QString FakeSettings::GetSetting(const QString& app, const QString& section, const QString& key,
                                 const QString& defaultValue) {
  return store_.GetSetting(app, section, key, defaultValue);
}

void FakeSettings::SaveSetting(const QString& app, const QString& section, const QString& key,
                               const QString& value) {
  // The throw comes before logging, so a failed write is neither logged in writes nor stored.
  if (!failure.isEmpty()) throw Failure(failure);
  writes << app + u'/' + section + u'/' + key + u'=' + value;
  store_.SaveSetting(app, section, key, value);
}

QString FakeSettings::Stored(const QString& key) {
  // Reads under the program's own app and section, so tests name only the key.
  return store_.GetSetting(kSettingsApp, kSettingsSection, key, QStringLiteral("<missing>"));
}

ShellStart FakeShell::Execute(quintptr owner, const QString& verb, const QString& file,
                              const QString& parameters, const QString& folder, int showStyle) {
  calls.push_back({owner, verb, file, parameters, folder, showStyle});
  ShellStart start;
  // The same fixed result comes back for every call, whatever was asked.
  start.result = 42;
  return start;
}

void CountingPump::ProcessEvents() {
  ++processed;
  Pass();
}

void CountingPump::WaitForEvents(int) {
  ++waited;
  Pass();
}

void CountingPump::Pass() {
  ++calls;
  // The hook gets the count after it has been raised, so the first pass of either kind is numbered
  // 1.
  if (onEvents) onEvents(calls);
}

}  // namespace pelloran::testing
