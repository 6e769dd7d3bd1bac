/*
 * Builds this worker's rows from the FILE arguments and then the --files-from list. Each name goes
 * through one lambda, so the plan sees the whole list, while only this shard's entries go into
 * rows, less those a resume report still finds delivered.
 */
#include "driver/list_input.h"

#include "convert/list_plan.h"
#include "driver/command_line.h"
#include "driver/run_report.h"
#include "driver/terminal.h"
#include "driver/work_list.h"
#include "os/errors.h"
#include "os/fs.h"
#include "os/native_path.h"
#include "os/paths.h"

#include <QFile>

#include <cstdio>

namespace pelloran {

int ReadWholeList(const DriverCommand& command, const DeliveredSources& done, ListPlan& plan,
                  WorkList& rows) {
  qint64 position = 0;
  int skipped = 0;
  auto take = [&](const QString& typed) {
    // Names as typed ("/", drive-relative) take the platform's form before they are used.
    const QString source = ToPlatformPath(typed);
    QString why;
    const QString outputBase = plan.Add(source, &why);
    // Every entry goes to plan.Add before the shard test, and position counts all entries. For
    // example, with a shard count of 3 and an index of 1, this worker keeps entries 1, 4, 7 and so
    // on, counting from 0.
    if (position++ % command.shard.count != command.shard.index) return;
    // When no report recorded anything, the recorded path is not worked out at all.
    if (done.size() > 0 && done.StillDelivered(RecordedSourcePath(source))) {
      ++skipped;
      return;
    }
    rows.Append(source, outputBase, why);
  };
  for (const QString& file : command.files) take(file);
  if (command.filesFrom.isEmpty()) return skipped;

  QFile list;
  QString why;
  // "-" means standard input. The comma operator switches it to raw bytes before descriptor 0 is
  // opened.
  const bool opened = command.filesFrom == QStringLiteral("-")
                          ? (StandardInputAsBytes(), list.open(0, QIODevice::ReadOnly))
                          : OpenFile(list, command.filesFrom, QIODevice::ReadOnly, &why);
  if (!opened)
    throw Failure(
        QStringLiteral("the list %1 cannot be read: %2")
            .arg(os::ShownName(command.filesFrom), why.isEmpty() ? list.errorString() : why));
  ListReader reader(list, command.nulSeparated);
  QString source;
  while (reader.Next(source)) take(source);
  if (!reader.error().isEmpty())
    throw Failure(QStringLiteral("the list %1 cannot be read: %2")
                      .arg(os::ShownName(command.filesFrom), reader.error()));
  return skipped;
}

}  // namespace pelloran
