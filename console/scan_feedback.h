#pragma once
// Runs a long folder scan on a worker thread while the UI thread keeps painting and shows how far the
// scan got. Only non-input events are processed meanwhile, so the host cannot start a second operation;
// clicks made during the scan are delivered after it. The call returns when the scan is done, as if it
// had run on the calling thread.
#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <functional>

class QProgressDialog;
class QWidget;

class ScanFeedback {
  public:
    // The progress box appears once the scan has run for `delay_ms`.
    ScanFeedback(QWidget* parent, int delay_ms);
    ~ScanFeedback();
    ScanFeedback(const ScanFeedback&) = delete;
    ScanFeedback& operator=(const ScanFeedback&) = delete;

    // Runs `work` on a worker thread and returns once it is done; an exception it throws is thrown here.
    // `status` gives the box's text; it is asked on the UI thread, a few times a second, so it must read
    // only what the worker publishes atomically.
    void run(const std::function<void()>& work, const std::function<QString()>& status);

  private:
    void show(const QString& text);

    QWidget* parent_;
    int delay_ms_;
    QElapsedTimer clock_;
    QPointer<QProgressDialog> box_;
};
