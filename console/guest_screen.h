#pragma once
// The Guest Screen: the window on the venue TV, its frames, its background and its full screen. Part
// of the application (QELBingoApp::guest_screen()); UI thread only.
#include "base/result.h"

#include <QImage>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>

class BackgroundScaler;
class GuestCanvas;
class GuestScreenWindow;
class QELBingoApp;
class QScreen;
class QWidget;

class GuestScreen {
  public:
    explicit GuestScreen(QELBingoApp& app);
    ~GuestScreen();
    GuestScreen(const GuestScreen&) = delete;
    GuestScreen& operator=(const GuestScreen&) = delete;

    void open();
    void close();
    // F11 and a double click: full screen on or off; opens the Guest Screen first (full screen) if closed.
    void toggle_fullscreen();
    // Escape: back to a window; does nothing when the Guest Screen is not full screen.
    void leave_fullscreen();
    bool is_fullscreen() const;

    // The canvas has this size now: a new background for it, and the static layer again.
    void on_resize(int w, int h);
    // The next frame: history, reveal and the verification grid as the show has them.
    void update_frame();
    void draw_static_elements();
    // A new game: the history's credits start again from below the header.
    void restart_scroll() { scroll_y_ = 600; }

    // CHANGE TV BACKGROUND: the host picks a picture.
    void change_background();
    // The steps shared by change_background and a dropped picture: copy, point the state at the copy,
    // rescale while the screen is open, and report with the caller's texts.
    void apply_new_background(const QString& source, const QString& success_text,
                              const QString& error_prefix);

    // ---- what the screen is at ----
    QWidget* window() const;
    GuestCanvas* canvas() const;
    int scroll_y() const { return scroll_y_; }
    std::optional<int> last_w() const { return last_w_; }
    std::optional<int> last_h() const { return last_h_; }
    const QString& background_path() const { return background_path_; }
    bool has_background() const { return has_background_; }
    // The background scaled for the canvas; none until the first scaling has come back.
    const std::optional<QImage>& background_image() const { return background_image_; }
    const std::optional<QImage>& logo_image() const { return logo_image_; }
    const std::optional<QImage>& qr_image() const { return qr_image_; }
    // Scales the background off the UI thread; null until the first request.
    BackgroundScaler* background_scaler() const { return background_scaler_.get(); }

  private:
    // The screens are watched while the window is open: an unplugged TV brings the window back to a
    // screen that is there, the TV plugged in again (or in a new mode) takes it back, full screen.
    void watch_screens(GuestScreenWindow* window);
    void return_to_tv();
    void go_full_screen_on(QWidget* window, QScreen* screen);
    // Scaling to w x h on the worker; the newest request's picture lands in background_image_.
    void scale_background(int w, int h);
    void on_background_scaled(Result<QImage> scaled);

    QELBingoApp& app_;
    QPointer<GuestScreenWindow> window_;
    QPointer<GuestCanvas> canvas_;
    int scroll_y_ = 600;
    // Whether the Guest Screen belongs full screen on the TV's screen, named tv_name_: set when it goes
    // full screen there, kept while the TV is away, cleared when the host makes it a window on the TV.
    bool on_tv_ = false;
    QString tv_name_;
    QString background_path_;
    bool has_background_ = false;
    std::optional<QImage> background_image_;
    std::optional<int> last_w_, last_h_;
    std::optional<QImage> logo_image_, qr_image_;
    bool logo_failed_ = false, qr_failed_ = false; // an unreadable logo or QR code is not read again
    std::shared_ptr<BackgroundScaler> background_scaler_;
    // The box that a background change owes the host once its picture has been scaled.
    struct BackgroundReport {
        QString success_text;
        QString error_prefix;
    };
    std::optional<BackgroundReport> background_report_;
};
