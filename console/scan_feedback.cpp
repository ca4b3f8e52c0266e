/*
 * Runs a scan's work on a worker thread while the calling UI thread processes only non-input
 * events, and shows a progress box once the scan has lasted past a delay. run shows the first
 * status, then a 50 ms timer calls show with fresh status text; show makes the box at most once
 * and afterwards only changes its label. An exception from the work is caught on the worker and
 * thrown again after the join.
 */
#include "console/scan_feedback.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QProgressBar>
#include <QProgressDialog>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <exception>
#include <thread>

ScanFeedback::ScanFeedback(QWidget* parent, int delay_ms) : parent_(parent), delay_ms_(delay_ms) {
    clock_.start();
}

ScanFeedback::~ScanFeedback() {
    if (box_) {
        box_->close();
        delete box_.data();
    }
}

void ScanFeedback::show(const QString& text) {
    // With delay_ms of 500, a scan ending after 300 ms never shows a box.
    if (!box_ && clock_.elapsed() >= delay_ms_) {
        box_ = new QProgressDialog(text, QString(), 0, 0, parent_);
        box_->setWindowTitle(QStringLiteral("Adding Folder"));
        box_->setAccessibleName(QStringLiteral("Adding Folder"));
        box_->setWindowModality(Qt::ApplicationModal);
        box_->setMinimumDuration(0);
        box_->setAutoClose(false);
        box_->setAutoReset(false);
        if (auto* bar = box_->findChild<QProgressBar*>())
            bar->setAccessibleName(QStringLiteral("Progress"));
        box_->show();
    }
    if (box_ && box_->labelText() != text)
        box_->setLabelText(text);
}

void ScanFeedback::run(const std::function<void()>& work, const std::function<QString()>& status) {
    // Reading a big folder's tags takes seconds on a cold disk; on the UI thread even short waits for a
    // file froze the window and its Guest Screen, so the UI thread only waits for events here.
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(QThread::currentThread());
    std::atomic<bool> done{false};
    std::exception_ptr failure;
    show(status());
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        done.store(true, std::memory_order_release);
        // Without the wake-up, WaitForMoreEvents could leave the loop blocked until some other
        // event arrives before done is seen.
        if (dispatcher)
            dispatcher->wakeUp();
    });
    QTimer refresh;
    refresh.setInterval(50);
    QObject::connect(&refresh, &QTimer::timeout, [&] { show(status()); });
    refresh.start();
    while (!done.load(std::memory_order_acquire))
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
    worker.join();
    if (failure)
        std::rethrow_exception(failure);
}
