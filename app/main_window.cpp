/*
 * Builds the main window from its control layout, connects its buttons, output-folder box and
 * source list to handlers, and runs the start-up steps in Load. List actions are passed to
 * FileListHandlers, which is given this window as the list it edits; Start Converting hands the
 * same window to a ConversionRun. One pointer value for the whole window is set by hover rules,
 * and ApplyPointerShape pushes it to every widget, restoring each widget's own cursor on a return
 * to default. The output folder text is saved to the settings whenever it changes, and list rows
 * are addressed 1-based.
 */
#include "app/main_window.h"

#include "app/hand_cursor.h"
#include "app/home_page.h"
#include "filelist/drop.h"
#include "os/errors.h"
#include "os/fs.h"
#include "os/paths.h"
#include "os/run_folder.h"
#include "os/widgets/window_helpers.h"
#include "report/error_report.h"
#include "ui/app_icon.h"
#include "ui/controls.h"
#include "ui/twips.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>

#include <cstdio>
#include <cstdlib>

namespace pelloran {

// std::_Exit runs no destructors and does no flushing of C streams, so the run folders are removed
// and every output stream is flushed first.
void EndProgramNow() {
  RemoveActiveRunFolders();  // the run in progress leaves nothing behind
  std::fflush(nullptr);
  std::_Exit(0);
}

namespace {
// The settings key for the output folder text, read in Load and written on every change.
const QString kOutputFolderKey = QStringLiteral("Text1");
const QString kHelpText = QStringLiteral(
    "Make sure TIFF files are TIFF files and, for example, not JPG files with a TIFF file "
    "extension.");
const QString kBrowsePrompt = QStringLiteral("Please select folder:");
}  // namespace

// The controls are built before the list handlers get this window and before WireControls looks
// them up by name.
MainWindow::MainWindow(MainWindowServices services)
    : QWidget(nullptr), s_(std::move(services)), skin_(std::make_unique<StyleSheetSkin>()) {
  controls_ = BuildWindow(MainWindowLayout(), *this);
  lists_ = std::make_unique<FileListHandlers>(FileListContext{*this, s_.boxes, s_.dialogs,
                                                              s_.settings, s_.shell, s_.pump, *this,
                                                              s_.programFolder, Owner()});
  WireControls();
}

MainWindow::~MainWindow() = default;

QLineEdit* MainWindow::outputFolderEdit() const {
  return controls_.Get<QLineEdit>(QStringLiteral("Text1"));
}
ListViewControl* MainWindow::sourceListView() const {
  return controls_.Get<ListViewControl>(QStringLiteral("ListView1"));
}
QProgressBar* MainWindow::progressBar() const {
  return controls_.Get<QProgressBar>(QStringLiteral("ProgressBar1"));
}

void MainWindow::WireControls() {
  // Each button is fetched by its layout name, "PushButton1" through "PushButton7".
  auto button = [this](int n) {
    return controls_.Get<QPushButton>(QStringLiteral("PushButton%1").arg(n));
  };
  connect(button(1), &QPushButton::clicked, this, [this] { onAddFiles(); });
  connect(button(2), &QPushButton::clicked, this, [this] { onStartConverting(); });
  connect(button(3), &QPushButton::clicked, this, [this] { onAddFolder(); });
  connect(button(4), &QPushButton::clicked, this, [this] { onClearList(); });
  connect(button(5), &QPushButton::clicked, this, [this] { onLoadSamples(); });
  connect(button(6), &QPushButton::clicked, this, [this] { onBrowseOutputFolder(); });
  connect(button(7), &QPushButton::clicked, this, [this] { onHelp(); });
  // Typing raises the change handler here; code that sets the text raises it in
  // setOutputFolderText.
  connect(outputFolderEdit(), &QLineEdit::textEdited, this, [this] { onOutputFolderChanged(); });
  // A folder typed with "/" or relative to a drive is shown and kept in the platform's
  // form once the typing is done.
  connect(outputFolderEdit(), &QLineEdit::editingFinished, this,
          [this] { setOutputFolderText(ToPlatformPath(outputFolderEdit()->text())); });

  ListViewControl* list = sourceListView();
  list->onKeyDown = [this](int keyCode, int shift) { lists_->onListKeyDown(keyCode, shift); };
  list->onDblClick = [this] { lists_->onListDoubleClick(); };
  list->onDragOver = [this](const QMimeData& mime) {
    // The handlers decide whether to accept the drag from whether the data offers a file list.
    return lists_->acceptsDrop(OffersFileList(mime));
  };
  // Only the local files in the dropped data reach onFilesDropped, which main also uses for names
  // from the command line.
  list->onDrop = [this](const QMimeData& mime) { onFilesDropped(DroppedLocalFiles(mime)); };

  // Pointer moves: every control with a hover rule reports its own moves and keeps them
  // from reaching the window behind it; the progress bar has no rule and swallows them.
  setMouseTracking(true);
  // Tracking delivers moves without a pressed button. No-propagation stops the window's
  // mouseMoveEvent from resetting the pointer to default. The filter maps the widget to its hover
  // value.
  auto watch = [this](QWidget* widget, int value) {
    widget->setMouseTracking(true);
    widget->setAttribute(Qt::WA_NoMousePropagation);
    widget->installEventFilter(this);
    hoverValues_.insert(widget, value);
  };
  for (int n = 1; n <= 7; ++n) watch(button(n), kPointerHand);
  watch(controls_.Widget(QStringLiteral("Frame1")), kPointerDefault);
  watch(outputFolderEdit(), kPointerDefault);
  watch(list, kPointerDefault);
  // The viewport and the header get the list's moves themselves, so each is watched as well.
  watch(list->viewport(), kPointerDefault);
  watch(list->header(), kPointerDefault);
  // Propagation is stopped here without a hover rule, so moves over the bar leave the pointer
  // unchanged.
  progressBar()->setAttribute(Qt::WA_NoMousePropagation);

  // Cursors set before any change are kept, so the default pointer can restore them; widgets
  // without one are unset instead.
  ownCursors_.insert(this, cursor());
  for (QWidget* child : findChildren<QWidget*>())
    if (child->testAttribute(Qt::WA_SetCursor)) ownCursors_.insert(child, child->cursor());
}

void MainWindow::Load() {
  // 1.-3.
  CenterWindow(*this);
  setWindowTitle(QStringLiteral("Pelloran"));
  setWindowIcon(ApplicationIcon());

  // 4. The skin, when its file lies beside the program. A skin or cursor file that
  // cannot be read only costs its looks: the program still starts.
  try {
    // A skin that cannot be read raises a Failure, which is ignored so that Load goes on.
    ApplySkin(*this, MainWindowLayout(), controls_, *skin_, s_.programFolder);
  } catch (const Failure&) {
  }

  // 5. The hand pointer.
  const QString cursorFile = JoinPath(s_.programFolder, kHandCursorFile);
  try {
    // Without the file, customPointer_ stays empty and the hand uses Qt's pointing hand; a load
    // Failure also leaves it empty.
    if (FileExists(cursorFile)) customPointer_ = LoadCursorFile(cursorFile);
  } catch (const Failure&) {
    customPointer_.reset();
  }

  // 6. One start in a hundred opens the home page.
  MaybeOpenHomePage(s_.homePageDraw(), s_.shell, Owner());

  // 7. The splash, which returns once its stay is over.
  if (!splash_)
    splash_ =
        std::make_unique<Splash>(SplashContext{s_.settings, s_.pump, s_.clock, s_.programFolder});
  splash_->ShowIfWanted();

  // 8. The list's one column.
  sourceListView()->setHeaderLabels({kListColumnHeading});
  // The width is kept in twips and converted to pixels for the widget.
  sourceListView()->setColumnWidth(0, TwipsToPixels(kListColumnWidthTwips));

  // 9. The output folder from the settings, the desktop on the first start.
  setOutputFolderText(s_.settings.GetSetting(kSettingsApp, kSettingsSection, kOutputFolderKey,
                                             DesktopFolderPath()));
}

void MainWindow::Unload() {
  s_.endProgram();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  event->accept();
  // The close is accepted before Unload calls the endProgram service.
  Unload();
}

void MainWindow::onAddFiles() {
  lists_->onAddFiles();
}
void MainWindow::onAddFolder() {
  lists_->onAddFolder();
}
void MainWindow::onClearList() {
  lists_->onClearList();
}
void MainWindow::onLoadSamples() {
  lists_->onLoadSamples();
}

void MainWindow::onStartConverting() {
  // A second click while the conversion runs changes nothing.
  if (InUseByRun()) return;
  // Puts the folder in platform form before the run, so the run gets that form whether or not
  // editingFinished has fired. The text is saved only if the form changed it.
  setOutputFolderText(ToPlatformPath(outputFolderEdit()->text()));
  ConversionRun run(
      *this, [this] { return outputFolderEdit()->text(); }, *this, s_.boxes, s_.pump, s_.shell);
  run.Run();
}

void MainWindow::onBrowseOutputFolder() {
  // Each step, even the plain checks, runs through the trap under its own number.
  ErrorTrap trap(s_.boxes, location::kBrowseOutputFolder);
  QString folder;
  trap.Step(100, [&] { folder = s_.dialogs.BrowseForFolder(Owner(), kBrowsePrompt); });
  bool cancelled = false;
  trap.Step(102, [&] { cancelled = folder.isEmpty(); });
  if (cancelled) return;
  // A chosen folder without a trailing separator gets one: "out" is stored as "out" followed by
  // kSeparator. One that already ends with it is stored unchanged.
  bool endsWithSeparator = false;
  trap.Step(104, [&] { endsWithSeparator = folder.endsWith(kSeparator); });
  if (!endsWithSeparator) {
    trap.Step(106, [&] { setOutputFolderText(folder + kSeparator); });
    return;
  }
  trap.Step(108, [&] { setOutputFolderText(folder); });
}

void MainWindow::onHelp() {
  ErrorTrap trap(s_.boxes, location::kHelp);
  trap.Step(100, [&] { s_.boxes.MsgBox(kHelpText, kMbOk, kApplicationTitle); });
}

void MainWindow::setOutputFolderText(const QString& text) {
  // Equal text returns early, sparing a settings write. setText raises no textEdited, so the
  // change handler is called by hand.
  if (outputFolderEdit()->text() == text) return;
  outputFolderEdit()->setText(text);
  onOutputFolderChanged();
}

void MainWindow::onOutputFolderChanged() {
  // Runs on each typed character as well, so the setting always matches the box.
  s_.settings.SaveSetting(kSettingsApp, kSettingsSection, kOutputFolderKey,
                          outputFolderEdit()->text());
}

void MainWindow::Hover(int value) {
  // A busy pointer is never replaced by hovering; only a direct SetPointer changes it.
  if (pointer_ == kPointerBusy) return;
  SetPointer(value);
}

void MainWindow::onWindowHover() {
  Hover(kPointerDefault);
}
void MainWindow::onFilesDropped(const QStringList& paths) {
  lists_->onFilesDropped(paths);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseMove) {
    // Only moves over widgets with a hover value change the pointer, and the event is passed on
    // unconsumed.
    auto found = hoverValues_.constFind(watched);
    if (found != hoverValues_.constEnd()) Hover(found.value());
  }
  return QWidget::eventFilter(watched, event);
}

void MainWindow::mouseMoveEvent(QMouseEvent* event) {
  onWindowHover();
  QWidget::mouseMoveEvent(event);
}

Qt::CursorShape MainWindow::PointerShape() const {
  if (pointer_ == kPointerBusy) return Qt::WaitCursor;
  // With a loaded picture, the hand reports the bitmap shape, matching what ApplyPointerShape
  // sets.
  if (pointer_ == kPointerHand) return customPointer_ ? Qt::BitmapCursor : Qt::PointingHandCursor;
  return Qt::ArrowCursor;
}

void MainWindow::ApplyPointerShape() {
  QList<QWidget*> widgets = findChildren<QWidget*>();
  widgets.prepend(this);
  for (QWidget* widget : widgets) {
    // Default puts back each widget's recorded cursor or clears it. The hand with a picture sets
    // that picture. Busy, and the hand without a picture, use PointerShape.
    if (pointer_ == kPointerDefault) {
      auto own = ownCursors_.constFind(widget);
      if (own != ownCursors_.constEnd())
        widget->setCursor(own.value());
      else
        widget->unsetCursor();
    } else if (pointer_ == kPointerHand && customPointer_) {
      widget->setCursor(*customPointer_);
    } else {
      widget->setCursor(PointerShape());
    }
  }
}

void MainWindow::SetPointer(int value) {
  // Repeating the current value returns early, so a stream of moves over one control does not walk
  // every widget or emit pointerChanged again.
  if (value == pointer_) return;
  pointer_ = value;
  ApplyPointerShape();
  emit pointerChanged(value);
}

void MainWindow::SetProgress(int value) {
  progressBar()->setValue(value);
}

void MainWindow::Add(const QString& text) {
  sourceListView()->addTopLevelItem(new QTreeWidgetItem({text}));
}

int MainWindow::Count() const {
  return sourceListView()->topLevelItemCount();
}

QString MainWindow::Item(int index) const {
  // Rows are 1 to Count(). With 2 rows, Item(2) reads widget row 1, while 0 or 3 raises a Failure.
  if (index < 1 || index > Count()) throw Failure(QStringLiteral("Index out of bounds"));
  return sourceListView()->topLevelItem(index - 1)->text(0);
}

void MainWindow::Remove(int index) {
  if (index < 1 || index > Count()) throw Failure(QStringLiteral("Index out of bounds"));
  // The detached row is no longer owned by the widget, so it is deleted here.
  delete sourceListView()->takeTopLevelItem(index - 1);
}

void MainWindow::Clear() {
  sourceListView()->clear();
}

int MainWindow::SelectedIndex() const {
  QList<QTreeWidgetItem*> selected = sourceListView()->selectedItems();
  // Zero stands for no selection. Otherwise the first selected row's 0-based position plus 1 is
  // returned.
  if (selected.isEmpty()) return 0;
  return sourceListView()->indexOfTopLevelItem(selected.first()) + 1;
}

}  // namespace pelloran
