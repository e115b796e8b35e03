/*
 * Runs the main window: a file list on the left, format, direction and layout controls to its
 * right, and a preview area below them that shows either the selected file or the whole join.
 * Paths come in by drop or the open dialog, are stored as exact bytes in list entries, and are
 * read back by ListPaths for the preview, the result preview and the join. The join runs through
 * joinRunner_, and RunGuarded wraps each job that can fail with a wait cursor and an error box.
 * Settings are loaded when the window is created and saved when it closes. The window's own mouse
 * events drag the split between the list and the controls.
 */
#include "app/gui/MainForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <algorithm>

#include "app/Batch.h"
#include "app/gui/AddFiles.h"
#include "app/gui/BitmapImage.h"
#include "app/gui/Dialogs.h"
#include "app/gui/DropPaths.h"
#include "app/Language.h"
#include "app/gui/ErrorText.h"
#include "core/Messages.h"
#include "app/gui/ImageView.h"
#include "app/gui/JoinRunner.h"
#include "app/gui/LayoutRow.h"
#include "app/gui/ListDelegate.h"
#include "app/gui/PreviewFit.h"
#include "app/gui/RadioGroup.h"
#include "app/gui/ResultPreview.h"
#include "app/gui/WindowChrome.h"
#include "app/gui/WindowFont.h"
#include "core/Bitmap.h"
#include "core/Errors.h"
#include "core/FileSystem.h"
#include "core/Loader.h"
#include "core/Naming.h"
#include "core/PathSyntax.h"

#ifndef PALIMORA_VERSION
#define PALIMORA_VERSION "1.1.0"
#endif

namespace palimora {

namespace {

// Gaps of the arrangement, in pixels.
constexpr int kGapAfterList = 4;     // list to radio groups; check box, button, label; the two rows
constexpr int kGroupTop = 8;         // top of the radio groups, gap between them
constexpr int kCheckBoxExtra = 12;   // check box width beyond its caption text
constexpr int kGapAbovePreview = 4;  // controls' bottom edge to the preview area
// The split zone runs from the list's right edge over this many pixels.
constexpr int kSplitZone = 5;
// The list's width in the smallest window.
constexpr int kMinListWidth = 120;
// The preview's height in the smallest window.
constexpr int kMinPreviewHeight = 120;
// The widest size caption room is kept for: four digits a side.
const char* const kWidestCaption = "0000 * 0000";

// The same role is handed to TListDelegate, so the delegate reads the bytes from where NewEntry
// stores them.
constexpr int kPathRole = Qt::UserRole;

// Largest window side taken from the settings file: the window's pixels are
// allocated in one piece, and a stray value must not exhaust the memory.
constexpr int kMaxWindowSide = 8192;

QString Text(const std::string& utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string Utf8(const QString& text) { return text.toUtf8().toStdString(); }

// The display text passes through UTF-8 decoding, which can lose invalid bytes; the byte role
// keeps the path as given, and EntryPath reads only that role.
QListWidgetItem* NewEntry(const std::string& path) {
    auto* item = new QListWidgetItem(Text(path));
    item->setData(kPathRole, QByteArray(path.data(), static_cast<qsizetype>(path.size())));
    return item;
}

std::string EntryPath(const QListWidgetItem* item) {
    return item->data(kPathRole).toByteArray().toStdString();
}

}  // namespace

// When the context brings no dialogs the form creates and owns its own; either way dialogs_ points
// to the set in use. The runner and result preview exist before CreateControls, whose connections
// can reach them once FormCreate applies the settings.
TForm1::TForm1(FormContext context, QWidget* parent)
    : QWidget(parent), context_(std::move(context)) {
    if (context_.dialogs) {
        dialogs_ = context_.dialogs;
    } else {
        ownDialogs_ = std::make_unique<TQtDialogs>();
        dialogs_ = ownDialogs_.get();
    }
    joinRunner_ = std::make_unique<TJoinRunner>(this);
    resultPreview_ = std::make_unique<TResultPreview>();
    CreateControls();
    FormCreate();
}

TForm1::~TForm1() {
    // The children outlive this body, and a list being torn down still
    // signals (rows removed): nothing may reach this object's members then.
    for (QObject* child : findChildren<QObject*>()) child->disconnect(this);
    // The layout row calls a std::function, not a signal, so disconnect does not reach it; it is
    // cleared here instead.
    LayoutRow1->onLayoutChanged = nullptr;
}

void TForm1::CreateControls() {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QString::fromUtf8(kApplicationName) + QLatin1Char(' ') +
                   QStringLiteral(PALIMORA_VERSION));
    setWindowIcon(ProductIcon());
    setFont(WindowFont());
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
    // This placement lasts only until ApplySettings sets the saved one.
    setGeometry(192, 133, 768, 576);

    ListBox1 = new QListWidget(this);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->setGeometry(0, 0, 300, 538);
    ListBox1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListBox1->setUniformItemSizes(true);
    ListBox1->setItemDelegate(new TListDelegate(kPathRole, ListBox1));
    ListBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The three usage hints are ordinary entries with their text stored as path bytes;
    // clearOnNextDrop_ makes the first drop or added files remove them.
    for (const QString& line : {tr("Shift + ↑↓で順番入れ替え。"), tr("選択して Delete で削除。"),
                                tr("右クリックでオールクリア。")})
        ListBox1->addItem(NewEntry(Utf8(line)));

    RadioGroup1 = new TRadioGroup(tr("フォーマット(&F)"),
                                  {QStringLiteral("jpg"), QStringLiteral("png")}, 2, this);
    RadioGroup1->setObjectName(QStringLiteral("RadioGroup1"));
    // Each radio group is at least as wide as its items need.
    RadioGroup1->setGeometry(308, 8, std::max(120, RadioGroup1->ItemsWidth()), 40);
    RadioGroup1->SetItemIndex(0);

    RadioGroup2 = new TRadioGroup(tr("向き(&O)"), {tr("縦"), tr("横")}, 2, this);
    RadioGroup2->setObjectName(QStringLiteral("RadioGroup2"));
    RadioGroup2->setGeometry(436, 8, std::max(80, RadioGroup2->ItemsWidth()), 40);
    RadioGroup2->SetItemIndex(0);

    CheckBox1 = new QCheckBox(tr("保存先を指定(&S)"), this);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox1->setGeometry(524, 24, 104, 17);

    Button1 = new QPushButton(tr("実行(&R)"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(630, 20, 75, 25);
    Button1->setAutoDefault(false);

    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->move(640, 26);
    Label1->adjustSize();

    // Below the radio groups; the preview area starts under it.
    LayoutRow1 = new TLayoutRow(dialogs_, this);
    // With the format group at y 8 and 40 high, the row starts at 8 + 40 + 4 = 52; ArrangeControls
    // repeats this placement.
    LayoutRow1->move(RadioGroup1->x(), RadioGroup1->y() + RadioGroup1->height() + kGapAfterList);

    Image1 = new TImage(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(408, 240, 105, 105);

    // The window's own cursor (the split cursor) is not the controls'.
    for (QWidget* control : std::initializer_list<QWidget*>{ListBox1, RadioGroup1, RadioGroup2, CheckBox1,
                                                            Button1, Label1, LayoutRow1, Image1})
        control->setCursor(Qt::ArrowCursor);

    // Tab goes through the format and direction buttons, the check box, the run button, the layout
    // row, then the list.
    QWidget::setTabOrder(RadioGroup1->Item(0), RadioGroup1->Item(1));
    QWidget::setTabOrder(RadioGroup1->Item(1), RadioGroup2->Item(0));
    QWidget::setTabOrder(RadioGroup2->Item(0), RadioGroup2->Item(1));
    QWidget::setTabOrder(RadioGroup2->Item(1), CheckBox1);
    QWidget::setTabOrder(CheckBox1, Button1);
    QWidget::setTabOrder(Button1, LayoutRow1->FirstControl());
    QWidget::setTabOrder(LayoutRow1->LastControl(), ListBox1);

    setMouseTracking(true);
    // Key presses reach the list itself and mouse presses its viewport, so both are filtered.
    ListBox1->installEventFilter(this);
    ListBox1->viewport()->installEventFilter(this);
    // changingList_ is set by WithoutClick, so selection changes the code makes itself do not load
    // a preview the way a click does.
    connect(ListBox1, &QListWidget::itemSelectionChanged, this, [this] {
        if (!changingList_) ListBox1Click();
    });
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });

    // The result preview follows the list, the direction and the layout.
    const QAbstractItemModel* model = ListBox1->model();
    // SchedulePreview merges these: several signals from one change, such as rowsInserted for each
    // dropped file, lead to a single rebuild.
    auto schedule = [this] { SchedulePreview(); };
    connect(model, &QAbstractItemModel::rowsInserted, this, schedule);
    connect(model, &QAbstractItemModel::rowsRemoved, this, schedule);
    connect(model, &QAbstractItemModel::rowsMoved, this, schedule);
    connect(model, &QAbstractItemModel::dataChanged, this, schedule);
    connect(model, &QAbstractItemModel::modelReset, this, schedule);
    // Switching direction toggles both buttons, and both signals merge into one scheduled rebuild.
    for (int i = 0; i < RadioGroup2->Count(); ++i) connect(RadioGroup2->Item(i), &QRadioButton::toggled, this, schedule);
    LayoutRow1->onLayoutChanged = schedule;
    connect(LayoutRow1->PreviewCheck, &QCheckBox::toggled, this, [this](bool on) { PreviewToggled(on); });
    // A single file's preview shows it the way the join will read it.
    connect(LayoutRow1->RotateCheck, &QCheckBox::toggled, this, [this] {
        // With the result preview on, the rotation change reaches it through onLayoutChanged
        // instead.
        if (!ResultPreviewOn()) ShowPreview();
    });
    connect(LayoutRow1->AddButton, &QPushButton::clicked, this, [this] { AddFilesClick(); });
    // The platform's Open key sequence adds files like the Add button.
    auto* open = new QShortcut(QKeySequence::Open, this);
    connect(open, &QShortcut::activated, this, [this] { AddFilesClick(); });
}

void TForm1::FormCreate() {
    setAcceptDrops(true);
    // The minimum size comes from the controls before any saved size is applied.
    UpdateMinimumSize();
    AppSettings loaded = LoadSettings(context_.iniPath);
    ApplySettings(loaded);
    // Set after ApplySettings, so the hint entries go with the first drop or added files.
    clearOnNextDrop_ = true;
}

void TForm1::ApplySettings(const AppSettings& loaded) {
    const WindowState& w = loaded.window;
    // Sizes are clamped before use: a saved width of -5 becomes 0 and 20000 becomes 8192.
    setGeometry(w.left, w.top, std::clamp(w.width, 0, kMaxWindowSide),
                std::clamp(w.height, 0, kMaxWindowSide));
    // Kept as asked, within the window: a window too narrow for it and the
    // controls shows the list narrower, and gives it back when widened.
    wantedListWidth_ = std::clamp(w.listWidth, 0, std::max(width(), 0));
    ShowListWidth(wantedListWidth_);
    if (w.maximized) setWindowState(windowState() | Qt::WindowMaximized);
    RadioGroup1->SetItemIndex(w.format);
    RadioGroup2->SetItemIndex(w.alignment);
    LayoutRow1->SetLayout(loaded.layout);
    LayoutRow1->PreviewCheck->setChecked(w.joinPreview);
    LayoutRow1->RotateCheck->setChecked(loaded.settings.autoRotate);
    // settings_ keeps the loaded values no control shows, such as the quality and output
    // directory; CollectSettings writes them back.
    settings_ = loaded.settings;
}

AppSettings TForm1::CollectSettings() const {
    AppSettings out;
    out.window.maximized = isMaximized();
    // The restored placement, also while maximized or minimized.
    QRect placement = (isMaximized() || isMinimized() || isFullScreen()) ? normalGeometry() : geometry();
    out.window.top = placement.top();
    out.window.left = placement.left();
    out.window.height = placement.height();
    out.window.width = placement.width();
    // The wanted width, not the shown one, so a list narrowed by a small window is saved at the
    // width asked for.
    out.window.listWidth = wantedListWidth_;
    out.window.format = RadioGroup1->ItemIndex();
    out.window.alignment = RadioGroup2->ItemIndex();
    out.window.joinPreview = LayoutRow1->PreviewCheck->isChecked();
    out.settings = settings_;
    out.settings.autoRotate = LayoutRow1->RotateCheck->isChecked();
    out.layout = LayoutRow1->Layout();
    return out;
}

void TForm1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only the first show fits the window to its screen and starts FormShow.
    if (shown_) return;
    shown_ = true;
    // A placement from another screen, or larger than this one, comes
    // into view.
    if (!isMaximized() && !isFullScreen()) {
        const QScreen* on = screen();
        if (on) setGeometry(FitOnScreen(geometry(), on->availableGeometry(), minimumSize()));
    }
    // Once the loop has shown the window.
    QTimer::singleShot(0, this, [this] { FormShow(); });
}

void TForm1::FormShow() {
    // Without parameters the window waits for the user; with them it runs the batch and closes
    // when the batch succeeds.
    if (context_.parameters.empty()) return;
    // Off the window's thread like Run's join: the window repaints, and a
    // long join shows its progress and can be stopped (the window then
    // stays open).
    bool joined = RunGuarded([this] {
        if (!context_.runBatch) return;
        const AppSettings settings = CollectSettings();
        // The runner hands back options carrying its progress and cancel hooks, which the batch
        // receives.
        joinRunner_->Run(JoinOptions{}, [&](const JoinOptions& ready) {
            context_.runBatch(context_.parameters, settings, JoinHooks{ready.onProgress, ready.cancel});
        }, {ListBox1, RadioGroup1, RadioGroup2, CheckBox1, Button1, LayoutRow1});
    });
    // A failed or cancelled batch leaves the window open; RunGuarded has already shown any error.
    if (joined) close();
}

void TForm1::closeEvent(QCloseEvent* event) {
    // The join stops first; the window closes once it has.
    if (joinRunner_->Running()) {
        joinRunner_->Cancel();
        closeAfterJoin_ = true;
        event->ignore();
        return;
    }
    try {
        SaveSettings(context_.iniPath, CollectSettings());
    } catch (...) {
        ShowErrorBox(ExceptionMessage(std::current_exception()));
        event->ignore();
        return;
    }
    event->accept();
}

// ---- list ----

std::vector<std::string> TForm1::ListPaths() const {
    std::vector<std::string> paths;
    paths.reserve(static_cast<size_t>(ListBox1->count()));
    // Read from the byte role, so paths that are not UTF-8 reach the join unchanged.
    for (int i = 0; i < ListBox1->count(); ++i) paths.push_back(EntryPath(ListBox1->item(i)));
    return paths;
}

int TForm1::SelectedIndex() const {
    const QModelIndexList selected = ListBox1->selectionModel()->selectedIndexes();
    // The list allows one selected row, so the first selected index is that row; -1 when none is
    // selected.
    return selected.isEmpty() ? -1 : selected.front().row();
}

// On an exception the flag is reset before rethrowing, so later clicks still load previews.
void TForm1::WithoutClick(const std::function<void()>& change) {
    changingList_ = true;
    try {
        change();
    } catch (...) {
        changingList_ = false;
        throw;
    }
    changingList_ = false;
}

void TForm1::FilesDropped(const std::vector<std::string>& paths) {
    bool selectedNow = false;
    WithoutClick([&] {
        if (clearOnNextDrop_) {
            ListBox1->clear();
            clearOnNextDrop_ = false;
        }
        for (const std::string& path : paths) ListBox1->addItem(NewEntry(path));
        // The row the list marks as current is the selected one too, so
        // Delete and the arrow keys act on the row that looks selected.
        if (ListBox1->count() > 0 && SelectedIndex() < 0) {
            // A current row of -1 becomes 0, selecting the first entry; otherwise the current row
            // becomes the selected one.
            ListBox1->setCurrentRow(std::max(ListBox1->currentRow(), 0));
            selectedNow = true;
        }
    });
    // A selected row is a previewed one, as after a click.
    if (selectedNow) ShowPreview();
}

void TForm1::AddFilesClick() {
    // The list is disabled while a join runs; its shortcut must not reach it.
    if (!ListBox1->isEnabled()) return;
    // The request carries the current paths and whether the list will be cleared; choosing nothing
    // changes nothing.
    std::vector<std::string> chosen = dialogs_->ChooseOpenPaths(this, AddFilesRequest(ListPaths(), clearOnNextDrop_));
    if (!chosen.empty()) FilesDropped(chosen);
}

void TForm1::ListBox1KeyDown(int key, Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons) {
    const int count = ListBox1->count();
    const int index = SelectedIndex();
    // Shift alone, with the keypad flag ignored and no mouse button held: Ctrl+Shift+Up only
    // previews and exchanges nothing.
    const bool shiftAlone =
        (modifiers & ~Qt::KeypadModifier) == Qt::ShiftModifier && buttons == Qt::NoButton;
    // Swaps the contents of two rows while the items stay in place; setData changes the model's
    // data, which schedules the result preview.
    auto exchange = [this](int a, int b) {
        QListWidgetItem* first = ListBox1->item(a);
        QListWidgetItem* second = ListBox1->item(b);
        QString text = first->text();
        QVariant path = first->data(kPathRole);
        WithoutClick([&] {
            first->setText(second->text());
            first->setData(kPathRole, second->data(kPathRole));
            second->setText(text);
            second->setData(kPathRole, path);
        });
    };
    switch (key) {
        case Qt::Key_Delete:
            if (count > 0 && index >= 0 && index < count) {
                // The entry goes and nothing is selected after it.
                WithoutClick([&] {
                    delete ListBox1->takeItem(index);
                    // Clearing both the current row and the selection leaves no row selected after
                    // the deletion.
                    ListBox1->setCurrentRow(-1);
                    ListBox1->clearSelection();
                });
            }
            break;
        case Qt::Key_Up:
            if (!shiftAlone) {
                // This runs before the list's own key handling moves the current row; the
                // selection change that follows reaches ListBox1Click.
                ShowPreview();
            } else if (count > 1 && index >= 1 && index < count) {
                exchange(index, index - 1);
            }
            break;
        case Qt::Key_Down:
            if (!shiftAlone) {
                ShowPreview();
            } else if (count > 0 && index >= 0 && index < count - 1) {
                exchange(index, index + 1);
            }
            break;
        default:
            break;
    }
}

void TForm1::ListBox1Click() { ShowPreview(); }

void TForm1::ListBox1MouseUp(Qt::MouseButton button) {
    if (button != Qt::RightButton) return;
    // The clear goes through WithoutClick, and its modelReset still schedules the result preview.
    bool yes = dialogs_->Confirm(this, Utf8(tr("確認")), Utf8(tr("リストを空にしますか？")), Utf8(tr("はい(&Y)")),
                                 Utf8(tr("いいえ(&N)")));
    if (yes) WithoutClick([this] { ListBox1->clear(); });
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ListBox1 && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        ListBox1KeyDown(key->key(), key->modifiers(), QApplication::mouseButtons());
        return false;  // the list's own handling follows
    }
    if (watched == ListBox1->viewport()) {
        if (event->type() == QEvent::MouseButtonPress &&
            static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
            return true;  // a right press does not select
        }
        if (event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
            ListBox1MouseUp(Qt::RightButton);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---- drops ----

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
    if (joinRunner_->Running()) return;  // the list stays as the join took it
    if (event->mimeData() && !DroppedPaths(*event->mimeData()).empty()) event->acceptProposedAction();
}

void TForm1::dragMoveEvent(QDragMoveEvent* event) {
    // Drags are accepted here even while a join runs; dropEvent refuses the drop then.
    if (event->mimeData() && !DroppedPaths(*event->mimeData()).empty()) event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event) {
    std::vector<std::string> paths;
    if (event->mimeData()) paths = DroppedPaths(*event->mimeData());
    if (paths.empty() || joinRunner_->Running()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    FilesDropped(paths);
}

// ---- preview ----

void TForm1::ShowPreview() {
    if (ResultPreviewOn()) {
        ShowResultPreview();
        return;
    }
    const int count = ListBox1->count();
    const int index = SelectedIndex();
    // With nothing selected the shown picture stays as it is.
    if (count == 0 || index < 0 || index >= count) return;
    const std::string path = EntryPath(ListBox1->item(index));
    RunGuarded([&] {
        TBitmap bitmap;
        // Label1 changes only when the loader returns a caption.
        if (auto caption = LoadImageFile(path, bitmap, LoadOptions{LayoutRow1->RotateCheck->isChecked()})) {
            Label1->setText(Text(*caption));
            Label1->adjustSize();
        }
        Image1->SetPicture(ToQImage(bitmap), QSize(bitmap.Width(), bitmap.Height()));
        FitPreview();
    });
}

PreviewArea TForm1::CurrentPreviewArea() const {
    PreviewArea area;
    // Example: a 300-wide list and the layout row at y 52, 66 high, in a 768 by 576 window give
    // left 304, top 122 and a 464 by 454 area.
    area.left = ListBox1->width() + kGapAfterList;
    area.top = LayoutRow1->y() + LayoutRow1->height() + kGapAbovePreview;
    area.width = width() - area.left;
    area.height = height() - area.top;
    return area;
}

void TForm1::FitPreview() {
    if (ResultPreviewOn()) {
        ShowResultPreview();
        return;
    }
    if (!Image1->HasPicture()) return;
    const PreviewArea area = CurrentPreviewArea();
    const QSize natural = Image1->NaturalSize();
    PreviewRect r = FitPictureInto(area, natural.width(), natural.height());
    Image1->SetStretch(true);
    // A window smaller than the picture's fit can give negative sizes; they are shown as 0.
    Image1->setGeometry(r.left, r.top, std::max(r.width, 0), std::max(r.height, 0));
}

// Checks LayoutRow1 so a call before the row exists reads as off.
bool TForm1::ResultPreviewOn() const { return LayoutRow1 && LayoutRow1->PreviewCheck->isChecked(); }

void TForm1::ShowResultPreview() {
    RunGuarded([this] {
        resultPreview_->Show(*Image1, ListPaths(), RadioGroup2->ItemIndex(), LayoutRow1->Layout(),
                             CurrentPreviewArea(), LoadOptions{LayoutRow1->RotateCheck->isChecked()});
    });
}

void TForm1::SchedulePreview() {
    // While a rebuild is pending further requests add nothing; when the timer fires, the check is
    // repeated because the box may have been cleared meanwhile.
    if (!ResultPreviewOn() || previewPending_) return;
    previewPending_ = true;
    QTimer::singleShot(0, this, [this] {
        previewPending_ = false;
        if (ResultPreviewOn()) ShowResultPreview();
    });
}

void TForm1::PreviewToggled(bool on) {
    // Turning it off shows the selected file, or clears the picture when no row is selected.
    if (on) {
        ShowResultPreview();
    } else if (SelectedIndex() >= 0) {
        ShowPreview();
    } else {
        Image1->SetPicture(QImage(), QSize(0, 0));
        FitPreview();
    }
}

// ---- layout and splitter ----

void TForm1::ArrangeControls() {
    // Each control is placed right of the one before it, starting after the list, so moving the
    // split shifts the whole row; the check box, button and label keep their y.
    RadioGroup1->move(ListBox1->width() + kGapAfterList, kGroupTop);
    RadioGroup2->move(RadioGroup1->x() + RadioGroup1->width() + kGroupTop, RadioGroup1->y());
    const int textWidth = QFontMetrics(font()).horizontalAdvance(CheckBox1->text());
    // The check box is as wide as its caption in the window font plus the extra room for the box.
    CheckBox1->resize(textWidth + kCheckBoxExtra, CheckBox1->height());
    CheckBox1->move(RadioGroup2->x() + RadioGroup2->width() + kGapAfterList, CheckBox1->y());
    Button1->move(CheckBox1->x() + CheckBox1->width() + kGapAfterList, Button1->y());
    Label1->move(Button1->x() + Button1->width() + kGapAfterList, Label1->y());
    LayoutRow1->move(RadioGroup1->x(), RadioGroup1->y() + RadioGroup1->height() + kGapAfterList);
}

int TForm1::ControlsWidth() const {
    const int checkBox = QFontMetrics(font()).horizontalAdvance(CheckBox1->text()) + kCheckBoxExtra;
    // Room for the widest expected size caption, so the label fits inside the minimum width.
    const int caption = QFontMetrics(Label1->font()).horizontalAdvance(QString::fromLatin1(kWidestCaption));
    const int topRow = RadioGroup1->width() + kGroupTop + RadioGroup2->width() + kGapAfterList + checkBox +
                       kGapAfterList + Button1->width() + kGapAfterList + caption;
    // Whichever of the top row and the layout row is wider, plus the gap after the list.
    return kGapAfterList + std::max(topRow, LayoutRow1->width());
}

void TForm1::UpdateMinimumSize() {
    // With the row at 52 and 66 high: 52 + 66 + 4 + 120 = 242.
    const int bottom = LayoutRow1->y() + LayoutRow1->height() + kGapAbovePreview + kMinPreviewHeight;
    // The minimum width keeps at least 120 pixels for the list beside the controls.
    setMinimumSize(kMinListWidth + ControlsWidth(), bottom);
}

void TForm1::SetListWidth(int width) {
    ShowListWidth(width);
    // The shown, limited width becomes the wanted one: dragging past the limit saves the limited
    // width.
    wantedListWidth_ = ListBox1->width();
}

// Leaves wantedListWidth_ alone, so a window that narrowed the list gives it back when widened.
void TForm1::ShowListWidth(int width) {
    // The controls right of the list stay in view whatever the width asked.
    ListBox1->setGeometry(0, 0, std::clamp(width, 0, MaxListWidth(this->width(), ControlsWidth())), height());
}

void TForm1::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The list covers the client height along the left edge, gives way
    // when the window narrows and comes back when it widens.
    ShowListWidth(wantedListWidth_);
    ArrangeControls();
    FitPreview();
}

bool TForm1::InSplitZone(int x) const {
    // With a 300-wide list the zone covers x 300 to 304.
    return x >= ListBox1->width() && x <= ListBox1->width() + kSplitZone - 1;
}

bool TForm1::OverControl(const QPoint& position) const { return childAt(position) != nullptr; }

void TForm1::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    // The window's own events only: not those a control passed on.
    if (!formPressed_ && OverControl(p)) {
        event->ignore();
        return;
    }
    // Only a drag whose press began with the split cursor, that is in the split zone, resizes the
    // list.
    if (splitDragStartX_ >= 0 && (event->buttons() & (Qt::LeftButton | Qt::RightButton))) {
        // The list follows the drag; the split cursor stays until release.
        setCursor(Qt::SplitHCursor);
        // The pointer's x becomes the list width, limited by ShowListWidth.
        SetListWidth(p.x());
        ArrangeControls();
        FitPreview();
        return;
    }
    setCursor(InSplitZone(p.x()) ? Qt::SplitHCursor : Qt::ArrowCursor);
}

void TForm1::mousePressEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    if (OverControl(p)) {
        event->ignore();
        return;
    }
    formPressed_ = true;
    // -1 marks a press outside the split zone, which drags nothing.
    splitDragStartX_ = cursor().shape() == Qt::SplitHCursor ? p.x() : -1;
}

void TForm1::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    if (!formPressed_ && OverControl(p)) {
        event->ignore();
        return;
    }
    // formPressed_ ends only when the last button is released.
    if (event->buttons() == Qt::NoButton) formPressed_ = false;
    if (splitDragStartX_ >= 0) {
        SetListWidth(p.x());
        ArrangeControls();
        FitPreview();
    }
    splitDragStartX_ = -1;
}

// ---- Run ----

JoinOptions TForm1::CurrentJoinOptions() {
    JoinOptions options;
    options.direction = RadioGroup2->ItemIndex();
    options.format = RadioGroup1->ItemIndex();
    // The quality is clamped into 0 to 99: a saved 120 becomes 99 and -3 becomes 0.
    options.quality = static_cast<uint8_t>(std::clamp(settings_.quality, 0, 99));
    options.layout = LayoutRow1->Layout();
    options.autoRotate = LayoutRow1->RotateCheck->isChecked();
    // Lets the join update the size caption as it goes.
    options.onCaption = [this](const std::string& caption) {
        Label1->setText(Text(caption));
        Label1->adjustSize();
    };
    return options;
}

void TForm1::JoinInto(const std::string& target, FileList& files, const std::string& derivedName) {
    JoinOptions options = CurrentJoinOptions();
    // A derived name is taken again if someone takes it meanwhile; the
    // path chosen in the dialog is the user's and is written over.
    if (!derivedName.empty())
        options.nextName = [derivedName](const std::string&) { return MakeUniqueName(derivedName); };
    // The runner receives these controls; AddFilesClick relies on the list being disabled while
    // the join runs.
    joinRunner_->Run(options, [&](const JoinOptions& ready) { JoinFiles(target, files, ready); },
                     {ListBox1, RadioGroup1, RadioGroup2, CheckBox1, Button1, LayoutRow1});
}

std::string TForm1::SaveDialogInitialDirectory(const std::vector<std::string>& files) const {
    // The initial folder is the set output directory if it exists, else the first file's
    // directory, else the executable's directory.
    if (!settings_.outPutDirectory.empty() && DirectoryExists(settings_.outPutDirectory))
        return settings_.outPutDirectory;
    if (!files.empty()) {
        const PathSyntax& syntax = PathSyntax::Host();
        std::string directory = DirectoryPart(files.front(), syntax);
        // Without its closing separator, except for the root itself.
        if (directory.size() > 1 && syntax.IsDelimiter(directory.back())) directory.pop_back();
        // A directory that no longer exists falls through to the executable's directory.
        if (!directory.empty() && DirectoryExists(directory)) return directory;
    }
    return context_.executableDirectory;
}

void TForm1::Button1Click() {
    // With an empty list the button does nothing.
    if (ListBox1->count() == 0) return;
    // A copy, so the join works on the list as it was when the button was pressed.
    FileList copy = ListPaths();
    const int format = RadioGroup1->ItemIndex();
    if (CheckBox1->isChecked()) {
        SaveDialogRequest request;
        // Format 0 is the first radio item, jpg; any other index gives the PNG filter, written as
        // description|patterns.
        request.filter = format != 0 ? Utf8(tr("PNG files")) + "|*.PNG" : Utf8(tr("JPEG files")) + "|*.JPE;*.JPEG;*.JPG";
        request.defaultExtension = OutputExtension(format);
        request.initialDirectory = SaveDialogInitialDirectory(copy);
        std::optional<std::string> chosen = dialogs_->ChooseSavePath(this, request);
        if (!chosen) return;
        // No derived name: the chosen path is written over, not renamed.
        RunGuarded([&] { JoinInto(*chosen, copy, {}); });
        return;
    }
    RunGuarded([&] {
        // The name is built from the first file and the format's extension; an empty unique name
        // skips the join.
        std::string name = BuildOutputName(copy.front(), settings_) + OutputExtension(format);
        std::string target = MakeUniqueName(name);
        if (!target.empty()) JoinInto(target, copy, name);
    });
}

// ---- errors ----

bool TForm1::RunGuarded(const std::function<void()>& job) {
    std::exception_ptr error;
    // The cursor is restored whatever the job does, because every exception is caught before the
    // restore.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        job();
    } catch (...) {
        error = std::current_exception();
    }
    QApplication::restoreOverrideCursor();
    // A close asked for during the join is carried out from the event loop after the job returns.
    if (closeAfterJoin_) {
        closeAfterJoin_ = false;
        QTimer::singleShot(0, this, [this] { close(); });
    }
    if (!error) return true;
    // A join stopped by Cancel is no error.
    try {
        // Rethrown only to tell a cancel apart from a real error.
        std::rethrow_exception(error);
    } catch (const ECancelled&) {
        return false;
    } catch (...) {
    }
    ShowErrorBox(ExceptionMessage(error));
    return false;
}

void TForm1::ShowErrorBox(const std::string& message) {
    // The core's texts are Japanese; the English window shows them in English.
    const bool english = LanguageFromEnvironment() == UiLanguage::English;
    // Both texts pass through ErrorMessageText before the dialog shows them.
    dialogs_->ShowError(this, kApplicationName, ErrorMessageText(english ? EnglishMessage(message) : message));
}

}  // namespace palimora
