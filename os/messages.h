#pragma once

#include <QString>

namespace pelloran {

// The application title: the caption of message boxes that have none of their own.
inline const QString kApplicationTitle = QStringLiteral("Pelloran");

// Message-box styles and answers, as the handlers pass and read them.
inline constexpr int kMbOk = 0;
inline constexpr int kMbYesNo = 4;
inline constexpr int kMbExclamation = 48;
inline constexpr int kAnswerOk = 1;
inline constexpr int kAnswerYes = 6;
inline constexpr int kAnswerNo = 7;

// Modal message boxes and the input box. The text is shown exactly as given; only a
// real window turns CR and CR LF into line breaks for display.
class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  // Shows the text with the buttons and icon of the style; returns the answer.
  virtual int MsgBox(const QString& text, int style, const QString& title) = 0;
  // Asks for one line of text; "" when cancelled.
  virtual QString InputBox(const QString& prompt, const QString& title,
                           const QString& defaultAnswer) = 0;
};

}  // namespace pelloran
