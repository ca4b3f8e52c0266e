#include "guest_screen/guest_screen_window.h"

#include <QCloseEvent>
#include <QPainter>
#include <QPalette>
#include <QResizeEvent>
#include <QTimer>
#include <QVBoxLayout>

TvCanvas::TvCanvas(QWidget* parent, std::function<void(int, int)> on_resize)
    : QWidget(parent), on_resize_(std::move(on_resize)) {
    setAccessibleName(QStringLiteral("Guest Screen"));
    // Every pixel is painted by each frame: skip Qt's own background fill.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
    setMinimumSize(1, 1);
}

void TvCanvas::set_content(FrameContent content) {
    content_ = std::move(content);
    update();
}

void TvCanvas::set_static_layer(StaticLayer layer) {
    layer_ = std::move(layer);
    update();
}

void TvCanvas::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    draw_frame(painter, size(), content_, layer_, cache_);
}

void TvCanvas::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (on_resize_)
        on_resize_(event->size().width(), event->size().height());
}

GuestScreenWindow::GuestScreenWindow(QWidget* owner, std::function<void()> on_close,
                                     std::function<void(int, int)> on_resize)
    : QWidget(owner, Qt::Window), on_close_(std::move(on_close)) {
    setWindowTitle(QStringLiteral("Guest Screen"));
    setAccessibleName(QStringLiteral("Guest Screen"));
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    canvas_ = new TvCanvas(this, std::move(on_resize));
    layout->addWidget(canvas_);
    frame_timer_ = new QTimer(this);
    frame_timer_->setSingleShot(true);
    resize(800, 600);
}

void GuestScreenWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    if (on_close_)
        on_close_();
}
