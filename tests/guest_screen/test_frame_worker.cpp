// Frames drawn on the worker thread: the picture the renderer draws, the newest size wins, frames
// keep coming while requests outpace the drawing, and the worker goes away safely mid-frame.
#include "guest_screen/frame_worker.h"
#include "tests/support/picture_files.h"
#include "tests/support/event_loop.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QThread>
#include <gtest/gtest.h>

namespace {
constexpr QImage::Format FORMAT = QImage::Format_ARGB32_Premultiplied;

QImage solid(QSize size, QColor c, QImage::Format format = QImage::Format_RGB32) {
    QImage img(size, format);
    img.fill(c);
    return img;
}

// A busy frame: a long history, the reveal, the winner-check grid and the static layer.
FrameContent busy_content(QSize size) {
    FrameContent c;
    c.font_size = 60;
    for (int i = 0; i < 40; ++i)
        c.history.prepend(QStringLiteral("#%1: Song Title Number %1").arg(i + 1));
    c.scroll_y = 200;
    c.background = solid(size, QColor(40, 40, 90));
    c.reveal_text = QStringLiteral("Lighthouse Family Ocean Drive");
    c.grid_visible = true;
    c.card_number = QStringLiteral("12");
    for (int i = 0; i < 25; ++i)
        c.card_titles << QStringLiteral("Card Title %1").arg(i);
    c.played_titles = {QStringLiteral("Card Title 3")};
    return c;
}

StaticLayer layer_with_pictures() {
    return {QStringLiteral("QEL GAMES MUSIC BINGO"), QStringLiteral("SINGLE BINGO"),
            solid(QSize(100, 100), QColor(0, 0, 250)), solid(QSize(150, 150), QColor(250, 250, 0))};
}

// What the renderer draws by itself on the UI thread, into a picture that starts out `under`.
QImage reference(QSize size, const FrameContent& c, const StaticLayer& layer, QColor under = Qt::magenta) {
    QImage img(size, FORMAT);
    img.fill(under);
    FrameCache cache;
    QPainter p(&img);
    draw_frame(p, size, c, layer, cache);
    return img;
}

// Asks for one frame and waits for it.
QImage frame_from(FrameWorker& worker, QSize size, const FrameContent& c, const StaticLayer& layer) {
    QImage got;
    bool answered = false;
    worker.request(size, FORMAT, c, layer, [&](QImage f) {
        got = std::move(f);
        answered = true;
    });
    EXPECT_TRUE(wait_until([&] { return answered; }, 20000));
    return got;
}
} // namespace

TEST(FrameWorker, DrawsExactlyTheRenderersPictureAlsoIntoAReusedPicture) {
    FrameWorker worker;
    struct Case {
        const char* what;
        QSize size;
        bool reveal, grid, transparent_background;
    };
    const Case cases[] = {
        {"the window", {800, 600}, true, true, false},
        {"full HD, no reveal", {1920, 1080}, false, true, false},
        {"full HD, no grid", {1920, 1080}, true, false, false},
        {"full HD, a background with transparent parts", {1920, 1080}, false, false, true},
        {"a TV", {3840, 2160}, true, true, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        FrameContent c = busy_content(k.size);
        if (!k.reveal)
            c.reveal_text.clear();
        c.grid_visible = k.grid;
        if (k.transparent_background)
            c.background = solid(k.size, QColor(0, 200, 0, 0), QImage::Format_ARGB32_Premultiplied);
        const QImage got = frame_from(worker, k.size, c, layer_with_pictures());
        ASSERT_EQ(got.size(), k.size);
        ASSERT_EQ(got.format(), FORMAT);
        // Under a see-through background the TV shows black, as where no picture reaches; elsewhere
        // every pixel is the frame's own.
        const QColor under = k.transparent_background ? QColor(Qt::black) : QColor(Qt::magenta);
        EXPECT_TRUE(same_frame(got, reference(k.size, c, layer_with_pictures(), under)));
        // Given back once shown, the picture is drawn into again: nothing of the busy frame may stay.
        worker.give_back(got);
        FrameContent quiet;
        quiet.background = c.background;
        const QImage next = frame_from(worker, k.size, quiet, StaticLayer{});
        EXPECT_TRUE(same_frame(next, reference(k.size, quiet, StaticLayer{}, under)));
    }
}

TEST(FrameWorker, NewestSizeWinsAndNoFrameFollowsANewerOne) {
    FrameWorker worker;
    const QSize sizes[] = {{3840, 2160}, {1920, 1080}, {640, 480}, {2560, 1440}, {1280, 720}};
    std::vector<int> shown;
    const Qt::HANDLE ui_thread = QThread::currentThreadId();
    bool on_ui_thread = true;
    for (int i = 0; i < int(std::size(sizes)); ++i)
        worker.request(sizes[i], FORMAT, busy_content(sizes[i]), layer_with_pictures(), [&, i](QImage f) {
            on_ui_thread = on_ui_thread && QThread::currentThreadId() == ui_thread;
            EXPECT_EQ(f.size(), sizes[i]);
            shown.push_back(i);
        });
    EXPECT_TRUE(worker.busy());
    ASSERT_TRUE(wait_until([&] { return !worker.busy(); }, 20000));
    pump_events(100); // a late frame of an older request would arrive now
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), int(std::size(sizes)) - 1);
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()) &&
                std::adjacent_find(shown.begin(), shown.end()) == shown.end())
        << "an older frame came after a newer one";
    EXPECT_LT(shown.size(), std::size(sizes)) << "requests still waiting are replaced, not all drawn";
    EXPECT_TRUE(on_ui_thread);
}

// The frame loop asks every 30 ms; a machine that takes longer per frame must still show frames.
TEST(FrameWorker, FramesKeepComingWhileRequestsOutpaceTheDrawing) {
    FrameWorker worker;
    const QSize tv(3840, 2160);
    const FrameContent content = busy_content(tv);
    int shown = 0;
    int requests = 0;
    QElapsedTimer clock;
    clock.start();
    // A new request at every turn of the event loop, far faster than a frame at TV size is drawn.
    while (shown == 0 && clock.elapsed() < 20000) {
        ++requests;
        worker.request(tv, FORMAT, content, layer_with_pictures(), [&](QImage) { ++shown; });
        QCoreApplication::processEvents();
    }
    EXPECT_GT(shown, 0) << "no frame shown while the requests kept coming";
    EXPECT_GT(requests, 1);
}

TEST(FrameWorker, DestroyedWhileDrawingDeliversNothing) {
    int shown = 0;
    for (const QSize size : {QSize(3840, 2160), QSize(800, 600)}) {
        auto worker = std::make_unique<FrameWorker>();
        worker->request(size, FORMAT, busy_content(size), layer_with_pictures(), [&](QImage) { ++shown; });
        QThread::msleep(5); // mid-frame, most likely
        worker.reset();
    }
    // Destroyed before anything was asked of it.
    FrameWorker().give_back(solid(QSize(64, 64), Qt::red, FORMAT));
    pump_events(150);
    EXPECT_EQ(shown, 0);
}
