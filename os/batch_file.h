#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QList>
#include <QString>

namespace pelloran {

// One line of a batch file that the program's own batch runner carries out.
struct BatchStep {
  // A "DEL" line: the named files are deleted. Otherwise `words` is a program (its path)
  // and its arguments.
  bool remove = false;
  QByteArrayList words;
};

// A batch file read for the runner: its steps in order, or the reason why it is refused.
struct BatchPlan {
  QList<BatchStep> steps;
  bool refused = false;
  int refusedLine = 0;  // 1-based
  QString reason;       // one line: what is wrong with that line
};

// One word of a batch line, and how it was written.
struct BatchWord {
  QByteArray text;             // without its quotes
  bool quoted = false;         // some part of it stood in double quotes
  bool unquotedSlash = false;  // a "/" outside quotes (a switch to the interpreter's commands)
};

// The words of one batch line as the Windows command interpreter splits a command line:
// blanks (space, tab) end a word, a double-quoted run belongs to the word it stands in and
// loses its quotes (an unclosed quote runs to the end of the line), there are no other
// escapes. An empty quoted pair is an empty word.
QList<BatchWord> SplitBatchWords(const QByteArray& line);
// The same words as plain texts.
QByteArrayList SplitBatchLine(const QByteArray& line);

// Reads a whole batch text (lines ending in CR LF or LF) into steps, or refuses it. The
// runner knows two kinds of line:
//   "<program path>" arguments...   the program is started directly, no shell in between;
//                                   its name must hold a "/" (a path, not a command name)
//   DEL "<file>"...                 (any letter case, unquoted) the named files are deleted;
//                                   a quoted "DEL" is a program name like any other
// Empty lines are skipped. Everything else is refused, with the line and the reason: other
// commands of the interpreter, an empty program name, redirections and pipes (<, >, |, &
// outside quotes), the escape character ^, wildcards (* ?) or switches (a "/" outside
// quotes) after DEL, control characters inside a line. The whole text is judged before
// anything runs: a refused batch runs no line at all.
BatchPlan ParseBatch(const QByteArray& text);

}  // namespace pelloran
