// Scaling on the worker thread: newest request wins, the source is reused only while its file is unchanged.
#include "guest_screen/background_scaler.h"
#include "tests/support/picture_files.h"
#include "tests/support/event_loop.h"
#include "tests/support/fixtures.h"

#include <QDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {
QString in_home(const QString& name) {
    // Test files are placed in the fixture's home directory.
    return QDir(home_path()).filePath(name);
}
} // namespace

TEST(BackgroundScaler, OnlyTheNewestRequestIsAnswered) {
    const QString big = in_home(QStringLiteral("big.jpg"));
    write_file(big, patterned_jpeg(3000, 2000));
    const QString small = in_home(QStringLiteral("small.png"));
    write_solid_picture(small, 40, 30, QColor(10, 200, 10), "PNG");

    BackgroundScaler scaler;
    std::vector<QString> answered;
    QImage last;
    // The UI thread's id is recorded so that every callback can be checked to run on the thread
    // that made the requests.
    const Qt::HANDLE ui_thread = QThread::currentThreadId();
    bool on_ui_thread = true;
    // Makes a callback tagged with the request's name. It captures the test's locals by reference,
    // so it must not run after the test returns.
    auto record = [&](const QString& name) {
        return [&, name](Result<QImage> r) {
            on_ui_thread = on_ui_thread && QThread::currentThreadId() == ui_thread;
            answered.push_back(name);
            if (r)
                last = *r;
        };
    };
    scaler.request(big, 1920, 1080, record(QStringLiteral("first")));
    scaler.request(big, 1280, 720, record(QStringLiteral("second")));
    scaler.request(small, 640, 360, record(QStringLiteral("third")));
    // The 3000x2000 JPEG is still being scaled, so the scaler must report busy right after the
    // requests are made.
    EXPECT_TRUE(scaler.busy());
    ASSERT_TRUE(wait_until([&] { return !scaler.busy(); }, 20000));
    pump_events(100); // a late answer to an older request would arrive now
    ASSERT_EQ(answered, std::vector<QString>{QStringLiteral("third")});
    EXPECT_TRUE(on_ui_thread);
    // The third request scales the 40x30 solid green picture to 640x360, so its centre pixel keeps
    // the source colour.
    EXPECT_EQ(last.size(), QSize(640, 360));
    EXPECT_TRUE(near_colour(last.pixel(320, 180), QColor(10, 200, 10), 1));
    // Requests that were superseded and never answered still count towards requests_made.
    EXPECT_EQ(scaler.requests_made(), 3u);
}

TEST(BackgroundScaler, AChangedFileIsReadAgainAndAFailureIsReported) {
    const QString path = in_home(QStringLiteral("custom_tv_bg.jpg"));
    write_solid_picture(path, 64, 48, QColor(255, 0, 0), "PNG");
    BackgroundScaler scaler;
    std::optional<Result<QImage>> answer;
    auto scale = [&](int w, int h) {
        answer.reset();
        scaler.request(path, w, h, [&](Result<QImage> r) { answer = std::move(r); });
        EXPECT_TRUE(wait_until([&] { return answer.has_value(); }, 10000));
    };
    scale(32, 24);
    ASSERT_TRUE(*answer);
    EXPECT_TRUE(near_colour((*answer)->pixel(5, 5), QColor(255, 0, 0), 1));

    // Same name and same size on disk, new picture: the kept source must not be reused.
    write_solid_picture(path, 64, 48, QColor(0, 0, 255), "PNG");
    scale(32, 24);
    ASSERT_TRUE(*answer);
    EXPECT_TRUE(near_colour((*answer)->pixel(5, 5), QColor(0, 0, 255), 1));

    const QByteArray jpeg = patterned_jpeg(400, 300);
    // Keeping only the first third of a valid JPEG leaves a truncated file. It must produce a
    // failed result carrying a non-empty error.
    write_file(path, jpeg.left(jpeg.size() / 3));
    scale(32, 24);
    EXPECT_FALSE(*answer);
    EXPECT_FALSE(answer->error.isEmpty());
}

TEST(BackgroundScaler, DestroyedWhileWorkingDropsTheResultSafely) {
    const QString big = in_home(QStringLiteral("big.jpg"));
    write_file(big, patterned_jpeg(3000, 2000));
    bool answered = false;
    {
        // The scaler is destroyed while it is still scaling the large picture. Pumping events
        // afterwards must never run the callback, whose captured `answered` would otherwise be
        // set.
        BackgroundScaler scaler;
        scaler.request(big, 1920, 1080, [&](Result<QImage>) { answered = true; });
    }
    pump_events(1500);
    EXPECT_FALSE(answered);
}
