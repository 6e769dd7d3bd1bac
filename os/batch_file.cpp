/*
 * Turns the raw bytes of a batch file into a plan for the program's own runner, or into a refusal
 * naming the first line that is not allowed. Each line loses one trailing CR and is then judged
 * whole by RawLineProblem before it is split into words. The words come from SplitBatchWords,
 * whose quote and slash flags decide whether a DEL line or a program line is accepted. A refusal
 * throws away every step gathered so far.
 */
#include "os/batch_file.h"

namespace pelloran {
namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// What keeps a line from being carried out as written, judged on the raw line: the
// interpreter's operators and escape outside quotes, and control characters anywhere.
QString RawLineProblem(const QByteArray& line) {
  bool inQuotes = false;
  for (char c : line) {
    const auto u = static_cast<unsigned char>(c);
    // Tab is the one control character let through, because the splitter treats it as a blank. A
    // CR anywhere but at the very end of a line is refused here.
    if (u < 0x20 && c != '\t') return QStringLiteral("a control character inside the line");
    // Each quote flips the state, so in a"<"b the < is shielded, and an unclosed quote shields the
    // rest of the line.
    if (c == '"') {
      inQuotes = !inQuotes;
      continue;
    }
    if (inQuotes) continue;
    switch (c) {
      case '<':
      case '>':
        return QStringLiteral("a redirection (%1)").arg(QChar::fromLatin1(c));
      case '|':
        return QStringLiteral("a pipe (|)");
      case '&':
        return QStringLiteral("a command separator (&)");
      case '^':
        return QStringLiteral("the escape character (^)");
      default:
        break;
    }
  }
  return {};
}

}  // namespace

QList<BatchWord> SplitBatchWords(const QByteArray& line) {
  QList<BatchWord> words;
  BatchWord word;
  // haveWord is set by a quote as well, so "" on its own becomes an empty quoted word, and x"a b"y
  // becomes the single word xa by.
  bool inQuotes = false, haveWord = false;
  for (char c : line) {
    if (c == '"') {
      inQuotes = !inQuotes;
      word.quoted = true;
      haveWord = true;
    } else if (!inQuotes && IsBlank(c)) {
      if (haveWord) words.push_back(word);
      word = BatchWord();
      haveWord = false;
    } else {
      word.text += c;
      // A slash inside quotes sets nothing, so "a/b" carries no flag.
      if (!inQuotes && c == '/') word.unquotedSlash = true;
      haveWord = true;
    }
  }
  if (haveWord) words.push_back(word);
  return words;
}

QByteArrayList SplitBatchLine(const QByteArray& line) {
  QByteArrayList words;
  for (const BatchWord& word : SplitBatchWords(line)) words.push_back(word.text);
  return words;
}

BatchPlan ParseBatch(const QByteArray& text) {
  BatchPlan plan;
  // Refuse hands back the plan by value with its steps cleared, so lines accepted before the bad
  // one never reach the caller.
  auto refuse = [&plan](int lineNumber, const QString& reason) {
    plan.steps.clear();
    plan.refused = true;
    plan.refusedLine = lineNumber;
    plan.reason = reason;
    return plan;
  };
  // A text ending in LF gives a last empty part; it splits into no words and is skipped.
  const QByteArrayList lines = text.split('\n');
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const int lineNumber = static_cast<int>(i + 1);
    QByteArray line = lines[i];
    if (line.endsWith('\r')) line.chop(1);
    const QString problem = RawLineProblem(line);
    if (!problem.isEmpty()) return refuse(lineNumber, problem);
    QList<BatchWord> words = SplitBatchWords(line);
    if (words.isEmpty()) continue;
    BatchStep step;
    const BatchWord command = words.first();
    // Only the bare word is the command: a quoted "DEL" names a program of that name.
    if (!command.quoted && command.text.compare("DEL", Qt::CaseInsensitive) == 0) {
      words.removeFirst();
      if (words.isEmpty()) return refuse(lineNumber, QStringLiteral("DEL without a file name"));
      for (const BatchWord& name : words) {
        if (name.text.isEmpty()) return refuse(lineNumber, QStringLiteral("DEL of an empty name"));
        // The interpreter takes a "/" outside quotes as a switch, wherever it stands.
        if (name.unquotedSlash)
          return refuse(
              lineNumber,
              QStringLiteral("DEL with a switch (%1)").arg(QString::fromLocal8Bit(name.text)));
        // This reads the text without its quotes, so a quoted "*.tif" is refused too.
        if (name.text.contains('*') || name.text.contains('?'))
          return refuse(lineNumber, QStringLiteral("DEL with a wildcard"));
      }
      step.remove = true;
    } else if (!command.quoted && command.text.size() > 3 &&
               command.text.first(4).compare("DEL/", Qt::CaseInsensitive) == 0) {
      // "DEL/Q": the interpreter reads the command and its switch.
      return refuse(lineNumber, QStringLiteral("DEL with a switch"));
    } else if (command.text.isEmpty()) {
      return refuse(lineNumber, QStringLiteral("an empty program name"));
    } else if (!command.text.contains('/')) {
      return refuse(lineNumber, QStringLiteral("\"%1\" is not a program path (no other command "
                                               "of the interpreter is carried out)")
                                    .arg(QString::fromLocal8Bit(command.text)));
    }
    // A DEL step lost its command word at the removeFirst above, so it holds only the file names;
    // a program step keeps its path first.
    for (BatchWord& word : words) step.words.push_back(std::move(word.text));
    plan.steps.push_back(std::move(step));
  }
  return plan;
}

}  // namespace pelloran
