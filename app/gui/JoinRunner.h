#pragma once
// Runs a join off the window's thread, so the window keeps painting, and
// shows its progress with a Cancel button once it has lasted a while.
#include <QCoreApplication>
#include <QDialog>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/Join.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace palimora {

// The modal progress box: rows written of all, the file they have reached,
// and Cancel.
class TJoinProgress : public QDialog {
    Q_DECLARE_TR_FUNCTIONS(TJoinProgress)

public:
    // onCancel: called on the window's thread when Cancel is pressed (or
    // Escape, or the close box).
    TJoinProgress(QWidget* parent, std::function<void()> onCancel);

    void SetProgress(int64_t rows, int64_t total, const std::string& file);

    QLabel* RowsLabel = nullptr;
    QLabel* FileLabel = nullptr;
    QProgressBar* Bar = nullptr;
    QPushButton* CancelButton = nullptr;

protected:
    void reject() override;

private:
    std::function<void()> onCancel_;
};

class TJoinRunner {
public:
    // A join that lasts longer than this shows the progress box.
    static constexpr int kDialogDelayMs = 500;

    // window: parent of the progress box, and the object on whose thread
    // the join's callbacks are delivered; outlives the runner.
    explicit TJoinRunner(QWidget* window);
    ~TJoinRunner();
    TJoinRunner(const TJoinRunner&) = delete;
    TJoinRunner& operator=(const TJoinRunner&) = delete;

    // Runs job(options) on a worker thread and returns when it ended,
    // raising what it raised. Meanwhile the window's events are served, the
    // controls are disabled, and options.onCaption and options.onProgress
    // are called on the window's thread (queued, never from the worker);
    // options.cancel is replaced by the runner's own flag.
    void Run(JoinOptions options, const std::function<void(const JoinOptions&)>& job,
             const std::vector<QWidget*>& controls);
    bool Running() const { return running_; }
    // Asks the running join to stop; it then raises ECancelled.
    void Cancel();
    // The progress box while it is shown, else nullptr.
    TJoinProgress* Dialog() const { return dialog_; }

private:
    void ShowDialog();

    QWidget* window_;
    std::atomic<bool> cancel_{false};
    bool running_ = false;
    TJoinProgress* dialog_ = nullptr;
    // The latest progress, kept for the box when it appears.
    int64_t rows_ = 0;
    int64_t total_ = 0;
    std::string file_;
};

}  // namespace palimora
