// The clock's worker on its own, on a real thread with real time.
#include "audio/clock_worker.h"
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

namespace {
// Collects the worker's callbacks: each tick gets the seconds remaining, and expiry records its
// monotonic time. Both are guarded by one mutex, because in the stop test the worker calls them
// from its own thread while the test reads ticks.
struct Recorder {
    std::mutex lock;
    std::vector<double> ticks;
    int expiries = 0;
    double expired_at = 0;
    ClockWorkerCalls calls() {
        return {[this](double r) {
                    std::lock_guard<std::mutex> held(lock);
                    ticks.push_back(r);
                },
                [this] {
                    std::lock_guard<std::mutex> held(lock);
                    ++expiries;
                    expired_at = monotonic_seconds();
                }};
    }
};
} // namespace

TEST(ClockWorker, CountsDownAndExpiresOnceOnTime) {
    Recorder rec;
    auto ids = std::make_shared<std::atomic<int>>(1234);
    auto stop = std::make_shared<std::atomic<bool>>(false);
    const double start = monotonic_seconds();
    // Runs on the calling thread and returns only after expiry, so rec is read afterwards without
    // the lock. Its id equals the shared id, so it is never superseded.
    timer_worker(0.4, 1234, ids, stop, rec.calls());
    EXPECT_EQ(rec.expiries, 1);
    EXPECT_GE(rec.expired_at - start, 0.4);
    EXPECT_LT(rec.expired_at - start, 0.4 + 0.03); // the last sleep is cut to the time left
    // 0.4 s with a tick about every 50 ms gives about 8 ticks. The bounds 6..9 leave room for
    // scheduling slack.
    ASSERT_GE(rec.ticks.size(), 6u); // about one every 50 ms
    EXPECT_LE(rec.ticks.size(), 9u);
    // The first tick reports the full 0.4 s before any sleep, and each later tick must report
    // strictly less.
    EXPECT_NEAR(rec.ticks.front(), 0.4, 0.01);
    for (size_t i = 1; i < rec.ticks.size(); ++i)
        EXPECT_LT(rec.ticks[i], rec.ticks[i - 1]);
    EXPECT_GE(rec.ticks.back(), 0.0);
}

TEST(ClockWorker, NoTimeLeftExpiresAtOnceWithoutATick) {
    for (double duration : {0.0, -3.5}) {
        Recorder rec;
        auto ids = std::make_shared<std::atomic<int>>(5);
        auto stop = std::make_shared<std::atomic<bool>>(false);
        const double start = monotonic_seconds();
        timer_worker(duration, 5, ids, stop, rec.calls());
        EXPECT_EQ(rec.expiries, 1);
        EXPECT_TRUE(rec.ticks.empty());
        EXPECT_LT(rec.expired_at - start, 0.01);
    }
}

TEST(ClockWorker, StopFlagOrNewSongEndsTheWorkerSilently) {
    enum class How { stop_flag, new_song };
    for (How how : {How::stop_flag, How::new_song}) {
        Recorder rec;
        auto ids = std::make_shared<std::atomic<int>>(2000);
        auto stop = std::make_shared<std::atomic<bool>>(false);
        // The lambda captures by reference, so the worker must be joined before rec and the flags
        // leave the loop iteration.
        std::thread worker([&] { timer_worker(0.3, 2000, ids, stop, rec.calls()); });
        std::this_thread::sleep_for(std::chrono::milliseconds(120));
        if (how == How::stop_flag)
            stop->store(true);
        else
            ids->store(3000);
        size_t ticks_then;
        {
            std::lock_guard<std::mutex> held(rec.lock);
            ticks_then = rec.ticks.size();
        }
        worker.join();
        EXPECT_EQ(rec.expiries, 0);
        EXPECT_LE(rec.ticks.size(), ticks_then + 1); // at most the tick it was already making
    }
}
