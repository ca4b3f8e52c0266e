// The Guest Screen's operations of the application object. UI thread only.
#include "app/qel_bingo_app.h"
#include "guest_screen/background_scaler.h"
#include "guest_screen/background_store.h"
#include "guest_screen/guest_screen_window.h"
#include "guest_screen/picture_scaling.h"
#include "guest_screen/screen_choice.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

namespace {
GuestScreenWindow* guest_window(const QPointer<QWidget>& w) {
    return static_cast<GuestScreenWindow*>(w.data());
}
TvCanvas* canvas_of(const QPointer<QWidget>& c) {
    return static_cast<TvCanvas*>(c.data());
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

void QELBingoApp::open_second_screen() {
    if (second_window)
        return;
    auto* window = new GuestScreenWindow(
        root, [this] { close_second_screen(); }, [this](int w, int h) { on_tv_resize(w, h); });
    second_window = window;
    tv_canvas = window->canvas();
    QObject::connect(window->frame_timer(), &QTimer::timeout, window, [this, window] {
        // A closed window's timer may still fire before the window is deleted; only the open one counts.
        if (second_window == window)
            update_tv_frame();
    });
    window->set_full_screen_actions([this] { toggle_tv_fullscreen(); }, [this] { leave_tv_fullscreen(); });
    QObject::connect(qApp, &QGuiApplication::screenRemoved, window,
                     [this, window](QScreen* removed) { bring_back_from(window, root, removed); });
    last_w = 0;
    last_h = 0;
    // With a second screen the guests' screen goes there, full screen; with one it opens as a window.
    const QList<QScreen*> screens = QGuiApplication::screens();
    const QScreen* main_screen = root->screen();
    const int chosen = choose_tv_screen(screen_infos(screens), main_screen ? main_screen->name() : QString(),
                                        tv_screen_name);
    QScreen* tv_screen = chosen >= 0 ? screens.at(chosen) : nullptr;
    if (has_tv_bg) {
        const QScreen* screen = tv_screen ? tv_screen : root->screen();
        const QSize screen_size = screen ? screen->geometry().size() : QSize(1920, 1080);
        scale_tv_background(screen_size.width(), screen_size.height());
    }
    // Shown before the first frame so that the frame sees the canvas's real size; the resize that
    // showing reports asks for the window-sized background, which supersedes the screen-sized one.
    if (tv_screen) {
        place_window_on(window, tv_screen);
        window->showFullScreen();
    } else {
        window->show();
    }
    update_tv_frame();
}

void QELBingoApp::close_second_screen() {
    if (!second_window)
        return;
    GuestScreenWindow* window = guest_window(second_window);
    second_window = nullptr;
    tv_canvas = nullptr;
    window->frame_timer()->stop();
    window->hide();
    // Called from the window's own close event, so it is deleted once that event is over.
    window->deleteLater();
}

void QELBingoApp::on_tv_resize(int w, int h) {
    if (!tv_canvas)
        return;
    if (w <= 10 || h <= 10)
        return;
    if (last_w == w && last_h == h)
        return;
    last_w = w;
    last_h = h;
    if (has_tv_bg)
        scale_tv_background(w, h);
    FrameContent background_only;
    background_only.background_only = true;
    background_only.background = tv_bg_image_ref.value_or(QImage());
    canvas_of(tv_canvas)->set_content(std::move(background_only));
    draw_tv_static_elements();
}

void QELBingoApp::update_tv_frame() {
    if (!second_window || !tv_canvas)
        return;
    TvCanvas* canvas = canvas_of(tv_canvas);
    FrameContent c;
    c.font_size = tv_font_size();
    c.history = played_history;
    c.scroll_y = scroll_y;
    c.background = tv_bg_image_ref.value_or(QImage());
    if (song_revealed && current_song && !current_song->isEmpty())
        c.reveal_text = *current_song;
    if (verification_active) {
        c.grid_visible = true;
        c.card_number = verification_cid.value_or(QString());
        c.card_titles = verification_songs;
        c.played_titles = played_song_titles;
    }
    const int entries = int(c.history.size());
    canvas->set_content(std::move(c));
    scroll_y = next_scroll_y(scroll_y, entries, tv_font_size(), canvas->height());
    draw_tv_static_elements();
    guest_window(second_window)->frame_timer()->start(30);
}

void QELBingoApp::draw_tv_static_elements() {
    if (!tv_canvas)
        return;
    // The logo and the QR code come from fixed files at fixed sizes: scaled once, then reused.
    if (components.IMAGE_LIB_OK && has_logo && !tv_logo_tried) {
        tv_logo_tried = true;
        if (auto logo = read_and_scale_picture(logo_path, 100, 100))
            tv_logo_img = *logo;
    }
    if (components.IMAGE_LIB_OK && has_qr && !tv_qr_tried) {
        tv_qr_tried = true;
        if (auto qr = read_and_scale_picture(qr_path, 150, 150))
            tv_qr_img = *qr;
    }
    StaticLayer layer;
    layer.brand_line = settings.BRAND_LINE;
    layer.game_mode = current_game_mode;
    if (components.IMAGE_LIB_OK && has_logo)
        layer.logo = tv_logo_img.value_or(QImage());
    if (components.IMAGE_LIB_OK && has_qr)
        layer.qr = tv_qr_img.value_or(QImage());
    canvas_of(tv_canvas)->set_static_layer(std::move(layer));
}

void QELBingoApp::change_tv_background() {
    const auto chosen = dialogs.choose_file(root, QStringLiteral("Select Custom TV Background"),
                                            QStringLiteral("Image Files (*.png *.jpg *.jpeg)"));
    if (!chosen || chosen->isEmpty())
        return;
    apply_new_tv_background(*chosen, QStringLiteral("Custom TV background saved and applied!"),
                            QStringLiteral("Failed to save background: "));
}

void QELBingoApp::apply_new_tv_background(const QString& source, const QString& success_text,
                                          const QString& error_prefix) {
    const Status copied = copy_background_file(source, custom_tv_bg);
    if (!copied) {
        dialogs.error(root, QStringLiteral("Error"), error_prefix + copied.error);
        return;
    }
    tv_bg_path = custom_tv_bg;
    has_tv_bg = true;
    if (!tv_canvas) {
        dialogs.info(root, QStringLiteral("Success"), success_text);
        return;
    }
    if (!components.IMAGE_LIB_OK) {
        dialogs.error(root, QStringLiteral("Error"),
                      error_prefix + QStringLiteral("the image library is not available"));
        return;
    }
    // The box waits for the scaled picture, which the frames pick up as soon as it arrives.
    tv_bg_report = TvBackgroundReport{success_text, error_prefix};
    scale_tv_background(tv_canvas->width(), tv_canvas->height());
}

void QELBingoApp::scale_tv_background(int w, int h) {
    if (!components.IMAGE_LIB_OK)
        return;
    if (!tv_bg_scaler)
        tv_bg_scaler = std::make_shared<BackgroundScaler>();
    tv_bg_scaler->request(tv_bg_path, w, h,
                          [this](Result<QImage> scaled) { on_tv_background_scaled(std::move(scaled)); });
}

void QELBingoApp::on_tv_background_scaled(Result<QImage> scaled) {
    if (scaled)
        tv_bg_image_ref = std::move(*scaled);
    if (!tv_bg_report)
        return; // opening and resizing fail silently and keep the earlier picture
    const TvBackgroundReport report = *tv_bg_report;
    tv_bg_report.reset();
    if (scaled)
        dialogs.info(root, QStringLiteral("Success"), report.success_text);
    else
        dialogs.error(root, QStringLiteral("Error"), report.error_prefix + scaled.error);
}

void QELBingoApp::toggle_tv_fullscreen() {
    const bool was_open = second_window;
    if (!was_open)
        open_second_screen(); // full screen already where a second screen took it
    QWidget* window = second_window;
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
        tv_screen_name = screen->name();
        save_show_settings();
    }
}

void QELBingoApp::leave_tv_fullscreen() {
    if (second_window && second_window->isFullScreen())
        second_window->showNormal();
}

bool QELBingoApp::tv_is_fullscreen() const {
    return second_window && second_window->isFullScreen();
}
