#pragma once

#include <QString>
#include <QStringList>

namespace pelloran {

// Files of the tool-batch protocol in the temporary folder T.
inline const QString kMarkerName = QStringLiteral("vexamoor_quillmere.tmp");
inline const QString kMarkerText = QStringLiteral("Pelloran");
// The marker's file under a name no batch deletes, where markers are names of one file.
inline const QString kMarkerKeptName = QStringLiteral("vexamoor_marker.txt");
inline const QString kSplitBatchName = QStringLiteral("tiffsplit.bat");
inline const QString kConvertBatchName = QStringLiteral("nconvert.bat");
inline const QString kSplitterName = QStringLiteral("tiffsplit.exe");
inline const QString kConverterName = QStringLiteral("nconvert.exe");
// The splitter names the pages prefix + "aaa", "aab", ... + ".tif".
inline const QString kPagePrefix = QStringLiteral("quillmere");
inline const QString kPagePattern = QStringLiteral("quillmere*.tif");

// Pages are converted several at a time, each in a slot of its own: slot 1 uses the
// batch and marker above, slot n > 1 "nconvert<n>.bat" and "vexamoor_quillmere<n>.tmp".
QString ConvertBatchName(int slot);
QString MarkerName(int slot);

// Line 1 of the split batch is tool part + argument part:
//   "T/tiffsplit.exe" "<source copy>" quillmere
QString SplitToolPart(const QString& temp);
QString SplitArgumentPart(const QString& sourceCopy);

// Line 1 of the convert batch:  "T/nconvert.exe" -out jpeg "<input>"
QString ConvertToolPart(const QString& temp);
QString ConvertArgumentPart(const QString& input);

// Line 2 of every batch:  DEL "T/vexamoor_quillmere.tmp" (or the marker given)
QString MarkerDeleteLine(const QString& temp, const QString& marker = kMarkerName);

// The batch text: line 1, CR LF, line 2 (the writer adds the final CR LF).
QString JoinBatch(const QString& toolPart, const QString& argumentPart, const QString& temp,
                  const QString& marker = kMarkerName);

// Writes the marker file that the batch's last line deletes.
void CreateMarker(const QString& temp, const QString& marker = kMarkerName);

// A path can stand in a batch line only when it holds no double quote, CR or LF.
bool IsSafeBatchPath(const QString& path);

// Writes a tool batch. When one of the paths it names cannot be written as a safe
// batch line, or the text cannot be written so that the command interpreter reads it
// as it is, nothing may run on it: the old batch of that name and the marker are
// removed (so nothing is started and nothing waits) and a Failure is raised.
void WriteToolBatch(const QString& text, const QString& batchPath, const QString& markerPath,
                    const QStringList& pathsInBatch);

}  // namespace pelloran
