/*
 * Builds the main window from its control layout, connects the buttons, the output-folder box and
 * the list to handlers, and runs the start-up steps in Form_Load. List work goes to
 * FileListHandlers, which is given this window as the list it edits. A conversion is handed the
 * same window through ConversionRun. Hover rules map watched widgets to pointer values, and
 * ApplyPointerShape pushes the current value to the window and all its child widgets, restoring
 * each one's own cursor when the pointer returns to default. List rows are addressed 1-based, and
 * 0 from SelectedIndex means nothing is selected.
 */
#include "app/form1.h"

#include "app/app_icon.h"
#include "report/error_report.h"
#include "app/hand_cursor.h"
#include "app/home_page.h"
#include "filelist/drop.h"
#include "os/errors.h"
#include "os/fs.h"
#include "os/paths.h"
#include "os/run_folder.h"
#include "os/widgets/window_helpers.h"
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

// std::_Exit skips destructors and the usual flushing of C streams. The run folders are therefore
// removed, and every output stream is flushed, before it is called.
void EndProgramNow() {
  RemoveActiveRunFolders();  // the run in progress leaves nothing behind
  std::fflush(nullptr);
  std::_Exit(0);
}

namespace {
// The settings key under which the output folder text is saved and read back at start-up.
const QString kText1Key = QStringLiteral("Text1");
const QString kHelpText = QStringLiteral(
    "Make sure TIFF files are TIFF files and, for example, not JPG files with a TIFF file "
    "extension.");
const QString kBrowsePrompt = QStringLiteral("Please select folder:");
}  // namespace

// The controls must exist before FileListHandlers is made and before WireControls looks them up by
// name.
Form1::Form1(Form1Services services)
    : QWidget(nullptr), s_(std::move(services)), skin_(std::make_unique<StyleSheetSkin>()) {
  controls_ = BuildWindow(MainWindowLayout(), *this);
  lists_ = std::make_unique<FileListHandlers>(FileListContext{*this, s_.boxes, s_.dialogs,
                                                              s_.settings, s_.shell, s_.pump, *this,
                                                              s_.programFolder, Owner()});
  WireControls();
}

Form1::~Form1() = default;

QLineEdit* Form1::Text1() const {
  return controls_.Get<QLineEdit>(QStringLiteral("Text1"));
}
ListViewControl* Form1::ListView1() const {
  return controls_.Get<ListViewControl>(QStringLiteral("ListView1"));
}
QProgressBar* Form1::ProgressBar1() const {
  return controls_.Get<QProgressBar>(QStringLiteral("ProgressBar1"));
}

void Form1::WireControls() {
  // The layout names the buttons "PushButton1" to "PushButton7"; each one is fetched through that
  // name.
  auto button = [this](int n) {
    return controls_.Get<QPushButton>(QStringLiteral("PushButton%1").arg(n));
  };
  connect(button(1), &QPushButton::clicked, this, [this] { PushButton1_Click(); });
  connect(button(2), &QPushButton::clicked, this, [this] { PushButton2_Click(); });
  connect(button(3), &QPushButton::clicked, this, [this] { PushButton3_Click(); });
  connect(button(4), &QPushButton::clicked, this, [this] { PushButton4_Click(); });
  connect(button(5), &QPushButton::clicked, this, [this] { PushButton5_Click(); });
  connect(button(6), &QPushButton::clicked, this, [this] { PushButton6_Click(); });
  connect(button(7), &QPushButton::clicked, this, [this] { PushButton7_Click(); });
  // Typing raises the change handler here; code that sets the text raises it in SetText1.
  connect(Text1(), &QLineEdit::textEdited, this, [this] { Text1_Change(); });

  ListViewControl* list = ListView1();
  list->onKeyDown = [this](int keyCode, int shift) { lists_->ListView1_KeyDown(keyCode, shift); };
  list->onDblClick = [this] { lists_->ListView1_DblClick(); };
  list->onDragOver = [this](const QMimeData& mime) {
    // The handlers accept or refuse a drag by whether the data offers a file list.
    return lists_->ListView1_OLEDragOver(OffersFileList(mime));
  };
  // A drop passes on only the local files in the data, through the window's own drop handler.
  list->onDrop = [this](const QMimeData& mime) { ListView1_OLEDragDrop(DroppedLocalFiles(mime)); };

  // Pointer moves: every control with a hover rule reports its own moves and keeps them
  // from reaching the window behind it; the progress bar has no rule and swallows them.
  setMouseTracking(true);
  // Mouse tracking makes moves arrive without a pressed button. The no-propagation flag keeps the
  // window's mouseMoveEvent from resetting the pointer to default. The filter then looks up the
  // widget's hover value.
  auto watch = [this](QWidget* widget, int value) {
    widget->setMouseTracking(true);
    widget->setAttribute(Qt::WA_NoMousePropagation);
    widget->installEventFilter(this);
    hoverValues_.insert(widget, value);
  };
  for (int n = 1; n <= 7; ++n) watch(button(n), kPointerHand);
  watch(controls_.Widget(QStringLiteral("Frame1")), kPointerDefault);
  watch(Text1(), kPointerDefault);
  watch(list, kPointerDefault);
  // The viewport and the header receive moves themselves rather than the list widget, so each is
  // watched as well.
  watch(list->viewport(), kPointerDefault);
  watch(list->header(), kPointerDefault);
  // Only propagation is blocked, so moves over the bar leave the pointer as it was.
  ProgressBar1()->setAttribute(Qt::WA_NoMousePropagation);

  // Records the cursors set before any pointer change, so a return to the default pointer can put
  // them back; every other widget is unset instead.
  ownCursors_.insert(this, cursor());
  for (QWidget* child : findChildren<QWidget*>())
    if (child->testAttribute(Qt::WA_SetCursor)) ownCursors_.insert(child, child->cursor());
}

void Form1::Form_Load() {
  // 1.-3.
  CenterWindow(*this);
  setWindowTitle(QStringLiteral("Pelloran"));
  setWindowIcon(ApplicationIcon());

  // 4. The skin, when its file lies beside the program. A skin or cursor file that
  // cannot be read only costs its looks: the program still starts.
  try {
    // A skin that cannot be read raises a Failure, which is dropped so that start-up goes on.
    ApplySkin(*this, MainWindowLayout(), controls_, *skin_, s_.programFolder);
  } catch (const Failure&) {
  }

  // 5. The hand pointer.
  const QString cursorFile = JoinPath(s_.programFolder, kHandCursorFile);
  try {
    // With no file, customPointer_ stays empty and the hand falls back to Qt's pointing hand. A
    // file that fails to load resets it to the same result.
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
  splash_->SplashShow();

  // 8. The list's one column.
  ListView1()->setHeaderLabels({kListColumnHeading});
  // The column width is given in twips and converted to pixels for the widget.
  ListView1()->setColumnWidth(0, TwipsToPixels(kListColumnWidthTwips));

  // 9. The output folder from the settings, the desktop on the first start.
  SetText1(s_.settings.GetSetting(kSettingsApp, kSettingsSection, kText1Key, DesktopFolderPath()));
}

void Form1::Form_Unload() {
  s_.endProgram();
}

void Form1::closeEvent(QCloseEvent* event) {
  // The close is accepted first, then Form_Unload calls the endProgram service it was given.
  event->accept();
  Form_Unload();
}

void Form1::PushButton1_Click() {
  lists_->PushButton1_Click();
}
void Form1::PushButton3_Click() {
  lists_->PushButton3_Click();
}
void Form1::PushButton4_Click() {
  lists_->PushButton4_Click();
}
void Form1::PushButton5_Click() {
  lists_->PushButton5_Click();
}

void Form1::PushButton2_Click() {
  // A second click while the conversion runs changes nothing.
  if (ConversionRun::InProgress()) return;
  ConversionRun run(
      *this, [this] { return Text1()->text(); }, *this, s_.boxes, s_.pump, s_.shell);
  run.Run();
}

void Form1::PushButton6_Click() {
  // Every step runs through the trap under its own number, even the plain checks.
  ErrorTrap trap(s_.boxes, location::kPushButton6);
  QString folder;
  trap.Step(100, [&] { folder = s_.dialogs.BrowseForFolder(Owner(), kBrowsePrompt); });
  bool cancelled = false;
  trap.Step(102, [&] { cancelled = folder.isEmpty(); });
  if (cancelled) return;
  // A missing trailing separator is added, so a chosen "out" is stored as "out" followed by
  // kSeparator. A folder that already ends in one is stored as it is.
  bool endsWithSeparator = false;
  trap.Step(104, [&] { endsWithSeparator = folder.endsWith(kSeparator); });
  if (!endsWithSeparator) {
    trap.Step(106, [&] { SetText1(folder + kSeparator); });
    return;
  }
  trap.Step(108, [&] { SetText1(folder); });
}

void Form1::PushButton7_Click() {
  ErrorTrap trap(s_.boxes, location::kPushButton7);
  trap.Step(100, [&] { s_.boxes.MsgBox(kHelpText, kMbOk, kApplicationTitle); });
}

// Equal text returns early, so the setting is not rewritten. setText raises no textEdited, so the
// change handler is called here directly.
void Form1::SetText1(const QString& text) {
  if (Text1()->text() == text) return;
  Text1()->setText(text);
  Text1_Change();
}

void Form1::Text1_Change() {
  // Runs on each change, so typing writes the setting once per keystroke.
  s_.settings.SaveSetting(kSettingsApp, kSettingsSection, kText1Key, Text1()->text());
}

void Form1::Hover(int value) {
  // Hover never replaces the busy pointer; only a direct SetPointer call lifts it.
  if (pointer_ == kPointerBusy) return;
  SetPointer(value);
}

void Form1::Form_MouseMove() {
  Hover(kPointerDefault);
}
void Form1::PushButton_MouseMove() {
  Hover(kPointerHand);
}
void Form1::Frame1_MouseMove() {
  Hover(kPointerDefault);
}
void Form1::Text1_MouseMove() {
  Hover(kPointerDefault);
}
void Form1::ListView1_OLEDragDrop(const QStringList& paths) {
  lists_->ListView1_OLEDragDrop(paths);
}

void Form1::ListView1_MouseMove() {
  Hover(kPointerDefault);
}

// Only moves over widgets in hoverValues_ change the pointer, and every event is passed on
// afterwards rather than consumed.
bool Form1::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseMove) {
    auto found = hoverValues_.constFind(watched);
    if (found != hoverValues_.constEnd()) Hover(found.value());
  }
  return QWidget::eventFilter(watched, event);
}

void Form1::mouseMoveEvent(QMouseEvent* event) {
  Form_MouseMove();
  QWidget::mouseMoveEvent(event);
}

Qt::CursorShape Form1::PointerShape() const {
  if (pointer_ == kPointerBusy) return Qt::WaitCursor;
  // With a loaded hand picture, the shape reported is the bitmap one, because ApplyPointerShape
  // then sets that picture.
  if (pointer_ == kPointerHand) return customPointer_ ? Qt::BitmapCursor : Qt::PointingHandCursor;
  return Qt::ArrowCursor;
}

void Form1::ApplyPointerShape() {
  QList<QWidget*> widgets = findChildren<QWidget*>();
  widgets.prepend(this);
  for (QWidget* widget : widgets) {
    // Default restores each widget's recorded cursor or clears it. The hand with a picture sets
    // the picture. Busy, and the hand without a picture, set the standard shape.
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

void Form1::SetPointer(int value) {
  // An unchanged value returns early, so repeated moves over one control neither walk the widget
  // tree nor emit pointerChanged.
  if (value == pointer_) return;
  pointer_ = value;
  ApplyPointerShape();
  emit pointerChanged(value);
}

void Form1::SetProgress(int value) {
  ProgressBar1()->setValue(value);
}

void Form1::Add(const QString& text) {
  ListView1()->addTopLevelItem(new QTreeWidgetItem({text}));
}

int Form1::Count() const {
  return ListView1()->topLevelItemCount();
}

QString Form1::Item(int index) const {
  // Indexes run from 1 to Count(). With 3 rows, Item(3) reads widget row 2, while Item(0) or
  // Item(4) raises a Failure.
  if (index < 1 || index > Count()) throw Failure(QStringLiteral("Index out of bounds"));
  return ListView1()->topLevelItem(index - 1)->text(0);
}

void Form1::Remove(int index) {
  if (index < 1 || index > Count()) throw Failure(QStringLiteral("Index out of bounds"));
  // takeTopLevelItem detaches the row from the widget, so it is deleted here.
  delete ListView1()->takeTopLevelItem(index - 1);
}

void Form1::Clear() {
  ListView1()->clear();
}

int Form1::SelectedIndex() const {
  QList<QTreeWidgetItem*> selected = ListView1()->selectedItems();
  if (selected.isEmpty()) return 0;
  // Returns the 1-based position of the first selected row.
  return ListView1()->indexOfTopLevelItem(selected.first()) + 1;
}

}  // namespace pelloran
