#include "app/gui/JoinRunner.h"

#include <QApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QHBoxLayout>
#include <memory>
#include <mutex>
#include <thread>

namespace palimora {

namespace {

// The bar counts in thousandths: row counts may pass an int's range.
constexpr int kBarSteps = 1000;
constexpr int kDialogWidth = 360;

QString Text(const std::string& utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// Progress reported by the worker and not yet shown: only the latest
// counts, so a fast join posts at most one update at a time.
struct PendingProgress {
    std::mutex lock;
    bool posted = false;
    int64_t rows = 0;
    int64_t total = 0;
    std::string file;
};

}  // namespace

TJoinProgress::TJoinProgress(QWidget* parent, std::function<void()> onCancel)
    : QDialog(parent), onCancel_(std::move(onCancel)) {
    setObjectName(QStringLiteral("JoinProgress"));
    setWindowTitle(tr("結合しています"));  // "Joining"
    setModal(true);
    RowsLabel = new QLabel(this);
    RowsLabel->setObjectName(QStringLiteral("RowsLabel"));
    FileLabel = new QLabel(this);
    FileLabel->setObjectName(QStringLiteral("FileLabel"));
    FileLabel->setTextFormat(Qt::PlainText);
    Bar = new QProgressBar(this);
    Bar->setRange(0, kBarSteps);
    CancelButton = new QPushButton(tr("キャンセル"), this);  // "Cancel"
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    CancelButton->setAutoDefault(false);
    connect(CancelButton, &QPushButton::clicked, this, [this] { reject(); });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(CancelButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(RowsLabel);
    layout->addWidget(FileLabel);
    layout->addWidget(Bar);
    layout->addLayout(buttons);
    setMinimumWidth(kDialogWidth);
    SetProgress(0, 0, {});
}

void TJoinProgress::SetProgress(int64_t rows, int64_t total, const std::string& file) {
    // "%1 of %2 rows written"
    RowsLabel->setText(tr("%1 / %2 行を書き込みました").arg(rows).arg(total));
    const QString name = QFileInfo(Text(file)).fileName();
    FileLabel->setText(name);
    FileLabel->setToolTip(Text(file));
    Bar->setValue(total > 0 ? static_cast<int>(std::min(rows, total) * kBarSteps / total) : 0);
}

void TJoinProgress::reject() {
    // The box stays until the join has stopped; the runner closes it.
    CancelButton->setEnabled(false);
    RowsLabel->setText(tr("中止しています..."));  // "Cancelling..."
    if (onCancel_) onCancel_();
}

TJoinRunner::TJoinRunner(QWidget* window) : window_(window) {}

TJoinRunner::~TJoinRunner() = default;

void TJoinRunner::Cancel() { cancel_ = true; }

void TJoinRunner::ShowDialog() {
    if (dialog_) return;
    dialog_ = new TJoinProgress(window_, [this] { Cancel(); });
    dialog_->SetProgress(rows_, total_, file_);
    // An arrow with the busy sign, so Cancel looks pressable.
    if (QApplication::overrideCursor()) QApplication::changeOverrideCursor(Qt::BusyCursor);
    dialog_->show();
}

void TJoinRunner::Run(JoinOptions options, const std::function<void(const JoinOptions&)>& job,
                      const std::vector<QWidget*>& controls) {
    cancel_ = false;
    rows_ = total_ = 0;
    file_.clear();
    options.cancel = &cancel_;

    // Calls from the worker reach the window's thread as queued calls; the
    // window as their context drops them if it is gone.
    QWidget* window = window_;
    if (std::function<void(const std::string&)> caption = options.onCaption) {
        options.onCaption = [window, caption](const std::string& text) {
            QMetaObject::invokeMethod(window, [caption, text] { caption(text); }, Qt::QueuedConnection);
        };
    }
    auto pending = std::make_shared<PendingProgress>();
    auto progress = options.onProgress;
    options.onProgress = [this, window, pending, progress](int64_t rows, int64_t total, const std::string& file) {
        {
            std::lock_guard<std::mutex> hold(pending->lock);
            pending->rows = rows;
            pending->total = total;
            pending->file = file;
            if (pending->posted) return;
            pending->posted = true;
        }
        QMetaObject::invokeMethod(
            window,
            [this, pending, progress] {
                std::unique_lock<std::mutex> hold(pending->lock);
                pending->posted = false;
                rows_ = pending->rows;
                total_ = pending->total;
                file_ = pending->file;
                hold.unlock();
                if (dialog_) dialog_->SetProgress(rows_, total_, file_);
                if (progress) progress(rows_, total_, file_);
            },
            Qt::QueuedConnection);
    };

    std::vector<QPointer<QWidget>> disabled;
    for (QWidget* control : controls) {
        if (!control || !control->isEnabled()) continue;
        control->setEnabled(false);
        disabled.emplace_back(control);
    }
    running_ = true;
    QEventLoop loop;
    QTimer delay;
    delay.setSingleShot(true);
    QObject::connect(&delay, &QTimer::timeout, &loop, [this] { ShowDialog(); });
    delay.start(kDialogDelayMs);
    std::exception_ptr error;
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        try {
            job(options);
        } catch (...) {
            error = std::current_exception();
        }
        finished = true;
        QMetaObject::invokeMethod(&loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    // Only the worker's end quits the loop; a loop ended from outside (the
    // program quitting) stops the join and waits for it.
    loop.exec();
    if (!finished) cancel_ = true;
    worker.join();
    delay.stop();
    running_ = false;
    if (dialog_) {
        dialog_->hide();
        delete dialog_;
        dialog_ = nullptr;
        if (QApplication::overrideCursor()) QApplication::changeOverrideCursor(Qt::WaitCursor);
    }
    for (const QPointer<QWidget>& control : disabled)
        if (control) control->setEnabled(true);
    if (error) std::rethrow_exception(error);
}

}  // namespace palimora
