// The Guest Screen: opening and closing its window, its frames, its background and its full screen.
#include "console/guest_screen.h"
#include "console/main_window_controls.h"
#include "console/night.h"
#include "console/qel_bingo_app.h"
#include "console/players.h"
#include "console/show.h"
#include "console/show_settings_store.h"
#include "console/winner_check.h"
#include "guest_screen/background_scaler.h"
#include "guest_screen/background_store.h"
#include "guest_screen/guest_screen_window.h"
#include "guest_screen/screen_choice.h"
#include "pictures/picture_scaling.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

namespace {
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
// still there, the main window's if it can. It goes back to the TV once that screen is there again.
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

GuestScreen::GuestScreen(QELBingoApp& app) : app_(app) {
    const ResourcePaths& res = app_.resources();
    background_path_ = QFileInfo::exists(res.custom_background_path)
                           ? res.custom_background_path
                           : resource_path(QStringLiteral("tv_background.jpg"));
    has_background_ = QFileInfo::exists(background_path_);
}

GuestScreen::~GuestScreen() {
    if (window_)
        delete window_.data();
}

QWidget* GuestScreen::window() const {
    return window_.data();
}

GuestCanvas* GuestScreen::canvas() const {
    return canvas_.data();
}

void GuestScreen::open() {
    if (window_)
        return;
    auto* window = new GuestScreenWindow(
        app_.root(), [this] { close(); }, [this](int w, int h) { on_resize(w, h); });
    window_ = window;
    canvas_ = window->canvas();
    QObject::connect(window->frame_timer(), &QTimer::timeout, window, [this, window] {
        // A closed window's timer may still fire before the window is deleted; only the open one counts.
        if (window_ == window)
            update_frame();
    });
    window->set_full_screen_actions([this] { toggle_fullscreen(); }, [this] { leave_fullscreen(); });
    watch_screens(window);
    last_w_ = 0;
    last_h_ = 0;
    // With a second screen the guests' screen goes there, full screen; with one it opens as a window.
    const QList<QScreen*> screens = QGuiApplication::screens();
    const QScreen* main_screen = app_.root()->screen();
    const int chosen =
        choose_guest_screen(screen_infos(screens), main_screen ? main_screen->name() : QString(),
                            app_.settings().guest_screen_name());
    QScreen* tv_screen = chosen >= 0 ? screens.at(chosen) : nullptr;
    on_tv_ = tv_screen != nullptr;
    if (tv_screen)
        tv_name_ = tv_screen->name();
    if (has_background_) {
        const QScreen* screen = tv_screen ? tv_screen : app_.root()->screen();
        const QSize screen_size = screen ? screen->geometry().size() : QSize(1920, 1080);
        scale_background(screen_size.width(), screen_size.height());
    }
    // Shown before the first frame so that the frame sees the canvas's real size; the resize that
    // showing reports asks for the window-sized background, which supersedes the screen-sized one.
    if (tv_screen) {
        place_window_on(window, tv_screen);
        window->showFullScreen();
    } else {
        window->show();
    }
    update_frame();
}

void GuestScreen::close() {
    if (!window_)
        return;
    on_tv_ = false;
    GuestScreenWindow* window = window_.data();
    window_ = nullptr;
    canvas_ = nullptr;
    window->frame_timer()->stop();
    window->hide();
    // Called from the window's own close event, so it is deleted once that event is over.
    window->deleteLater();
}

void GuestScreen::on_resize(int w, int h) {
    if (!canvas_)
        return;
    if (w <= 10 || h <= 10)
        return;
    if (last_w_ == w && last_h_ == h)
        return;
    last_w_ = w;
    last_h_ = h;
    if (has_background_)
        scale_background(w, h);
    FrameContent background_only;
    background_only.background_only = true;
    background_only.background = background_image_.value_or(QImage());
    canvas_.data()->set_content(std::move(background_only));
    draw_static_elements();
}

void GuestScreen::update_frame() {
    if (!window_ || !canvas_)
        return;
    GuestCanvas* canvas = canvas_.data();
    FrameContent c;
    c.font_size = app_.settings().guest_font_size();
    c.history = app_.show().history();
    c.scroll_y = scroll_y_;
    c.background = background_image_.value_or(QImage());
    const std::optional<QString>& current_song = app_.show().current_song();
    if (app_.show().song_revealed() && current_song && !current_song->isEmpty())
        c.reveal_text = *current_song;
    if (app_.winner_check().verification_active()) {
        c.grid_visible = true;
        c.card_number = app_.winner_check().verification_cid().value_or(QString());
        c.card_game = app_.winner_check().verification_game();
        c.card_titles = app_.winner_check().verification_songs();
        c.played_titles = app_.show().played_titles();
    }
    if (const auto& draw = app_.night().draw()) {
        c.draw_cards = draw->candidates;
        c.draw_lit = draw->lit();
        c.draw_done = draw->done();
    }
    if (app_.night().tonights_winners_shown())
        c.tonights_winners = app_.night().tonights_winners_lines();
    const Credits credits = rolling_credits(c.history, c.reveal_text);
    canvas->set_content(std::move(c));
    scroll_y_ = next_scroll_y(scroll_y_, credits, app_.settings().guest_font_size(), canvas->size());
    draw_static_elements();
    window_.data()->frame_timer()->start(30);
}

void GuestScreen::draw_static_elements() {
    if (!canvas_)
        return;
    // The logo and the QR code come from fixed files, scaled to their places on this size of screen:
    // once per size, then reused. A picture that cannot be read is not tried again.
    const GuestLayout places = guest_layout(canvas_->size(), true);
    const auto picture_for = [&](bool shipped, const QString& path, QSize side, bool& failed,
                                 std::optional<QImage>& picture) {
        if (!app_.components().image_lib_ok || !shipped || failed || side.isEmpty())
            return;
        if (picture && picture->size() == side)
            return;
        if (auto scaled = read_and_scale_picture(path, side.width(), side.height()))
            picture = *scaled;
        else
            failed = true;
    };
    picture_for(app_.resources().has_logo, app_.resources().logo_path, places.logo.size(), logo_failed_,
                logo_image_);
    picture_for(app_.resources().has_qr, app_.resources().qr_path, places.qr.size(), qr_failed_, qr_image_);
    StaticLayer layer;
    layer.brand_line = app_.build_settings().brand_line;
    layer.game_mode = game_mode_text(app_.winner_check().game_mode());
    if (app_.components().image_lib_ok && app_.resources().has_logo)
        layer.logo = logo_image_.value_or(QImage());
    if (app_.components().image_lib_ok && app_.resources().has_qr)
        layer.qr = qr_image_.value_or(QImage());
    layer.join_line = app_.players().join_line();
    canvas_.data()->set_static_layer(std::move(layer));
}

void GuestScreen::change_background() {
    const auto chosen = app_.dialogs().choose_file(app_.root(), QStringLiteral("Select Custom TV Background"),
                                                   QStringLiteral("Image Files (*.png *.jpg *.jpeg)"));
    if (!chosen || chosen->isEmpty())
        return;
    apply_new_background(*chosen, QStringLiteral("Custom TV background saved and applied!"),
                         QStringLiteral("Failed to save background: "));
}

void GuestScreen::apply_new_background(const QString& source, const QString& success_text,
                                       const QString& error_prefix) {
    const Status copied = copy_background_file(source, app_.resources().custom_background_path);
    if (!copied) {
        app_.dialogs().error(app_.root(), QStringLiteral("Error"), error_prefix + copied.error);
        return;
    }
    background_path_ = app_.resources().custom_background_path;
    has_background_ = true;
    if (!canvas_) {
        app_.dialogs().info(app_.root(), QStringLiteral("Success"), success_text);
        return;
    }
    if (!app_.components().image_lib_ok) {
        app_.dialogs().error(app_.root(), QStringLiteral("Error"),
                             error_prefix + QStringLiteral("the image library is not available"));
        return;
    }
    // The box waits for the scaled picture, which the frames pick up as soon as it arrives.
    background_report_ = BackgroundReport{success_text, error_prefix};
    scale_background(canvas_->width(), canvas_->height());
}

void GuestScreen::scale_background(int w, int h) {
    if (!app_.components().image_lib_ok)
        return;
    if (!background_scaler_)
        background_scaler_ = std::make_shared<BackgroundScaler>();
    background_scaler_->request(background_path_, w, h,
                                [this](Result<QImage> scaled) { on_background_scaled(std::move(scaled)); });
}

void GuestScreen::on_background_scaled(Result<QImage> scaled) {
    if (scaled)
        background_image_ = std::move(*scaled);
    if (!background_report_)
        return; // opening and resizing fail silently and keep the earlier picture
    const BackgroundReport report = *background_report_;
    background_report_.reset();
    if (scaled)
        app_.dialogs().info(app_.root(), QStringLiteral("Success"), report.success_text);
    else
        app_.dialogs().error(app_.root(), QStringLiteral("Error"), report.error_prefix + scaled.error);
}

void GuestScreen::watch_screens(GuestScreenWindow* window) {
    // A TV replugged or changing its mode comes back as a new screen, or as one whose size changed;
    // Qt may still be moving windows about when it says so, so the Guest Screen moves once that is done.
    const auto later = [this, window] { QTimer::singleShot(0, window, [this] { return_to_tv(); }); };
    const auto watch = [window, later](QScreen* screen) {
        QObject::connect(screen, &QScreen::geometryChanged, window, later);
    };
    for (QScreen* screen : QGuiApplication::screens())
        watch(screen);
    QObject::connect(qApp, &QGuiApplication::screenAdded, window, [watch, later](QScreen* added) {
        watch(added);
        later();
    });
    QObject::connect(qApp, &QGuiApplication::screenRemoved, window,
                     [this, window](QScreen* removed) { bring_back_from(window, app_.root(), removed); });
}

void GuestScreen::return_to_tv() {
    QWidget* window = window_;
    if (!window || !on_tv_)
        return;
    const QList<QScreen*> screens = QGuiApplication::screens();
    const QScreen* main_screen = app_.root()->screen();
    const int back = tv_screen_to_return_to(screen_infos(screens), tv_name_,
                                            main_screen ? main_screen->name() : QString());
    if (back < 0)
        return;
    QScreen* tv = screens.at(back);
    if (window->screen() == tv && window->isFullScreen() && window->geometry() == tv->geometry())
        return;
    go_full_screen_on(window, tv);
}

void GuestScreen::go_full_screen_on(QWidget* window, QScreen* screen) {
    if (window->isFullScreen())
        window->showNormal();
    // A window the host placed on that screen keeps its place for when it leaves full screen again.
    if (screen && (window->screen() != screen || !screen->geometry().intersects(window->frameGeometry())))
        place_window_on(window, screen);
    window->showFullScreen();
}

void GuestScreen::toggle_fullscreen() {
    const bool was_open = window_;
    if (!was_open)
        open(); // full screen already where a second screen took it
    QWidget* window = window_;
    if (!window)
        return;
    if (was_open && window->isFullScreen()) {
        leave_fullscreen();
        return;
    }
    // Never over the console while the TV, or any other screen, is there to take it.
    const QList<QScreen*> screens = QGuiApplication::screens();
    const QScreen* main_screen = app_.root()->screen();
    const QString main_name = main_screen ? main_screen->name() : QString();
    const int target =
        full_screen_target(screen_infos(screens), window->screen() ? window->screen()->name() : QString(),
                           main_name, app_.settings().guest_screen_name());
    QScreen* screen = target >= 0 ? screens.at(target) : window->screen();
    if (!window->isFullScreen() || window->screen() != screen)
        go_full_screen_on(window, screen);
    // The host's own choice of screen is the one the Guest Screen goes to next time, and the one it goes
    // back to after the TV was replugged; the console's own screen is neither.
    if (screen && screen->name() != main_name) {
        on_tv_ = true;
        tv_name_ = screen->name();
        app_.settings().set_guest_screen_name(screen->name());
        app_.settings().save();
    }
}

void GuestScreen::leave_fullscreen() {
    if (!window_ || !window_->isFullScreen())
        return;
    // Made a window on the TV, the host arranges it there: a replugged TV takes it back no more. Made a
    // window on the console's screen, where the TV's absence put it, it still goes back to the TV.
    if (window_->screen() && window_->screen()->name() == tv_name_)
        on_tv_ = false;
    window_->showNormal();
}

bool GuestScreen::is_fullscreen() const {
    return window_ && window_->isFullScreen();
}
