// The conversion run with the real tools, in a temporary folder and an output folder
// of the test's own.
#pragma once

#include "convert/batch.h"
#include "convert/conversion_run.h"
#include "os/fs.h"
#include "os/paths.h"
#include "os/shell.h"
#include "support/fakes.h"
#include "support/list_fakes.h"
#include "support/run_fakes.h"
#include "support/temp_dir.h"
#include "support/tiff_maker.h"

#include <QDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace pelloran {

using testing::CountingPump;
using testing::FakeBoxes;
using testing::FakeList;
using testing::PageColour;
using testing::ReadAll;
using testing::ReadJpegSummary;
using testing::RecordingDisplay;
using testing::TempDir;
using testing::TempVariableGuard;
using testing::WriteTestTiff;

// A converter batch of any slot: "nconvert.bat", "nconvert2.bat", ...
inline bool IsConvertBatch(const QString& file) {
  const QString name = FileNamePart(file);
  for (int slot = 1; slot <= 8; ++slot)
    if (name == ConvertBatchName(slot)) return true;
  return false;
}

// The real shell, except that the converter "fails" on inputs whose path holds one
// of the given texts: their batch keeps only its marker line.
class FailingConverterShell : public ShellService {
 public:
  ShellStart Execute(quintptr owner, const QString& verb, const QString& file,
                     const QString& parameters, const QString& folder, int show) override {
    if (IsConvertBatch(file)) {
      QString text = QString::fromLocal8Bit(ReadAll(file));
      QStringList lines = text.split("\r\n");
      for (const QString& failing : failOn) {
        if (lines.value(0).contains(failing)) WriteTextFile(lines.value(1), file);
      }
    }
    return real.Execute(owner, verb, file, parameters, folder, show);
  }
  QStringList failOn;
  DesktopShell real;
};

class ConversionRunTest : public ::testing::Test {
 protected:
  QString Source(const QString& name, int pages) {
    QString path = in.file(name);
    EXPECT_TRUE(WriteTestTiff(path, pages));
    return path;
  }
  bool RunAll(const QString& outputText) {
    ConversionRun run(
        rows, [&] { return outputText; }, display, boxes, pump, shell);
    bool ran = run.Run();
    delivered = run.pagesDelivered();
    return ran;
  }
  // The colour of an output JPEG matches page p of the test pictures.
  ::testing::AssertionResult IsPage(const QString& jpeg, int page) {
    int w = 0, h = 0;
    double rgb[3];
    if (!ReadJpegSummary(jpeg, w, h, rgb))
      return ::testing::AssertionFailure() << jpeg << " unreadable";
    int expected[3];
    PageColour(page, expected);
    for (int c = 0; c < 3; ++c)
      if (std::abs(rgb[c] - expected[c]) > 6)
        return ::testing::AssertionFailure() << jpeg << " channel " << c << " is " << rgb[c]
                                             << ", page " << page << " has " << expected[c];
    return ::testing::AssertionSuccess();
  }

  TempDir temp, in, out;
  TempVariableGuard tempVariable{temp.path()};  // the run's temporary folder
  FakeList rows;
  RecordingDisplay display;
  FakeBoxes boxes;
  CountingPump pump;
  FailingConverterShell shell;
  int delivered = 0;
};

}  // namespace pelloran
