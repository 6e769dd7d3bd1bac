#pragma once

// Stand-ins for the window, message boxes and event loop, so handlers run in tests
// without a display or a person.
#include "support/qt_print.h"

#include "os/events.h"
#include "os/messages.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace pelloran::testing {

struct ShownMessage {
  QString text;
  int style;
  QString title;
};

class RecordingMessageBoxes : public MessageBoxes {
 public:
  int MsgBox(const QString& text, int style, const QString& title) override {
    shown.push_back({text, style, title});
    return answer;
  }
  QString InputBox(const QString& prompt, const QString& title,
                   const QString& defaultAnswer) override {
    prompts.push_back({prompt, 0, title});
    (void)defaultAnswer;
    return inputAnswer;
  }
  QStringList Texts() const {
    QStringList texts;
    for (const ShownMessage& m : shown) texts << m.text;
    return texts;
  }
  std::vector<ShownMessage> shown;
  std::vector<ShownMessage> prompts;
  int answer = kAnswerOk;
  QString inputAnswer;
};

// Counts event passes and can run something in the middle of a wait.
class CountingPump : public EventPump {
 public:
  void ProcessEvents() override {
    ++processed;
    if (onEvents) onEvents();
  }
  void WaitForEvents(int) override {
    ++waited;
    if (onEvents) onEvents();
  }
  int processed = 0;
  int waited = 0;
  std::function<void()> onEvents;
};

}  // namespace pelloran::testing
