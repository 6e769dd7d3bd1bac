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
    if (u < 0x20 && c != '\t') return QStringLiteral("a control character inside the line");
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

QByteArrayList SplitBatchLine(const QByteArray& line) {
  QByteArrayList words;
  QByteArray word;
  bool inQuotes = false, haveWord = false;
  for (char c : line) {
    if (c == '"') {
      inQuotes = !inQuotes;
      haveWord = true;
    } else if (!inQuotes && IsBlank(c)) {
      if (haveWord) words.push_back(word);
      word.clear();
      haveWord = false;
    } else {
      word += c;
      haveWord = true;
    }
  }
  if (haveWord) words.push_back(word);
  return words;
}

BatchPlan ParseBatch(const QByteArray& text) {
  BatchPlan plan;
  auto refuse = [&plan](int lineNumber, const QString& reason) {
    plan.steps.clear();
    plan.refused = true;
    plan.refusedLine = lineNumber;
    plan.reason = reason;
    return plan;
  };
  const QByteArrayList lines = text.split('\n');
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const int lineNumber = static_cast<int>(i + 1);
    QByteArray line = lines[i];
    if (line.endsWith('\r')) line.chop(1);
    const QString problem = RawLineProblem(line);
    if (!problem.isEmpty()) return refuse(lineNumber, problem);
    QByteArrayList words = SplitBatchLine(line);
    if (words.isEmpty()) continue;
    BatchStep step;
    if (words.first().compare("DEL", Qt::CaseInsensitive) == 0) {
      words.removeFirst();
      if (words.isEmpty()) return refuse(lineNumber, QStringLiteral("DEL without a file name"));
      for (const QByteArray& name : words) {
        if (name.isEmpty()) return refuse(lineNumber, QStringLiteral("DEL of an empty name"));
        if (name.contains('*') || name.contains('?'))
          return refuse(lineNumber, QStringLiteral("DEL with a wildcard"));
      }
      step.remove = true;
    } else if (words.first().isEmpty()) {
      return refuse(lineNumber, QStringLiteral("an empty program name"));
    } else if (!words.first().contains('/')) {
      return refuse(lineNumber, QStringLiteral("\"%1\" is not a program path (no other command "
                                               "of the interpreter is carried out)")
                                    .arg(QString::fromLocal8Bit(words.first())));
    }
    step.words = std::move(words);
    plan.steps.push_back(std::move(step));
  }
  return plan;
}

}  // namespace pelloran
