#pragma once
// The Guest Screen's window: a black top-level window filled by one canvas that shows the last frame
// handed to it. It decides nothing; the application object feeds it. UI thread only.
#include "guest_screen/frame_renderer.h"
#include "guest_screen/frame_worker.h"

#include <QWidget>
#include <functional>

class QTimer;

class GuestCanvas : public QWidget {
  public:
    GuestCanvas(QWidget* parent, std::function<void(int, int)> on_resize);

    // Each call asks the frame worker for a new frame, which is shown once it is drawn; the static layer
    // is always painted over the content.
    void set_content(FrameContent content);
    void set_static_layer(StaticLayer layer);
    const FrameContent& content() const { return content_; }
    const StaticLayer& static_layer() const { return layer_; }
    // Whether the frame of the newest content, layer and size is still being drawn.
    bool frame_pending() const { return frame_scheduled_ || worker_.busy(); }
    // The frame on the screen: null before the first one is drawn.
    const QImage& shown_frame() const { return shown_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void request_frame();
    void send_frame_request();
    void frame_drawn(QImage frame);
    // Asks for large pages for a backing store that no frame has been copied into yet: the first copy
    // would otherwise fault thousands of small pages in, on the UI thread.
    void prepare_backing_store();
    const uchar* advised_bits_ = nullptr;
    std::size_t advised_bytes_ = 0;
    FrameContent content_;
    StaticLayer layer_;
    QImage shown_;
    bool frame_scheduled_ = false;
    std::function<void(int, int)> on_resize_;
    FrameWorker worker_; // last: destroyed first, while the rest is still there
};

class GuestScreenWindow : public QWidget {
  public:
    // Owned by `owner` (the main window), so it closes with it. `on_close` runs when the host closes it.
    GuestScreenWindow(QWidget* owner, std::function<void()> on_close,
                      std::function<void(int, int)> on_resize);

    GuestCanvas* canvas() const { return canvas_; }
    // The single-shot 30 ms timer of the frame loop; it belongs to the window and dies with it.
    QTimer* frame_timer() const { return frame_timer_; }

    // F11 and a double click run `toggle`, Escape runs `leave`: the application decides what they do.
    void set_full_screen_actions(std::function<void()> toggle, std::function<void()> leave);
    // How long the pointer stays visible over the full-screen window without moving.
    static constexpr int POINTER_HIDE_MS = 2000;

  protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void pointer_moved();
    GuestCanvas* canvas_ = nullptr;
    QTimer* frame_timer_ = nullptr;
    QTimer* pointer_timer_ = nullptr;
    std::function<void()> on_close_;
    std::function<void()> on_toggle_full_screen_, on_leave_full_screen_;
};
