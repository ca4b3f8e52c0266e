// The Guest Screen's operations of the application object. UI thread only.
#include "console/qel_bingo_app.h"
#include "console/show.h"
#include "console/winner_check.h"
#include "guest_screen/background_scaler.h"
#include "guest_screen/background_store.h"
#include "guest_screen/guest_screen_window.h"
#include "pictures/picture_scaling.h"
#include "guest_screen/screen_choice.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

namespace {
GuestScreenWindow* as_guest_screen_window(const QPointer<QWidget>& w) {
    return static_cast<GuestScreenWindow*>(w.data());
}
GuestCanvas* canvas_of(const QPointer<QWidget>& c) {
    return static_cast<GuestCanvas*>(c.data());
}

std::vector<ScreenInfo> screen_infos(const QList<QScreen*>& screens) {
    std::vector<ScreenInfo> infos;
    for (const QScreen* s : screens)
        infos.push_back({s->name(), s->geometry()});
    return infos;
}

// The window at its opening size, centred in what `screen` leaves free of panels and docks.
void place_window_on(QWidget* window, QScreen* screen) {
    const QRect area = screen->availableGeometry();
    const QSize size = QSize(800, 600).boundedTo(area.size());
    window->setScreen(screen);
    window->setGeometry(QRect(area.center() - QPoint(size.width() / 2, size.height() / 2), size));
}

// The screen under the Guest Screen was unplugged: the window comes back as a window on a screen that is
// still there, the main window's if it can. A screen plugged in later takes nothing back by itself.
void bring_back_from(QWidget* window, QWidget* main_window, QScreen* removed) {
    const bool on_removed = window->screen() == removed;
    bool on_a_screen = false;
    for (const QScreen* s : QGuiApplication::screens())
        on_a_screen = on_a_screen || (s != removed && s->geometry().intersects(window->frameGeometry()));
    if (!on_removed && on_a_screen)
        return;
    QScreen* home = main_window->screen();
    if (!home || home == removed)
        home = QGuiApplication::primaryScreen();
    if (!home || home == removed) {
        home = nullptr;
        for (QScreen* s : QGuiApplication::screens())
            if (s != removed) {
                home = s;
                break;
            }
    }
    if (!home)
        return;
    window->showNormal();
    place_window_on(window, home);
    window->show();
}
} // namespace

void QELBingoApp::open_guest_screen() {
    if (guest_window)
        return;
    auto* window = new GuestScreenWindow(
        root, [this] { close_guest_screen(); }, [this](int w, int h) { on_guest_screen_resize(w, h); });
    guest_window = window;
    guest_canvas = window->canvas();
    QObject::connect(window->frame_timer(), &QTimer::timeout, window, [this, window] {
        // A closed window's timer may still fire before the window is deleted; only the open one counts.
        if (guest_window == window)
            update_guest_frame();
    });
    window->set_full_screen_actions([this] { toggle_guest_fullscreen(); }, [this] { leave_guest_fullscreen(); });
    QObject::connect(qApp, &QGuiApplication::screenRemoved, window,
                     [this, window](QScreen* removed) { bring_back_from(window, root, removed); });
    last_w = 0;
    last_h = 0;
    // With a second screen the guests' screen goes there, full screen; with one it opens as a window.
    const QList<QScreen*> screens = QGuiApplication::screens();
    const QScreen* main_screen = root->screen();
    const int chosen = choose_guest_screen(screen_infos(screens), main_screen ? main_screen->name() : QString(),
                                        guest_screen_name);
    QScreen* tv_screen = chosen >= 0 ? screens.at(chosen) : nullptr;
    if (has_guest_background) {
        const QScreen* screen = tv_screen ? tv_screen : root->screen();
        const QSize screen_size = screen ? screen->geometry().size() : QSize(1920, 1080);
        scale_guest_background(screen_size.width(), screen_size.height());
    }
    // Shown before the first frame so that the frame sees the canvas's real size; the resize that
    // showing reports asks for the window-sized background, which supersedes the screen-sized one.
    if (tv_screen) {
        place_window_on(window, tv_screen);
        window->showFullScreen();
    } else {
        window->show();
    }
    update_guest_frame();
}

void QELBingoApp::close_guest_screen() {
    if (!guest_window)
        return;
    GuestScreenWindow* window = as_guest_screen_window(guest_window);
    guest_window = nullptr;
    guest_canvas = nullptr;
    window->frame_timer()->stop();
    window->hide();
    // Called from the window's own close event, so it is deleted once that event is over.
    window->deleteLater();
}

void QELBingoApp::on_guest_screen_resize(int w, int h) {
    if (!guest_canvas)
        return;
    if (w <= 10 || h <= 10)
        return;
    if (last_w == w && last_h == h)
        return;
    last_w = w;
    last_h = h;
    if (has_guest_background)
        scale_guest_background(w, h);
    FrameContent background_only;
    background_only.background_only = true;
    background_only.background = guest_background_image.value_or(QImage());
    canvas_of(guest_canvas)->set_content(std::move(background_only));
    draw_guest_static_elements();
}

void QELBingoApp::update_guest_frame() {
    if (!guest_window || !guest_canvas)
        return;
    GuestCanvas* canvas = canvas_of(guest_canvas);
    FrameContent c;
    c.font_size = guest_font_size();
    c.history = show().history();
    c.scroll_y = scroll_y;
    c.background = guest_background_image.value_or(QImage());
    const std::optional<QString>& current_song = show().current_song();
    if (show().song_revealed() && current_song && !current_song->isEmpty())
        c.reveal_text = *current_song;
    if (winner_check().verification_active()) {
        c.grid_visible = true;
        c.card_number = winner_check().verification_cid().value_or(QString());
        c.card_titles = winner_check().verification_songs();
        c.played_titles = show().played_titles();
    }
    const int entries = int(c.history.size());
    canvas->set_content(std::move(c));
    scroll_y = next_scroll_y(scroll_y, entries, guest_font_size(), canvas->height());
    draw_guest_static_elements();
    as_guest_screen_window(guest_window)->frame_timer()->start(30);
}

void QELBingoApp::draw_guest_static_elements() {
    if (!guest_canvas)
        return;
    // The logo and the QR code come from fixed files at fixed sizes: scaled once, then reused.
    if (components.image_lib_ok && has_logo && !guest_logo_tried) {
        guest_logo_tried = true;
        if (auto logo = read_and_scale_picture(logo_path, 100, 100))
            guest_logo_image = *logo;
    }
    if (components.image_lib_ok && has_qr && !guest_qr_tried) {
        guest_qr_tried = true;
        if (auto qr = read_and_scale_picture(qr_path, 150, 150))
            guest_qr_image = *qr;
    }
    StaticLayer layer;
    layer.brand_line = settings.brand_line;
    layer.game_mode = game_mode_text(winner_check().game_mode());
    if (components.image_lib_ok && has_logo)
        layer.logo = guest_logo_image.value_or(QImage());
    if (components.image_lib_ok && has_qr)
        layer.qr = guest_qr_image.value_or(QImage());
    canvas_of(guest_canvas)->set_static_layer(std::move(layer));
}

void QELBingoApp::change_guest_background() {
    const auto chosen = dialogs.choose_file(root, QStringLiteral("Select Custom TV Background"),
                                            QStringLiteral("Image Files (*.png *.jpg *.jpeg)"));
    if (!chosen || chosen->isEmpty())
        return;
    apply_new_guest_background(*chosen, QStringLiteral("Custom TV background saved and applied!"),
                            QStringLiteral("Failed to save background: "));
}

void QELBingoApp::apply_new_guest_background(const QString& source, const QString& success_text,
                                          const QString& error_prefix) {
    const Status copied = copy_background_file(source, custom_background_path);
    if (!copied) {
        dialogs.error(root, QStringLiteral("Error"), error_prefix + copied.error);
        return;
    }
    guest_background_path = custom_background_path;
    has_guest_background = true;
    if (!guest_canvas) {
        dialogs.info(root, QStringLiteral("Success"), success_text);
        return;
    }
    if (!components.image_lib_ok) {
        dialogs.error(root, QStringLiteral("Error"),
                      error_prefix + QStringLiteral("the image library is not available"));
        return;
    }
    // The box waits for the scaled picture, which the frames pick up as soon as it arrives.
    guest_background_report = GuestBackgroundReport{success_text, error_prefix};
    scale_guest_background(guest_canvas->width(), guest_canvas->height());
}

void QELBingoApp::scale_guest_background(int w, int h) {
    if (!components.image_lib_ok)
        return;
    if (!guest_background_scaler)
        guest_background_scaler = std::make_shared<BackgroundScaler>();
    guest_background_scaler->request(guest_background_path, w, h,
                          [this](Result<QImage> scaled) { on_guest_background_scaled(std::move(scaled)); });
}

void QELBingoApp::on_guest_background_scaled(Result<QImage> scaled) {
    if (scaled)
        guest_background_image = std::move(*scaled);
    if (!guest_background_report)
        return; // opening and resizing fail silently and keep the earlier picture
    const GuestBackgroundReport report = *guest_background_report;
    guest_background_report.reset();
    if (scaled)
        dialogs.info(root, QStringLiteral("Success"), report.success_text);
    else
        dialogs.error(root, QStringLiteral("Error"), report.error_prefix + scaled.error);
}

void QELBingoApp::toggle_guest_fullscreen() {
    const bool was_open = guest_window;
    if (!was_open)
        open_guest_screen(); // full screen already where a second screen took it
    QWidget* window = guest_window;
    if (!window)
        return;
    if (was_open && window->isFullScreen()) {
        window->showNormal();
        return;
    }
    if (!window->isFullScreen())
        window->showFullScreen();
    // The host's own choice of screen is the one the Guest Screen goes to next time.
    if (const QScreen* screen = window->screen()) {
        guest_screen_name = screen->name();
        save_show_settings();
    }
}

void QELBingoApp::leave_guest_fullscreen() {
    if (guest_window && guest_window->isFullScreen())
        guest_window->showNormal();
}

bool QELBingoApp::guest_is_fullscreen() const {
    return guest_window && guest_window->isFullScreen();
}
