#include "guest_screen/guest_screen_window.h"
#include "base/post.h"
#include "pictures/large_pages.h"

#include <QBackingStore>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QResizeEvent>
#include <QTimer>
#include <QVBoxLayout>

GuestCanvas::GuestCanvas(QWidget* parent, std::function<void(int, int)> on_resize)
    : QWidget(parent), on_resize_(std::move(on_resize)) {
    setAccessibleName(QStringLiteral("Guest Screen"));
    // Every pixel is painted by each frame: skip Qt's own background fill.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
    setMinimumSize(1, 1);
}

void GuestCanvas::set_content(FrameContent content) {
    content_ = std::move(content);
    request_frame();
}

void GuestCanvas::set_static_layer(StaticLayer layer) {
    layer_ = std::move(layer);
    request_frame();
}

void GuestCanvas::request_frame() {
    // The content and the static layer usually change together: one frame for both.
    if (frame_scheduled_)
        return;
    frame_scheduled_ = true;
    post_to(this, [this] {
        frame_scheduled_ = false;
        send_frame_request();
    });
}

void GuestCanvas::send_frame_request() {
    if (width() <= 0 || height() <= 0)
        return;
    // Drawn in the backing store's own format, so that showing it is a plain copy.
    QImage::Format format = QImage::Format_ARGB32_Premultiplied;
    if (QBackingStore* store = backingStore())
        if (QPaintDevice* device = store->paintDevice(); device && device->devType() == QInternal::Image)
            format = static_cast<const QImage*>(device)->format();
    worker_.request(size(), format, content_, layer_,
                    [this](QImage frame) { frame_drawn(std::move(frame)); });
}

void GuestCanvas::frame_drawn(QImage frame) {
    worker_.give_back(std::move(shown_));
    shown_ = std::move(frame);
    update();
}

void GuestCanvas::prepare_backing_store() {
    QBackingStore* store = backingStore();
    QPaintDevice* device = store ? store->paintDevice() : nullptr;
    if (!device || device->devType() != QInternal::Image)
        return;
    const auto* image = static_cast<const QImage*>(device);
    // Only once per new backing store: constBits() never makes Qt copy the picture.
    const uchar* bits = image->constBits();
    const auto bytes = std::size_t(image->sizeInBytes());
    if (bits == advised_bits_ && bytes == advised_bytes_)
        return;
    advised_bits_ = bits;
    advised_bytes_ = bytes;
    advise_large_pages(bits, bytes);
}

void GuestCanvas::paintEvent(QPaintEvent*) {
    // A window made TV-sized gets a new backing store of up to 33 MB that this copy fills whole.
    prepare_backing_store();
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QPoint(0, 0), shown_);
    // Black where the frame does not reach: none drawn yet, or one drawn for a smaller size.
    const QRegion uncovered = QRegion(rect()) - QRegion(shown_.rect());
    for (const QRect& r : uncovered)
        painter.fillRect(r, Qt::black);
}

void GuestCanvas::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (on_resize_)
        on_resize_(event->size().width(), event->size().height());
    // The newest size wins even when the application ignores this report (a size of 10 px or less).
    request_frame();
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
    canvas_ = new GuestCanvas(this, std::move(on_resize));
    layout->addWidget(canvas_);
    frame_timer_ = new QTimer(this);
    frame_timer_->setSingleShot(true);
    // The pointer is in the way on the venue's TV: it goes after a while without moving, full screen only.
    pointer_timer_ = new QTimer(this);
    pointer_timer_->setSingleShot(true);
    pointer_timer_->setInterval(POINTER_HIDE_MS);
    connect(pointer_timer_, &QTimer::timeout, this, [this] {
        if (isFullScreen())
            setCursor(Qt::BlankCursor);
    });
    setMouseTracking(true);
    canvas_->setMouseTracking(true);
    canvas_->installEventFilter(this);
    resize(800, 600);
}

void GuestScreenWindow::set_full_screen_actions(std::function<void()> toggle, std::function<void()> leave) {
    on_toggle_full_screen_ = std::move(toggle);
    on_leave_full_screen_ = std::move(leave);
}

void GuestScreenWindow::keyPressEvent(QKeyEvent* event) {
    // A held key repeats its press: full screen would flicker on and off.
    if (event->key() == Qt::Key_F11 && event->modifiers() == Qt::NoModifier) {
        if (!event->isAutoRepeat() && on_toggle_full_screen_)
            on_toggle_full_screen_();
        return;
    }
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        if (!event->isAutoRepeat() && on_leave_full_screen_)
            on_leave_full_screen_();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool GuestScreenWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == canvas_) {
        if (event->type() == QEvent::MouseMove) {
            pointer_moved();
        } else if (event->type() == QEvent::MouseButtonDblClick &&
                   static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            if (on_toggle_full_screen_)
                on_toggle_full_screen_();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void GuestScreenWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        pointer_moved(); // shown again, and counted down afresh if the window is full screen now
}

void GuestScreenWindow::pointer_moved() {
    if (cursor().shape() == Qt::BlankCursor)
        unsetCursor();
    if (isFullScreen())
        pointer_timer_->start();
    else
        pointer_timer_->stop();
}

void GuestScreenWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    if (on_close_)
        on_close_();
}
