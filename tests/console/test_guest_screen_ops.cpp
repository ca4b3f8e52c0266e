// The Guest Screen through the application object: opening, closing, resizing, the frame loop and the
// background change, with real picture files and scripted boxes.
#include "base/palette.h"
#include "console/guest_screen.h"
#include "guest_screen/background_scaler.h"
#include "guest_screen/guest_screen_window.h"
#include "tests/support/app_fixture.h"
#include "tests/support/fixtures.h"
#include "tests/support/picture_files.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPainter>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {
const QColor SHIPPED(200, 40, 40); // the shipped background in these tests
const QColor CUSTOM(30, 160, 60);  // the host's own picture

// The shipped background sits in the current folder, where resources are found when not installed.
void ship_background() {
    write_solid_picture(QDir::current().filePath(QStringLiteral("tv_background.jpg")), 320, 240, SHIPPED,
                        "JPEG");
}

int open_guest_windows() {
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->windowTitle() == QStringLiteral("Guest Screen") && w->isVisible())
            ++n;
    return n;
}

int running_frame_timers() {
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* g = dynamic_cast<GuestScreenWindow*>(w))
            n += g->frame_timer()->isActive() ? 1 : 0;
    return n;
}

GuestCanvas* canvas_of(QELBingoApp& app) {
    return static_cast<GuestCanvas*>(app.guest_screen().canvas());
}

// What the screen shows once the frame of the newest state has come back from the frame worker.
QImage screen_image(QELBingoApp& app) {
    EXPECT_TRUE(wait_until([&] { return !canvas_of(app)->frame_pending(); }));
    return app.guest_screen().canvas()->grab().toImage();
}

bool background_settled(QELBingoApp& app) {
    return !app.guest_screen().background_scaler() || !app.guest_screen().background_scaler()->busy();
}

// What the renderer by itself draws for the canvas's newest content and static layer at its size.
QImage renderer_picture(GuestCanvas* canvas) {
    QImage img(canvas->size(), canvas->shown_frame().format());
    img.fill(Qt::magenta);
    FrameCache cache;
    QPainter p(&img);
    draw_frame(p, canvas->size(), canvas->content(), canvas->static_layer(), cache);
    return img;
}

// A show in progress: titles played, the current one revealed and a card on the winner-check grid.
void play_a_few_songs(QELBingoApp& app) {
    QStringList history;
    for (int i = 1; i <= 12; ++i)
        history.prepend(QStringLiteral("#%1: Song Title Number %1").arg(i));
    app.show().set_played_for_test(history, {QStringLiteral("Song Title Number 3")});
    app.show().set_current_song_for_test(QStringLiteral("Song Title Number 12"), true);
    QStringList card;
    for (int i = 0; i < 25; ++i)
        card << QStringLiteral("Song Title Number %1").arg(i + 1);
    app.winner_check().show_card_for_test(QStringLiteral("7"), card);
}

// Runs the event loop until the window's newest frame has gone to the frame worker.
void until_a_frame_is_drawn(QELBingoApp& app) {
    EXPECT_TRUE(wait_until([&] { return canvas_of(app)->frame_pending(); }));
}

int pink_pixels(const QImage& img, QRect area) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += near_colour(img.pixel(x, y), QColor(QEL_PINK), 40) ? 1 : 0;
    return n;
}
} // namespace

TEST(GuestScreen, OpensOnceAsAnOwnedBlackWindowAndShowsTheScaledBackground) {
    ship_background();
    AppHarness app;
    ASSERT_TRUE(app->guest_screen().has_background());
    app->guest_screen().open();
    QWidget* first = app->guest_screen().window();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->windowTitle(), QStringLiteral("Guest Screen"));
    EXPECT_EQ(first->size(), QSize(800, 600));
    EXPECT_EQ(first->parentWidget(), app.root.get());
    app->guest_screen().open();
    EXPECT_EQ(app->guest_screen().window(), first);
    EXPECT_EQ(open_guest_windows(), 1);
    EXPECT_EQ(running_frame_timers(), 1);

    ASSERT_TRUE(wait_until(
        [&] { return background_settled(*app) && app->guest_screen().background_image().has_value(); }));
    EXPECT_EQ(app->guest_screen().background_image()->size(), app->guest_screen().canvas()->size());
    pump_events(80);
    const QImage img = screen_image(*app);
    EXPECT_TRUE(near_colour(img.pixel(400, 250), SHIPPED, 6));
    EXPECT_TRUE(app.dialogs->shown.empty());
}

TEST(GuestScreen, ResizeReportsOfTenPixelsOrTheSameSizeDoNothing) {
    ship_background();
    AppHarness app;
    app->guest_screen().open();
    ASSERT_TRUE(wait_until([&] { return background_settled(*app); }));
    const int w = *app->guest_screen().last_w(), h = *app->guest_screen().last_h();
    EXPECT_EQ(QSize(w, h), app->guest_screen().canvas()->size());
    const auto requests = app->guest_screen().background_scaler()->requests_made();
    for (QSize s : {QSize(10, 400), QSize(400, 10), QSize(5, 5), QSize(w, h)}) {
        app->guest_screen().on_resize(s.width(), s.height());
        EXPECT_EQ(app->guest_screen().background_scaler()->requests_made(), requests)
            << s.width() << "x" << s.height();
        EXPECT_EQ(*app->guest_screen().last_w(), w);
        EXPECT_EQ(*app->guest_screen().last_h(), h);
    }
    // A real resize of the window is handled once and rescales to the new size.
    app->guest_screen().window()->resize(640, 480);
    pump_events(50);
    EXPECT_EQ(app->guest_screen().background_scaler()->requests_made(), requests + 1);
    EXPECT_EQ(*app->guest_screen().last_w(), 640);
    EXPECT_EQ(*app->guest_screen().last_h(), 480);
    ASSERT_TRUE(wait_until([&] { return background_settled(*app); }));
    EXPECT_EQ(app->guest_screen().background_image()->size(), QSize(640, 480));
    app->guest_screen().on_resize(640, 480);
    EXPECT_EQ(app->guest_screen().background_scaler()->requests_made(), requests + 1);
}

TEST(GuestScreen, ClosingKeepsScrollYAndAReopeningRunsExactlyOneFrameLoop) {
    AppHarness app;
    // A song played, so that there are credits to roll.
    app->show().set_played_for_test({QStringLiteral("#1: First Song")}, {});
    app->guest_screen().open();
    EXPECT_TRUE(wait_until([&] { return app->guest_screen().scroll_y() <= 590; }));
    app->guest_screen().window()->close();
    EXPECT_EQ(app->guest_screen().window(), nullptr);
    EXPECT_EQ(app->guest_screen().canvas(), nullptr);
    const int kept = app->guest_screen().scroll_y();
    pump_events(150);
    EXPECT_EQ(app->guest_screen().scroll_y(), kept);
    app->guest_screen().close(); // closed already: nothing happens

    // Reopen at once, while the closed window may still be waiting for its deletion.
    app->guest_screen().open();
    EXPECT_EQ(app->guest_screen().scroll_y(), kept - 2); // the first frame continues where the scroll stopped
    EXPECT_EQ(running_frame_timers(), 1);
    const int start = app->guest_screen().scroll_y();
    QElapsedTimer clock;
    clock.start();
    pump_events(300);
    const qint64 elapsed = clock.elapsed();
    const int moved = start - app->guest_screen().scroll_y();
    EXPECT_GT(moved, 0);
    // One loop: one frame per 30 ms at most, 2 px each.
    EXPECT_LE(moved, 2 * (elapsed / 30 + 1));
    EXPECT_EQ(running_frame_timers(), 1);
    EXPECT_EQ(open_guest_windows(), 1);
}

TEST(GuestScreen, FramesShowTheRevealAndTheGridFromTheApplicationState) {
    AppHarness app;
    app->guest_screen().open();
    app->guest_screen().window()->resize(1280, 800);
    pump_events(50);
    app->show().set_played_for_test({QStringLiteral("#1: First Song")}, {});
    app->show().set_current_song_for_test(QStringLiteral("First Song"), true);
    app->guest_screen().update_frame();
    QImage img = screen_image(*app);
    EXPECT_GT(pink_pixels(img, QRect(340, 300, 600, 200)), 300) << "no reveal box";

    app->show().set_current_song_for_test(QStringLiteral("First Song"), false);
    QStringList card;
    for (int i = 0; i < 25; ++i)
        card << QStringLiteral("S%1").arg(i);
    app->winner_check().show_card_for_test(QStringLiteral("12"), card);
    app->show().set_played_for_test(app->show().history(), {QStringLiteral("S0")});
    app->guest_screen().update_frame();
    img = screen_image(*app);
    const GuestLayout layout = guest_layout(app->guest_screen().canvas()->size(), app->resources().has_qr);
    const QPointF o = layout.grid_origin;
    EXPECT_TRUE(near_colour(img.pixel((o + QPointF(4, 4)).toPoint()), QColor("#15803d"), 2));
    EXPECT_TRUE(near_colour(img.pixel((o + QPointF(160 * layout.grid_scale + 4, 4)).toPoint()),
                            QColor("#1e293b"), 2));
    EXPECT_EQ(pink_pixels(img, QRect(340, 330, 600, 140)), 0) << "reveal box still drawn";
}

TEST(GuestScreen, ModeTextChangesAtOnceWhenTheStaticLayerIsRedrawn) {
    AppHarness app;
    app->guest_screen().open();
    pump_events(50);
    const int w = app->guest_screen().canvas()->width();
    const QRect mode_area(w - 430, 78, 400, 38);
    const int single = pink_pixels(screen_image(*app), mode_area);
    EXPECT_GT(single, 100);
    app->winner_check().set_game_mode(GameMode::Blackout); // redraws the static layer, between two frames
    const int blackout = pink_pixels(screen_image(*app), mode_area);
    EXPECT_GT(blackout, single + 50);
    // The brand line from the build settings is on the screen in white.
    const QImage img = screen_image(*app);
    int white = 0;
    for (int x = w - 430; x < w - 30; ++x)
        white += near_colour(img.pixel(x, 58), Qt::white, 30) ? 1 : 0;
    EXPECT_GT(white, 5);
}

TEST(GuestScreen, StaticLayerDoesNothingWhileClosedAndLogoAndQrAreScaledOnce) {
    write_solid_picture(QDir::current().filePath(QStringLiteral("logo.png")), 300, 300, QColor(0, 0, 250),
                        "PNG");
    write_solid_picture(QDir::current().filePath(QStringLiteral("qrcode.png")), 33, 33, QColor(250, 250, 0),
                        "PNG");
    AppHarness app;
    app->guest_screen().draw_static_elements();
    EXPECT_FALSE(app->guest_screen().logo_image().has_value());
    app->guest_screen().open();
    pump_events(50);
    ASSERT_TRUE(app->guest_screen().logo_image().has_value());
    ASSERT_TRUE(app->guest_screen().qr_image().has_value());
    EXPECT_EQ(app->guest_screen().logo_image()->size(), QSize(100, 100));
    EXPECT_EQ(app->guest_screen().qr_image()->size(), QSize(150, 150));
    const QImage img = screen_image(*app);
    const QSize s = app->guest_screen().canvas()->size();
    EXPECT_TRUE(near_colour(img.pixel(70, 70), QColor(0, 0, 250), 2));
    EXPECT_TRUE(near_colour(img.pixel(s.width() - 95, s.height() - 95), QColor(250, 250, 0), 2));
    // Deleting the file later changes nothing: the scaled pictures are kept.
    QFile::remove(QDir::current().filePath(QStringLiteral("logo.png")));
    app->guest_screen().draw_static_elements();
    EXPECT_TRUE(near_colour(screen_image(*app).pixel(70, 70), QColor(0, 0, 250), 2));
}

TEST(GuestScreen, BackgroundChangeCopiesBytesAndReportsWithTheScreenClosed) {
    AppHarness app;
    const QString chosen = QDir(home_path()).filePath(QStringLiteral("My Pictures/party.png"));
    write_solid_picture(chosen, 64, 48, CUSTOM, "PNG");
    app.dialogs->answer(chosen);
    app->guest_screen().change_background();
    ASSERT_EQ(app.dialogs->shown.size(), 2u);
    EXPECT_TRUE(app.dialogs->saw(QStringLiteral("file"), QStringLiteral("Select Custom TV Background"),
                                 QStringLiteral("Image Files (*.png *.jpg *.jpeg)")));
    EXPECT_TRUE(app.dialogs->saw(QStringLiteral("info"), QStringLiteral("Success"),
                                 QStringLiteral("Custom TV background saved and applied!")));
    EXPECT_EQ(app->resources().custom_background_path,
              QDir(app.paths.data_folder).filePath(QStringLiteral("custom_tv_bg.jpg")));
    EXPECT_EQ(read_file(app->resources().custom_background_path),
              read_file(chosen)); // PNG bytes under the .jpg name
    EXPECT_EQ(app->guest_screen().background_path(), app->resources().custom_background_path);
    EXPECT_TRUE(app->guest_screen().has_background());

    // The next opening shows the PNG, recognised by its content.
    app->guest_screen().open();
    ASSERT_TRUE(wait_until(
        [&] { return background_settled(*app) && app->guest_screen().background_image().has_value(); }));
    pump_events(80);
    EXPECT_TRUE(near_colour(screen_image(*app).pixel(400, 250), CUSTOM, 2));
}

TEST(GuestScreen, BackgroundChangeWhileOpenReportsSuccessOnlyOnceThePictureIsThere) {
    ship_background();
    AppHarness app;
    app->guest_screen().open();
    ASSERT_TRUE(wait_until([&] { return background_settled(*app); }));
    const QString chosen = QDir(home_path()).filePath(QStringLiteral("big.jpg"));
    write_file(chosen, patterned_jpeg(2400, 1600));
    app.dialogs->answer(chosen);
    app->guest_screen().change_background();
    EXPECT_FALSE(app.dialogs->saw(QStringLiteral("info"), QStringLiteral("Success"),
                                  QStringLiteral("Custom TV background saved and applied!")));
    ASSERT_TRUE(wait_until([&] { return app.dialogs->shown.size() == 2; }, 20000));
    EXPECT_TRUE(app.dialogs->saw(QStringLiteral("info"), QStringLiteral("Success"),
                                 QStringLiteral("Custom TV background saved and applied!")));
    EXPECT_EQ(app->guest_screen().background_image()->size(), app->guest_screen().canvas()->size());
    EXPECT_FALSE(near_colour(app->guest_screen().background_image()->pixel(400, 300), SHIPPED, 20));
}

TEST(GuestScreen, BackgroundChangeFailuresGiveTheErrorBoxAndKeepWhatWasDone) {
    ship_background();
    AppHarness app;
    const QString stored = app->resources().custom_background_path;

    // Cancelled chooser: nothing else.
    app->guest_screen().change_background();
    EXPECT_EQ(app.dialogs->shown.size(), 1u);
    EXPECT_FALSE(QFileInfo::exists(stored));

    // A missing file: the copy fails, nothing changes.
    app.dialogs->answer(QDir(home_path()).filePath(QStringLiteral("gone.png")));
    app->guest_screen().change_background();
    ASSERT_EQ(app.dialogs->last()->kind, QStringLiteral("error"));
    EXPECT_EQ(app.dialogs->last()->title, QStringLiteral("Error"));
    EXPECT_TRUE(app.dialogs->last()->text.startsWith(QStringLiteral("Failed to save background: ")));
    EXPECT_NE(app->guest_screen().background_path(), stored);

    // A truncated picture while the screen is open: stored and in use, the scaling fails, the box says so,
    // and the earlier picture stays on the screen.
    app->guest_screen().open();
    ASSERT_TRUE(wait_until(
        [&] { return background_settled(*app) && app->guest_screen().background_image().has_value(); }));
    const QImage before = *app->guest_screen().background_image();
    const QString broken = QDir(home_path()).filePath(QStringLiteral("broken.jpg"));
    const QByteArray jpeg = patterned_jpeg(800, 600);
    write_file(broken, jpeg.left(jpeg.size() / 2));
    app.dialogs->answer(broken);
    app->guest_screen().change_background();
    ASSERT_TRUE(wait_until([&] { return app.dialogs->last()->kind == QStringLiteral("error"); }, 10000));
    EXPECT_TRUE(app.dialogs->last()->text.startsWith(QStringLiteral("Failed to save background: ")));
    EXPECT_GT(app.dialogs->last()->text.size(), QStringLiteral("Failed to save background: ").size());
    EXPECT_EQ(read_file(stored), read_file(broken));
    EXPECT_EQ(app->guest_screen().background_path(), stored);
    EXPECT_EQ(*app->guest_screen().background_image(), before);

    // The stored file itself: refused, and left intact.
    const QByteArray kept = read_file(stored);
    const auto shown = app.dialogs->shown.size();
    app.dialogs->answer(stored);
    app->guest_screen().change_background();
    ASSERT_EQ(app.dialogs->shown.size(), shown + 2);
    EXPECT_EQ(app.dialogs->last()->kind, QStringLiteral("error"));
    EXPECT_EQ(read_file(stored), kept);
}

TEST(GuestScreen, ResizedWhileFramesAreDrawnShowsTheNewestSizeExactlyAsTheRendererDrawsIt) {
    AppHarness app;
    play_a_few_songs(*app);
    app->guest_screen().open();
    pump_events(50);
    // Each resize lands while the frame for the size before is on the worker.
    for (const QSize size : {QSize(1920, 1080), QSize(3840, 2160), QSize(640, 480), QSize(1280, 720)}) {
        app->guest_screen().window()->resize(size);
        app->guest_screen().update_frame();
        until_a_frame_is_drawn(*app);
    }
    GuestCanvas* canvas = canvas_of(*app);
    ASSERT_TRUE(wait_until([&] { return !canvas->frame_pending(); }, 20000));
    EXPECT_EQ(canvas->size(), QSize(1280, 720));
    const QImage shown = canvas->shown_frame();
    ASSERT_EQ(shown.size(), QSize(1280, 720));
    EXPECT_TRUE(same_frame(shown, renderer_picture(canvas)));
    // And the window shows that frame, every pixel.
    const QImage on_screen = canvas->grab().toImage().convertToFormat(shown.format());
    EXPECT_TRUE(on_screen == shown);

    // Frames after the resize go on as before: the next one is the renderer's picture of the next state.
    app->show().set_current_song_for_test(app->show().current_song(), false);
    app->guest_screen().update_frame();
    ASSERT_TRUE(wait_until([&] { return !canvas->frame_pending(); }, 20000));
    EXPECT_TRUE(canvas->content().reveal_text.isEmpty());
    EXPECT_TRUE(same_frame(canvas->shown_frame(), renderer_picture(canvas)));
}

TEST(GuestScreen, ClosingTheWindowOrEndingTheProgramWhileAFrameIsDrawnIsSafe) {
    {
        AppHarness app;
        play_a_few_songs(*app);
        app->guest_screen().open();
        app->guest_screen().window()->resize(3840, 2160);
        until_a_frame_is_drawn(*app);
        app->guest_screen().window()->close();
        EXPECT_EQ(app->guest_screen().canvas(), nullptr);
        pump_events(100);

        // Open again: one frame loop, drawing at the new window's size.
        app->guest_screen().open();
        GuestCanvas* canvas = canvas_of(*app);
        ASSERT_TRUE(wait_until([&] { return !canvas->frame_pending() && !canvas->shown_frame().isNull(); }));
        EXPECT_EQ(canvas->shown_frame().size(), canvas->size());
        EXPECT_EQ(running_frame_timers(), 1);

        app->guest_screen().window()->resize(3840, 2160);
        until_a_frame_is_drawn(*app);
    } // the main window, the Guest Screen and the application object go with a TV frame on the worker
    pump_events(50);
}

// The credits in the running window, frame after frame: nothing over the background before the first
// song nor while it is revealed (its title only in the box), and after 40 songs a short list with the
// background all around it.
TEST(GuestScreen, CreditsLeaveTheBackgroundAloneUntilASongIsOverAndStayAShortList) {
    ship_background();
    AppHarness app;
    app->guest_screen().open();
    ASSERT_TRUE(wait_until(
        [&] { return background_settled(*app) && app->guest_screen().background_image().has_value(); }));
    const QSize size = app->guest_screen().canvas()->size();
    const int w = size.width(), h = size.height();
    const int header = guest_layout(size, app->resources().has_qr).header_bottom;
    const auto covered = [&](const QImage& img, int top, int bottom) {
        int n = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = 0; x < w; ++x)
                n += near_colour(img.pixel(x, y), SHIPPED, 6) ? 0 : 1;
        return n;
    };
    // Ten looks over about a second and a half of frames.
    const auto over_a_while = [&](const std::function<void(const QImage&)>& look) {
        for (int i = 0; i < 10; ++i) {
            pump_events(150);
            look(screen_image(*app));
        }
    };
    const int bottom = app->resources().has_qr ? h - 180 : h;
    over_a_while(
        [&](const QImage& img) { EXPECT_EQ(covered(img, header, bottom), 0) << "before the first song"; });

    // The first song revealed: its box in the middle, nothing above or below it.
    app->show().set_played_for_test({QStringLiteral("#1: Hey")}, {});
    app->show().set_current_song_for_test(QStringLiteral("Hey"), true);
    over_a_while([&](const QImage& img) {
        EXPECT_GT(pink_pixels(img, QRect(w / 2 - 150, h / 2 - 60, 300, 120)), 300);
        EXPECT_EQ(covered(img, header, h / 2 - 105), 0) << "above the box";
        EXPECT_EQ(covered(img, h / 2 + 105, bottom), 0) << "below the box";
    });

    // Forty songs in, none revealed: at most five credits, the background beside and between them.
    QStringList history;
    for (int i = 1; i <= 40; ++i)
        history.prepend(QStringLiteral("#%1: Song %1").arg(i));
    app->show().set_played_for_test(history, {});
    app->show().set_current_song_for_test(QStringLiteral("Song 40"), false);
    EXPECT_EQ(rolling_credits(history, {}).titles.size(), CREDITS_SHOWN);
    over_a_while([&](const QImage& img) {
        EXPECT_LT(covered(img, header, h), (h - header) * w / 2);
        for (int x : {0, w - 1})
            for (int y = header; y < bottom; ++y)
                ASSERT_TRUE(near_colour(img.pixel(x, y), SHIPPED, 6)) << x << "," << y;
    });
}
