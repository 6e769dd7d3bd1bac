// On Windows the paths that Qt hands over (dropped files, the open dialog's choice) come
// with "/"; the list gets them in the platform's own form.
#include "filelist/drop.h"
#include "os/widgets/window_helpers.h"

#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

namespace pelloran {
namespace {

TEST(WindowsNativePaths, DroppedFilesGetBackslashes) {
  QMimeData files;
  files.setUrls({QUrl(QStringLiteral("https://example.org/a.tif")),
                 QUrl::fromLocalFile(QStringLiteral("C:/scans/b c.tif")),
                 QUrl::fromLocalFile(QStringLiteral("C:/scans/d"))});
  EXPECT_TRUE(OffersFileList(files));
  EXPECT_EQ(DroppedLocalFiles(files),
            QStringList({QStringLiteral("C:\\scans\\b c.tif"), QStringLiteral("C:\\scans\\d")}));
}

TEST(WindowsNativePaths, OpenDialogResultsInTheFolderAndAtADriveRoot) {
  const QChar nul(u'\0');
  EXPECT_EQ(JoinOpenDialogResult({"C:/in/a.tif"}), "C:\\in\\a.tif");
  EXPECT_EQ(JoinOpenDialogResult({"C:/in/a.tif", "C:/in/b.tif"}),
            QString("C:\\in") + nul + "a.tif" + nul + "b.tif");
  // Only a root ends with the separator.
  EXPECT_EQ(JoinOpenDialogResult({"C:/a.tif", "C:/b.tif"}),
            QString("C:\\") + nul + "a.tif" + nul + "b.tif");
  // Names typed with a folder part: their common folder.
  EXPECT_EQ(JoinOpenDialogResult({"C:/d/e/x.tif", "C:/d/f/y.tif"}),
            QString("C:\\d") + nul + "e\\x.tif" + nul + "f\\y.tif");
  EXPECT_EQ(JoinOpenDialogResult({"C:/e/x.tif", "C:/f/y.tif"}),
            QString("C:\\") + nul + "e\\x.tif" + nul + "f\\y.tif");
}

}  // namespace
}  // namespace pelloran
