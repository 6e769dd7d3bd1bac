/*
 * Builds the two-line command batches that start the page splitter and the converter from the
 * temporary folder. Each batch's last line deletes a marker file, and the marker's disappearance
 * shows the batch got that far. Slot 1 uses the fixed batch and marker names, and higher slots add
 * their number. WriteToolBatch refuses paths that would break a quoted batch line before anything
 * runs.
 */
#include "convert/batch.h"

#include "os/batch_text.h"
#include "os/errors.h"
#include "os/fs.h"
#include "os/logging.h"
#include "os/paths.h"

namespace pelloran {
namespace {
// Every path is wrapped in double quotes so spaces survive, which is why a quote inside a path is
// refused.
const QString kQ = QStringLiteral("\"");
}

QString SplitToolPart(const QString& temp) {
  return kQ + JoinPath(temp, kSplitterName) + kQ;
}

QString SplitArgumentPart(const QString& sourceCopy) {
  return QStringLiteral(" ") + kQ + sourceCopy + kQ + QStringLiteral(" ") + kPagePrefix;
}

QString ConvertToolPart(const QString& temp) {
  return kQ + JoinPath(temp, kConverterName) + kQ;
}

QString ConvertArgumentPart(const QString& input) {
  return QStringLiteral(" -out jpeg ") + kQ + input + kQ;
}

// Slot 3 gives "nconvert3.bat". Slot 0 or below gets the slot 1 name.
QString ConvertBatchName(int slot) {
  return slot <= 1 ? kConvertBatchName : QStringLiteral("nconvert%1.bat").arg(slot);
}

QString MarkerName(int slot) {
  return slot <= 1 ? kMarkerName : QStringLiteral("vexamoor_quillmere%1.tmp").arg(slot);
}

QString MarkerDeleteLine(const QString& temp, const QString& marker) {
  return QStringLiteral("DEL ") + kQ + JoinPath(temp, marker) + kQ;
}

QString JoinBatch(const QString& toolPart, const QString& argumentPart, const QString& temp,
                  const QString& marker) {
  // The result has no final CR LF, as the header notes.
  return toolPart + argumentPart + QStringLiteral("\r\n") + MarkerDeleteLine(temp, marker);
}

void CreateMarker(const QString& temp, const QString& marker) {
  // Every marker after the first is a second name of the first one's file, kept under
  // a name of its own: a batch deletes the name only, and no file is made for a page.
  const QString path = JoinPath(temp, marker);
  const QString kept = JoinPath(temp, kMarkerKeptName);
  // When the kept file exists, the marker is only a second name for it. Otherwise the file is
  // written under the marker name and then also given the kept name, so later markers can link to
  // it.
  if (AddFileName(kept, path)) return;
  WriteTextFile(kMarkerText, path);
  AddFileName(path, kept);
}

bool IsSafeBatchPath(const QString& path) {
  return !path.contains(u'"') && !path.contains(u'\r') && !path.contains(u'\n');
}

void WriteToolBatch(const QString& text, const QString& batchPath, const QString& markerPath,
                    const QStringList& pathsInBatch) {
  // Every path is checked before anything is written. A bad one removes the old batch and the
  // marker, so nothing starts or waits on them.
  for (const QString& path : pathsInBatch) {
    if (!IsSafeBatchPath(path)) {
      DeleteFileQuietly(batchPath);
      DeleteFileQuietly(markerPath);
      throw Failure(QStringLiteral("The file name cannot be handed to the conversion tools "
                                   "(it holds a double quote or a line break): ") +
                    path);
    }
  }
  try {
    WriteBatchFile(text, batchPath);
  } catch (const Failure&) {
    DeleteFileQuietly(batchPath);
    DeleteFileQuietly(markerPath);
    throw;
  }
  // Logs each non-empty batch line against the batch's file name.
  for (const QString& line : text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
    qCDebug(lcShell) << FileNamePart(batchPath) << "line" << line;
}

}  // namespace pelloran
