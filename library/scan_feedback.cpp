/*
 * Shows a modal, indeterminate progress box once a scan outlasts a delay, and lets non-input
 * events run on each update. The box is created lazily in update and closed and deleted with the
 * ScanFeedback.
 */
#include "library/scan_feedback.h"

#include <QCoreApplication>
#include <QProgressBar>
#include <QProgressDialog>

ScanFeedback::ScanFeedback(QWidget* parent, int delay_ms) : parent_(parent), delay_ms_(delay_ms) {
    clock_.start();
}

ScanFeedback::~ScanFeedback() {
    // box_ is a QPointer, so a box already deleted elsewhere reads null and is not deleted twice.
    if (box_) {
        box_->close();
        delete box_.data();
    }
}

void ScanFeedback::update(const QString& text) {
    if (!box_ && clock_.elapsed() >= delay_ms_) {
        // A range of 0 to 0 makes the bar a busy indicator, and the null cancel text leaves out a
        // Cancel button.
        box_ = new QProgressDialog(text, QString(), 0, 0, parent_);
        box_->setWindowTitle(QStringLiteral("Adding Folder"));
        box_->setAccessibleName(QStringLiteral("Adding Folder"));
        box_->setWindowModality(Qt::ApplicationModal);
        box_->setMinimumDuration(0);
        // The box is not hidden or reset on its own; it stays until this object is destroyed.
        box_->setAutoClose(false);
        box_->setAutoReset(false);
        if (auto* bar = box_->findChild<QProgressBar*>())
            bar->setAccessibleName(QStringLiteral("Progress"));
        box_->show();
    }
    if (box_)
        box_->setLabelText(text);
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}
