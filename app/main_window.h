#pragma once

#include "app/skin.h"
#include "convert/conversion_run.h"
#include "filelist/file_list.h"
#include "os/dialogs.h"
#include "os/events.h"
#include "os/messages.h"
#include "os/settings.h"
#include "os/shell.h"
#include "splash/splash.h"
#include "ui/builder.h"

#include <QCursor>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLineEdit;
class QProgressBar;

namespace pelloran {

class ListViewControl;

// Pointer values of the main window.
inline constexpr int kPointerHand = 99;

// What the main window works with. Everything that reaches the desktop, the disk or a
// person comes in here, so that every handler also runs without them.
struct MainWindowServices {
  MessageBoxes& boxes;
  Dialogs& dialogs;
  SettingsStore& settings;
  ShellService& shell;
  EventPump& pump;
  Clock& clock;
  QString programFolder;  // HAND-M.CUR, x/o.cjs, Splash and Samples lie there
  // The home-page draw of 1 to 100, made once per start.
  std::function<int()> homePageDraw;
  // Ends the program at once; closing the window calls it.
  std::function<void()> endProgram;
};

// Ends the process now: output is flushed, settings are already on disk.
void EndProgramNow();

// The main window.
class MainWindow : public QWidget, public SourceList, public PointerValue, public RunDisplay {
  Q_OBJECT
 public:
  explicit MainWindow(MainWindowServices services);
  ~MainWindow() override;

  // The start-up sequence; the window is shown after it.
  void Load();
  void Unload();

  // Button handlers of this window; the list buttons go to the list handlers.
  void onAddFiles();
  void onStartConverting();
  void onAddFolder();
  void onClearList();
  void onLoadSamples();
  void onBrowseOutputFolder();
  void onHelp();
  void onOutputFolderChanged();

  // Pointer moves: hand over the buttons, default elsewhere, never over the busy pointer.
  void onWindowHover();

  // Files and folders dropped on the list, in the drag source's order; the program's
  // command line hands its files over the same way.
  void onFilesDropped(const QStringList& paths);

  // The rows of sourceListView, numbered from 1.
  void Add(const QString& text) override;
  int Count() const override;
  QString Item(int index) const override;
  void Remove(int index) override;
  void Clear() override;
  int SelectedIndex() const override;

  // The pointer value (0, 11 or 99) and the progress bar.
  int Pointer() const override { return pointer_; }
  void SetPointer(int value) override;
  void SetProgress(int value) override;

  const BuiltWindow& controls() const { return controls_; }
  QLineEdit* outputFolderEdit() const;
  ListViewControl* sourceListView() const;
  QProgressBar* progressBar() const;
  // The custom pointer image, when HAND-M.CUR was loaded.
  const std::optional<QCursor>& customPointer() const { return customPointer_; }
  // The cursor shape the window shows for its pointer value.
  Qt::CursorShape PointerShape() const;
  Splash* splash() const { return splash_.get(); }
  // The skin component; tests may put their own in before Load.
  void SetSkinComponent(std::unique_ptr<SkinComponent> skin) { skin_ = std::move(skin); }
  quintptr Owner() const { return reinterpret_cast<quintptr>(this); }

  // Sets the text of outputFolderEdit the way code does: a change raises onOutputFolderChanged.
  void setOutputFolderText(const QString& text);

 signals:
  void pointerChanged(int value);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void Hover(int value);
  void WireControls();
  void ApplyPointerShape();

  MainWindowServices s_;
  BuiltWindow controls_;
  std::unique_ptr<SkinComponent> skin_;
  std::unique_ptr<Splash> splash_;
  std::unique_ptr<FileListHandlers> lists_;
  std::optional<QCursor> customPointer_;
  int pointer_ = 0;
  // The cursors that controls show of their own (a text box's I-beam) at pointer 0.
  QHash<QWidget*, QCursor> ownCursors_;
  QHash<QObject*, int> hoverValues_;
};

}  // namespace pelloran
