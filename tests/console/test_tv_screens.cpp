// The Guest Screen with more than one screen: Qt's offscreen platform runs with the two screens of
// two_screens.json (a laptop and a larger venue TV to its right). Screens are plugged and unplugged
// through the platform's own configuration hook, as a monitor cable would.
#include "console/guest_screen.h"
#include "console/show.h"
#include "console/show_settings_store.h"
#include "guest_screen/guest_screen_window.h"
#include "tests/support/app_fixture.h"
#include "tests/support/picture_files.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QWindow>
#include <functional>
#include <gtest/gtest.h>
#include <qpa/qplatformnativeinterface.h>
#include <qpa/qwindowsysteminterface.h>

namespace {
const QString LAPTOP = QStringLiteral("laptop");
const QString TV = QStringLiteral("venue-tv");

// The offscreen platform's screen configuration: {"screens": [{"name", "x", "y", "width", "height", ...}]}.
// Qt's own screen tests drive it the same way; applying one adds, removes and updates QScreens.
QJsonObject screen_configuration() {
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    using Get = QJsonObject (*)(QPlatformNativeInterface*);
    auto get = reinterpret_cast<Get>(native->nativeResourceForIntegration("configuration"));
    return get ? get(native) : QJsonObject();
}

void apply_screen_configuration(const QJsonObject& configuration) {
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    using Set = void (*)(const QJsonObject&, QPlatformNativeInterface*);
    auto set = reinterpret_cast<Set>(native->nativeResourceForIntegration("setConfiguration"));
    ASSERT_NE(set, nullptr);
    set(configuration, native);
    pump_events(20);
}

QJsonObject screen_entry(const QString& name, QRect geometry) {
    return {{"name", name},
            {"x", geometry.x()},
            {"y", geometry.y()},
            {"width", geometry.width()},
            {"height", geometry.height()},
            {"logicalDpi", 96},
            {"logicalBaseDpi", 96},
            {"dpr", 1}};
}

void set_screens(const std::vector<std::pair<QString, QRect>>& screens) {
    QJsonArray list;
    for (const auto& [name, geometry] : screens)
        list.append(screen_entry(name, geometry));
    QJsonObject configuration = screen_configuration();
    configuration[QStringLiteral("screens")] = list;
    apply_screen_configuration(configuration);
}

const QRect LAPTOP_AREA(0, 0, 1280, 800);
const QRect TV_AREA(1280, 0, 1920, 1080);

QScreen* screen_named(const QString& name) {
    for (QScreen* s : QGuiApplication::screens())
        if (s->name() == name)
            return s;
    return nullptr;
}

// Input as the platform delivers it, to the top-level QWindow, handled before each call returns.
using Sync = QWindowSystemInterface::SynchronousDelivery;

ulong next_timestamp() {
    static ulong t = 100000;
    return t += 5000; // far apart: two separate double clicks never make a triple one
}

void key_event(QWindow* w, QEvent::Type type, Qt::Key key, bool auto_repeat = false) {
    QWindowSystemInterface::handleKeyEvent<Sync>(w, next_timestamp(), type, key, Qt::NoModifier, QString(),
                                                 auto_repeat);
}

void key_click(QWindow* w, Qt::Key key) {
    key_event(w, QEvent::KeyPress, key);
    key_event(w, QEvent::KeyRelease, key);
}

void mouse_move(QWindow* w, QPoint at) {
    QWindowSystemInterface::handleMouseEvent<Sync>(w, next_timestamp(), at, w->mapToGlobal(at), Qt::NoButton,
                                                   Qt::NoButton, QEvent::MouseMove);
}

void double_click(QWindow* w, QPoint at) {
    const ulong t = next_timestamp();
    const QPoint global = w->mapToGlobal(at);
    for (ulong i = 0; i < 2; ++i) {
        QWindowSystemInterface::handleMouseEvent<Sync>(w, t + 40 * i, at, global, Qt::LeftButton,
                                                       Qt::LeftButton, QEvent::MouseButtonPress);
        QWindowSystemInterface::handleMouseEvent<Sync>(w, t + 40 * i + 20, at, global, Qt::NoButton,
                                                       Qt::LeftButton, QEvent::MouseButtonRelease);
    }
}

QWindow* handle(QELBingoApp& app) {
    return app.guest_screen().window() ? app.guest_screen().window()->windowHandle() : nullptr;
}

bool pointer_hidden(QELBingoApp& app) {
    return handle(app) && handle(app)->cursor().shape() == Qt::BlankCursor;
}

class GuestScreenDisplays : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(screen_configuration().isEmpty())
            << "needs QT_QPA_PLATFORM=offscreen:configfile=two_screens.json";
        set_screens({{LAPTOP, LAPTOP_AREA}, {TV, TV_AREA}});
        ASSERT_EQ(QGuiApplication::screens().size(), 2);
    }
    void TearDown() override { set_screens({{LAPTOP, LAPTOP_AREA}, {TV, TV_AREA}}); }
};
} // namespace

TEST_F(GuestScreenDisplays, OpensFullScreenOnTheScreenOtherThanTheMainWindowsAndDrawsAtItsSize) {
    AppHarness app;
    app->guest_screen().open();
    QWidget* window = app->guest_screen().window();
    ASSERT_NE(window, nullptr);
    pump_events(50);
    EXPECT_EQ(window->screen()->name(), TV);
    EXPECT_TRUE(window->isFullScreen());
    EXPECT_TRUE(app->guest_screen().is_fullscreen());
    EXPECT_EQ(window->geometry(), TV_AREA);
    EXPECT_EQ(app->guest_screen().canvas()->size(), TV_AREA.size());
    EXPECT_EQ(*app->guest_screen().last_w(), 1920);
    // The window of the main program stays where it was.
    EXPECT_EQ(app.root->screen()->name(), LAPTOP);
}

TEST_F(GuestScreenDisplays, TheScreenChosenLastTimeWinsOverTheLargestButNeverTheMainWindowsOwn) {
    const QRect side(3200, 0, 1024, 768);
    struct Case {
        const char* remembered;
        const char* expected;
    };
    const Case cases[] = {
        {"", "venue-tv"},                 // nothing chosen yet: the largest other screen
        {"side-monitor", "side-monitor"}, // the host's choice, although smaller
        {"laptop", "venue-tv"},           // the main window's own screen is never taken
        {"unplugged-projector", "venue-tv"},
    };
    set_screens({{LAPTOP, LAPTOP_AREA}, {TV, TV_AREA}, {QStringLiteral("side-monitor"), side}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.remembered);
        AppHarness app;
        app->settings().set_guest_screen_name(QString::fromUtf8(c.remembered));
        app->guest_screen().open();
        pump_events(30);
        ASSERT_NE(app->guest_screen().window(), nullptr);
        EXPECT_EQ(app->guest_screen().window()->screen()->name(), QString::fromUtf8(c.expected));
        EXPECT_TRUE(app->guest_screen().window()->isFullScreen());
        EXPECT_EQ(app->guest_screen().window()->geometry(),
                  screen_named(QString::fromUtf8(c.expected))->geometry());
        app->guest_screen().window()->close();
    }
}

TEST_F(GuestScreenDisplays, F11AndADoubleClickToggleEscapeLeavesAndTheHostsScreenIsStored) {
    AppHarness app;
    app->guest_screen().open();
    pump_events(30);
    QWindow* window = handle(*app);
    ASSERT_NE(window, nullptr);

    key_click(window, Qt::Key_Escape);
    EXPECT_FALSE(app->guest_screen().window()->isFullScreen());
    pump_events(20);
    EXPECT_EQ(app->guest_screen().window()->screen()->name(),
              TV); // a window on the TV, for the host to arrange
    EXPECT_TRUE(TV_AREA.contains(app->guest_screen().window()->geometry()));
    key_click(window, Qt::Key_Escape); // not full screen: nothing happens
    EXPECT_FALSE(app->guest_screen().window()->isFullScreen());
    EXPECT_NE(app->guest_screen().window(), nullptr);

    key_click(window, Qt::Key_F11);
    EXPECT_TRUE(app->guest_screen().window()->isFullScreen());
    pump_events(20);
    EXPECT_EQ(app->guest_screen().window()->geometry(), TV_AREA);
    EXPECT_EQ(app->settings().guest_screen_name(), TV);
    const QString settings_file = app->data_folder() + QStringLiteral("/qel_settings.json");
    QFile stored(settings_file);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly)) << settings_file.toStdString();
    EXPECT_TRUE(stored.readAll().contains("venue-tv"));

    key_click(window, Qt::Key_F11);
    EXPECT_FALSE(app->guest_screen().window()->isFullScreen());

    double_click(window, QPoint(200, 150));
    EXPECT_TRUE(app->guest_screen().window()->isFullScreen());
    double_click(window, QPoint(200, 150));
    EXPECT_FALSE(app->guest_screen().window()->isFullScreen());

    // A held F11 toggles once: its repeats do nothing.
    key_event(window, QEvent::KeyPress, Qt::Key_F11);
    for (int i = 0; i < 3; ++i) {
        key_event(window, QEvent::KeyRelease, Qt::Key_F11, true);
        key_event(window, QEvent::KeyPress, Qt::Key_F11, true);
    }
    key_event(window, QEvent::KeyRelease, Qt::Key_F11);
    EXPECT_TRUE(app->guest_screen().window()->isFullScreen());
}

TEST_F(GuestScreenDisplays, F11OpensAClosedGuestScreenFullScreen) {
    AppHarness app;
    app->guest_screen().toggle_fullscreen();
    ASSERT_NE(app->guest_screen().window(), nullptr);
    pump_events(30);
    EXPECT_TRUE(app->guest_screen().is_fullscreen());
    EXPECT_EQ(app->guest_screen().window()->screen()->name(), TV);
    app->guest_screen().leave_fullscreen();
    EXPECT_FALSE(app->guest_screen().is_fullscreen());
    app->guest_screen().leave_fullscreen();
    EXPECT_NE(app->guest_screen().window(), nullptr);
}

TEST_F(GuestScreenDisplays, PointerHidesAfterStillnessOverTheFullScreenOnlyAndComesBackWithAMove) {
    AppHarness app;
    app->guest_screen().open();
    pump_events(30);
    QWindow* window = handle(*app);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(app->guest_screen().is_fullscreen());

    mouse_move(window, QPoint(500, 400));
    EXPECT_FALSE(pointer_hidden(*app));
    EXPECT_TRUE(wait_until([&] { return pointer_hidden(*app); }, 10000));
    mouse_move(window, QPoint(520, 410));
    EXPECT_FALSE(pointer_hidden(*app));
    EXPECT_TRUE(wait_until([&] { return pointer_hidden(*app); }, 10000));

    // Leaving full screen shows it at once, and as a window it stays.
    app->guest_screen().leave_fullscreen();
    EXPECT_FALSE(pointer_hidden(*app));
    mouse_move(window, QPoint(100, 100));
    EXPECT_FALSE(wait_until([&] { return pointer_hidden(*app); }, GuestScreenWindow::POINTER_HIDE_MS + 600));
}

namespace {
// The Guest Screen is full screen on `screen` and its canvas draws at that screen's size.
void expect_full_screen_on(QELBingoApp& app, const QString& screen, QRect geometry) {
    QWidget* window = app.guest_screen().window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(wait_until([&] { return window->isFullScreen() && window->geometry() == geometry; }))
        << window->geometry().x() << "," << window->geometry().y() << " " << window->width() << "x"
        << window->height();
    EXPECT_EQ(window->screen()->name(), screen);
    EXPECT_TRUE(wait_until([&] { return app.guest_screen().canvas()->size() == geometry.size(); }));
}
} // namespace

TEST_F(GuestScreenDisplays, UnpluggingTheTvBringsTheWindowBackAndPluggingItInTakesItBackFullScreen) {
    AppHarness app;
    app->show().set_played_for_test({QStringLiteral("#1: First Song")}, {}); // credits to roll
    app->guest_screen().open();
    pump_events(30);
    ASSERT_TRUE(app->guest_screen().is_fullscreen());
    QWidget* window = app->guest_screen().window();

    set_screens({{LAPTOP, LAPTOP_AREA}});
    pump_events(50);
    ASSERT_EQ(app->guest_screen().window(), window);
    EXPECT_FALSE(window->isFullScreen());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->screen()->name(), LAPTOP);
    EXPECT_TRUE(LAPTOP_AREA.contains(window->frameGeometry())) << window->geometry().x();
    EXPECT_EQ(window->size(), QSize(800, 600));
    // The frame loop goes on and draws at the new size.
    const int y = app->guest_screen().scroll_y();
    EXPECT_TRUE(wait_until([&] { return app->guest_screen().scroll_y() < y; }));
    EXPECT_EQ(app->guest_screen().canvas()->size(), QSize(800, 600));

    // The TV is back, as it was or in another mode: the Guest Screen is back on it, full screen.
    set_screens({{LAPTOP, LAPTOP_AREA}, {TV, TV_AREA}});
    expect_full_screen_on(*app, TV, TV_AREA);
    EXPECT_EQ(app->guest_screen().window(), window);
    const QRect uhd(1280, 0, 3840, 2160);
    set_screens({{LAPTOP, LAPTOP_AREA}});
    pump_events(30);
    set_screens({{LAPTOP, LAPTOP_AREA}, {TV, uhd}});
    expect_full_screen_on(*app, TV, uhd);
    EXPECT_EQ(app.root->screen()->name(), LAPTOP);

    // With one screen the next opening is a plain window.
    app->guest_screen().window()->close();
    set_screens({{LAPTOP, LAPTOP_AREA}});
    app->guest_screen().open();
    pump_events(30);
    EXPECT_FALSE(app->guest_screen().is_fullscreen());
    EXPECT_EQ(app->guest_screen().window()->size(), QSize(800, 600));
}

TEST_F(GuestScreenDisplays, ATvChangingItsModeKeepsTheGuestScreenFullScreenOnItDrawnAtTheNewSize) {
    write_solid_picture(QDir::current().filePath(QStringLiteral("logo.png")), 300, 300, QColor(0, 0, 250),
                        "PNG");
    write_solid_picture(QDir::current().filePath(QStringLiteral("qrcode.png")), 33, 33, QColor(250, 250, 0),
                        "PNG");
    AppHarness app;
    app->guest_screen().open();
    expect_full_screen_on(*app, TV, TV_AREA);
    struct Case {
        const char* what;
        QRect tv;
    };
    const Case cases[] = {
        {"4K", QRect(1280, 0, 3840, 2160)},
        {"back to 1080p", TV_AREA},
        {"720p, moved", QRect(1280, 100, 1280, 720)},
        {"4K again", QRect(1280, 0, 3840, 2160)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set_screens({{LAPTOP, LAPTOP_AREA}, {TV, c.tv}});
        expect_full_screen_on(*app, TV, c.tv);
    }
    // At 4K the logo and the QR code are made at twice their 1080p size, and drawn there.
    ASSERT_TRUE(wait_until([&] {
        return app->guest_screen().canvas()->shown_frame().size() == QSize(3840, 2160) &&
               !app->guest_screen().canvas()->frame_pending();
    }));
    ASSERT_TRUE(app->guest_screen().logo_image().has_value());
    ASSERT_TRUE(app->guest_screen().qr_image().has_value());
    EXPECT_EQ(app->guest_screen().logo_image()->size(), QSize(200, 200));
    EXPECT_EQ(app->guest_screen().qr_image()->size(), QSize(300, 300));
    const QImage& frame = app->guest_screen().canvas()->shown_frame();
    for (QPoint p : {QPoint(41, 41), QPoint(238, 238)})
        EXPECT_TRUE(near_colour(frame.pixel(p), QColor(0, 0, 250), 2)) << p.x();
    for (QPoint p : {QPoint(3840 - 339, 2160 - 339), QPoint(3840 - 42, 2160 - 42)})
        EXPECT_TRUE(near_colour(frame.pixel(p), QColor(250, 250, 0), 2)) << p.x();
}

TEST_F(GuestScreenDisplays, F11NeverCoversTheConsolesScreenWhileTheTvIsThere) {
    AppHarness app;
    app->guest_screen().open();
    expect_full_screen_on(*app, TV, TV_AREA);
    QWidget* window = app->guest_screen().window();

    // The TV goes away: alone with the console's screen, F11 may cover it; the TV coming back takes the
    // Guest Screen back, off the console.
    set_screens({{LAPTOP, LAPTOP_AREA}});
    pump_events(50);
    ASSERT_EQ(window->screen()->name(), LAPTOP);
    key_click(handle(*app), Qt::Key_F11);
    EXPECT_TRUE(wait_until([&] { return window->isFullScreen(); }));
    EXPECT_EQ(window->screen()->name(), LAPTOP);
    set_screens({{LAPTOP, LAPTOP_AREA}, {TV, TV_AREA}});
    expect_full_screen_on(*app, TV, TV_AREA);

    // Made a window and moved onto the console's screen by the host: F11 or a double click puts it full
    // screen on the TV, not where it is.
    const std::pair<const char*, std::function<void()>> toggles[] = {
        {"F11", [&] { key_click(handle(*app), Qt::Key_F11); }},
        {"double click", [&] { double_click(handle(*app), QPoint(200, 150)); }},
    };
    for (const auto& [what, toggle] : toggles) {
        SCOPED_TRACE(what);
        toggle();
        EXPECT_TRUE(wait_until([&] { return !window->isFullScreen(); }));
        window->setScreen(app.root->screen());
        window->setGeometry(QRect(100, 100, 800, 600));
        pump_events(30);
        ASSERT_EQ(window->screen()->name(), LAPTOP);
        toggle();
        expect_full_screen_on(*app, TV, TV_AREA);
    }
    EXPECT_EQ(app->settings().guest_screen_name(), TV);
}

TEST_F(GuestScreenDisplays, OnlyTheTvTakesTheGuestScreenBackAndNotAfterTheHostMadeItAWindowThere) {
    const QString side_name = QStringLiteral("side-monitor");
    const QRect side(3200, 0, 1024, 768);
    AppHarness app;
    app->guest_screen().open();
    expect_full_screen_on(*app, TV, TV_AREA);
    QWidget* window = app->guest_screen().window();

    // Another screen plugged in while the TV is away takes nothing.
    set_screens({{LAPTOP, LAPTOP_AREA}});
    pump_events(30);
    set_screens({{LAPTOP, LAPTOP_AREA}, {side_name, side}});
    pump_events(50);
    EXPECT_FALSE(window->isFullScreen());
    EXPECT_EQ(window->screen()->name(), LAPTOP);
    set_screens({{LAPTOP, LAPTOP_AREA}, {side_name, side}, {TV, TV_AREA}});
    expect_full_screen_on(*app, TV, TV_AREA);

    // The host makes it a window on the TV, to arrange it: a replugged TV leaves it a window.
    key_click(handle(*app), Qt::Key_Escape);
    EXPECT_TRUE(wait_until([&] { return !window->isFullScreen(); }));
    set_screens({{LAPTOP, LAPTOP_AREA}});
    pump_events(30);
    set_screens({{LAPTOP, LAPTOP_AREA}, {TV, TV_AREA}});
    pump_events(50);
    EXPECT_FALSE(window->isFullScreen());
    EXPECT_EQ(window->screen()->name(), LAPTOP);
}

TEST_F(GuestScreenDisplays, UnpluggingAnotherScreenLeavesTheFullScreenGuestScreenAlone) {
    const QRect side(3200, 0, 1024, 768);
    set_screens({{LAPTOP, LAPTOP_AREA}, {TV, TV_AREA}, {QStringLiteral("side-monitor"), side}});
    AppHarness app;
    app->guest_screen().open();
    pump_events(30);
    ASSERT_EQ(app->guest_screen().window()->screen()->name(), TV);
    set_screens({{LAPTOP, LAPTOP_AREA}, {TV, TV_AREA}});
    EXPECT_TRUE(app->guest_screen().is_fullscreen());
    EXPECT_EQ(app->guest_screen().window()->geometry(), TV_AREA);
}

// The console on one screen of its own: a laptop whose screen is smaller than the console's own size,
// and one larger than it.
class ConsoleOnOneScreen : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(screen_configuration().isEmpty())
            << "needs QT_QPA_PLATFORM=offscreen:configfile=two_screens.json";
    }
    void TearDown() override { set_screens({{LAPTOP, LAPTOP_AREA}, {TV, TV_AREA}}); }
};

TEST_F(ConsoleOnOneScreen, OpensWithinTheScreenAndScrollsToTheControlsBelow) {
    struct Case {
        QRect screen;
        bool room_for_all; // the console's own 1280 x 950 fits
    };
    const Case cases[] = {
        {QRect(0, 0, 1366, 768), false},
        {QRect(0, 0, 1024, 600), false},
        {QRect(0, 0, 800, 600), false}, // narrower than the console's columns: it scrolls sideways too
        {QRect(0, 0, 1920, 1080), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 x %2").arg(c.screen.width()).arg(c.screen.height()).toStdString());
        set_screens({{LAPTOP, c.screen}});
        AppHarness h;
        h.root->show();
        ASSERT_TRUE(
            wait_until([&] { return h.root->windowHandle() && h.root->windowHandle()->isExposed(); }));
        const QRect area = h.root->screen()->availableGeometry();
        EXPECT_TRUE(area.contains(h.root->geometry()));
        // The host takes it out of maximized: it keeps within the screen.
        h.root->setWindowState(Qt::WindowNoState);
        pump_events(50);
        const QRect normal = h.root->frameGeometry();
        EXPECT_TRUE(area.contains(normal))
            << normal.x() << "," << normal.y() << " " << normal.width() << "x" << normal.height();
        if (c.room_for_all) {
            EXPECT_EQ(h.root->size(), QSize(1280, 950));
        } else {
            EXPECT_LE(h.root->width(), 1280);
            EXPECT_GE(h.root->height(), area.height() - 40) << "it uses the height there is";
        }
        // What does not fit is reached by scrolling the main area.
        // Where the screen is wide enough, nothing scrolls sideways.
        EXPECT_EQ(h->ui().main_scroll_area->horizontalScrollBar()->isVisible(), c.screen.width() < 1000);
        for (const QString& text : {QStringLiteral("GENERATE PDF CARDS"), QStringLiteral("BINGO / PAUSE"),
                                    QStringLiteral("OPEN TV SCREEN"), QStringLiteral("NEXT SONG >>"),
                                    QStringLiteral("MASTER RESET")}) {
            SCOPED_TRACE(text.toStdString());
            QPushButton* b = button(h.root.get(), text);
            ASSERT_NE(b, nullptr);
            h->ui().main_scroll_area->ensureWidgetVisible(b, 0, 0);
            pump_events(20);
            const QRect on_window(b->mapTo(h.root.get(), QPoint(0, 0)), b->size());
            EXPECT_TRUE(h.root->rect().contains(on_window));
            EXPECT_TRUE(b->visibleRegion().contains(b->rect().center()));
        }
    }
}

namespace {
QString screenshot_dir() {
    const QString dir = QStringLiteral(BINGO_BINARY_DIR) + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    return dir;
}

// The whole desktop as a person would see it across the screens: each screen's area, and every visible
// window of the program drawn at its place.
QImage desktop_picture() {
    QRect all;
    for (const QScreen* s : QGuiApplication::screens())
        all |= s->geometry();
    QImage picture(all.size(), QImage::Format_RGB32);
    picture.fill(QColor(QStringLiteral("#111827")));
    QPainter p(&picture);
    p.translate(-all.topLeft());
    for (const QScreen* s : QGuiApplication::screens()) {
        p.fillRect(s->geometry(), QColor(QStringLiteral("#334155")));
        p.setPen(QPen(QColor(QStringLiteral("#94a3b8")), 4));
        p.drawRect(s->geometry().adjusted(2, 2, -2, -2));
    }
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible())
            p.drawImage(w->geometry().topLeft(), w->grab().toImage());
    return picture;
}

// Shipped pictures are read from the folder the program runs in; the folder is set back afterwards, as
// other tests write pictures of their own into it.
class RunInResources {
  public:
    RunInResources() : before_(QDir::currentPath()) {
        QDir::setCurrent(QStringLiteral(BINGO_SOURCE_DIR) + QStringLiteral("/resources"));
    }
    ~RunInResources() { QDir::setCurrent(before_); }

  private:
    QString before_;
};
} // namespace

// The Guest Screen back on a TV of each size after the TV was unplugged and plugged in again, beside the
// console on the laptop's screen.
TEST_F(GuestScreenDisplays, ScreenshotsOfTheGuestScreenBackOnTheTv) {
    const RunInResources resources;
    for (QSize tv_size : {QSize(800, 600), QSize(1920, 1080), QSize(3840, 2160)}) {
        SCOPED_TRACE(testing::Message() << tv_size.width() << "x" << tv_size.height());
        const QRect tv(QPoint(1280, 0), tv_size);
        set_screens({{LAPTOP, LAPTOP_AREA}, {TV, tv}});
        AppHarness app;
        app.root->show();
        QStringList history;
        const QStringList titles = {QStringLiteral("Dancing Queen"), QStringLiteral("Wonderwall"),
                                    QStringLiteral("Mr. Brightside"), QStringLiteral("Valerie")};
        for (int i = 0; i < titles.size(); ++i)
            history.prepend(QStringLiteral("#%1: %2").arg(i + 1).arg(titles[i]));
        app->show().set_played_for_test(history, {});
        app->show().set_current_song_for_test(titles.back(), true);
        app->guest_screen().open();
        expect_full_screen_on(*app, TV, tv);
        set_screens({{LAPTOP, LAPTOP_AREA}});
        pump_events(50);
        set_screens({{LAPTOP, LAPTOP_AREA}, {TV, tv}});
        expect_full_screen_on(*app, TV, tv);
        ASSERT_TRUE(wait_until(
            [&] {
                const auto& background = app->guest_screen().background_image();
                return background && background->size() == tv_size &&
                       app->guest_screen().canvas()->shown_frame().size() == tv_size;
            },
            10000));
        app->guest_screen().update_frame();
        ASSERT_TRUE(wait_until([&] { return !app->guest_screen().canvas()->frame_pending(); }));
        const QString name =
            QStringLiteral("/tv_replugged_%1x%2.png").arg(tv_size.width()).arg(tv_size.height());
        ASSERT_TRUE(desktop_picture().save(screenshot_dir() + name));
        app->guest_screen().window()->close();
    }
}

// The console opening on one screen of each size: within it, the rest reached by scrolling.
TEST_F(ConsoleOnOneScreen, ScreenshotsOfTheConsoleOpeningOnItsScreen) {
    const RunInResources resources;
    for (QSize size : {QSize(800, 600), QSize(1366, 768), QSize(1920, 1080), QSize(3840, 2160)}) {
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        set_screens({{LAPTOP, QRect(QPoint(0, 0), size)}});
        AppHarness h;
        h.root->show();
        ASSERT_TRUE(
            wait_until([&] { return h.root->windowHandle() && h.root->windowHandle()->isExposed(); }));
        pump_events(150);
        EXPECT_TRUE(h.root->screen()->availableGeometry().contains(h.root->geometry()));
        const QString name =
            QStringLiteral("/console_on_%1x%2_screen.png").arg(size.width()).arg(size.height());
        ASSERT_TRUE(desktop_picture().save(screenshot_dir() + name));
    }
}
