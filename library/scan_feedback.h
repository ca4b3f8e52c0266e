#pragma once
// Keeps the window painting while a long folder scan runs on the UI thread, and shows how far it got.
// Only non-input events are processed meanwhile, so the host cannot start a second operation; clicks
// made during the scan are delivered after it.
#include <QElapsedTimer>
#include <QPointer>
#include <QString>

class QProgressDialog;
class QWidget;

class ScanFeedback {
  public:
    // The progress box appears once the scan has run for `delay_ms`.
    ScanFeedback(QWidget* parent, int delay_ms);
    ~ScanFeedback();
    ScanFeedback(const ScanFeedback&) = delete;
    ScanFeedback& operator=(const ScanFeedback&) = delete;

    // Called for every file; cheap. `text` is built only when it is shown.
    template <typename MakeText> void tick(MakeText&& make_text) {
        if (++calls_ % EVENTS_EVERY_N_FILES == 0)
            update(make_text());
    }

  private:
    static constexpr int EVENTS_EVERY_N_FILES = 16;
    void update(const QString& text);

    QWidget* parent_;
    int delay_ms_;
    long calls_ = 0;
    QElapsedTimer clock_;
    QPointer<QProgressDialog> box_;
};
