#pragma once
// TForm1: the main window. The file list on the left takes dropped files
// and is ordered and trimmed by keyboard and mouse; Run joins the list;
// selecting an entry previews it below the controls.
#include <QCoreApplication>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/Batch.h"
#include "app/gui/PreviewFit.h"
#include "core/Join.h"
#include "core/Settings.h"

class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;

namespace palimora {

class TDialogs;
class TImage;
class TJoinRunner;
class TResultPreview;
class TLayoutRow;
class TRadioGroup;

// Runs the command-line join: the parameters as given, the settings as
// loaded, the window's progress and cancel hooks. Raises what the join
// raises.
using BatchRunner = std::function<void(const std::vector<std::string>& parameters, const AppSettings& settings,
                                       const JoinHooks& hooks)>;

struct FormContext {
    std::string iniPath;              // the settings file
    std::string executableDirectory;  // the save dialog's last resort
    std::vector<std::string> parameters;  // command-line parameters 1..n
    BatchRunner runBatch = BatchJoin;  // used when parameters are given
    TDialogs* dialogs = nullptr;      // not owned; null: the toolkit's boxes
};

class TForm1 : public QWidget {
    Q_DECLARE_TR_FUNCTIONS(TForm1)

public:
    explicit TForm1(FormContext context, QWidget* parent = nullptr);
    ~TForm1() override;

    // The controls, named as the window designs them.
    QListWidget* ListBox1 = nullptr;
    TRadioGroup* RadioGroup1 = nullptr;  // format: 0 jpg, 1 png
    TRadioGroup* RadioGroup2 = nullptr;  // direction: 0 one under another, 1 side by side
    QCheckBox* CheckBox1 = nullptr;
    QPushButton* Button1 = nullptr;
    QLabel* Label1 = nullptr;
    TLayoutRow* LayoutRow1 = nullptr;  // second row: how the join lays the pictures out
    TImage* Image1 = nullptr;

    // The list as paths (file-system bytes), in order.
    std::vector<std::string> ListPaths() const;
    // Selected entry, or -1.
    int SelectedIndex() const;
    bool ClearOnNextDrop() const { return clearOnNextDrop_; }
    const Settings& CurrentSettings() const { return settings_; }
    // Runs Run's joins off the window's thread.
    TJoinRunner& Runner() const { return *joinRunner_; }
    // The preview area shows the whole join rather than the selected file.
    bool ResultPreviewOn() const;
    // x where a splitter press started, -1 when no drag is under way.
    int SplitDragStartX() const { return splitDragStartX_; }

    // Handlers, callable as the toolkit's events call them.
    void FilesDropped(const std::vector<std::string>& paths);
    void ListBox1KeyDown(int key, Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons);
    void ListBox1Click();
    void ListBox1MouseUp(Qt::MouseButton button);
    void Button1Click();
    // Ctrl+O and the add button: files chosen in the open dialog join the
    // list as dropped files do.
    void AddFilesClick();
    void ShowPreview();
    void ArrangeControls();
    void FitPreview();
    void SetListWidth(int width);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateControls();
    void FormCreate();
    void FormShow();
    // Applies the loaded placement, list width, choices and layout.
    void ApplySettings(const AppSettings& loaded);
    AppSettings CollectSettings() const;
    // Runs a job that blocks the window under the busy cursor; an error is
    // shown in the error box and ends the job. False when it failed.
    bool RunGuarded(const std::function<void()>& job);
    void ShowErrorBox(const std::string& message);
    JoinOptions CurrentJoinOptions();
    // derivedName: the name the target was derived from; empty for a path
    // the user chose.
    void JoinInto(const std::string& target, FileList& files, const std::string& derivedName);
    std::string SaveDialogInitialDirectory(const std::vector<std::string>& files) const;
    // Changes the list without taking it for a user's selection.
    void WithoutClick(const std::function<void()>& change);
    bool InSplitZone(int x) const;
    PreviewArea CurrentPreviewArea() const;
    void ShowResultPreview();
    // Shows the result preview once the current change is complete.
    void SchedulePreview();
    void PreviewToggled(bool on);
    // Width the controls right of the list need, the gap included; the
    // window's minimum size follows from it.
    int ControlsWidth() const;
    void UpdateMinimumSize();
    // The list at width, or narrower when the controls need the room.
    void ShowListWidth(int width);
    bool OverControl(const QPoint& position) const;

    FormContext context_;
    std::unique_ptr<TDialogs> ownDialogs_;
    std::unique_ptr<TJoinRunner> joinRunner_;
    std::unique_ptr<TResultPreview> resultPreview_;
    bool previewPending_ = false;
    bool closeAfterJoin_ = false;  // the window was closed while a join ran
    TDialogs* dialogs_ = nullptr;
    Settings settings_;
    bool clearOnNextDrop_ = false;
    bool shown_ = false;
    bool changingList_ = false;
    bool formPressed_ = false;  // a press on the window itself is held
    int splitDragStartX_ = -1;
    int wantedListWidth_ = 300;  // as dragged or loaded; shown narrower when the controls need the room
};

}  // namespace palimora
