// The newest-wins worker: a job in progress is told when its answer is no longer wanted (a newer
// request came, or the worker went), and such an answer never reaches the UI thread.
#include "base/latest_job_worker.h"
#include "tests/support/event_loop.h"

#include <QElapsedTimer>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <vector>

namespace {
using namespace std::chrono_literals;

// What the work tells the test. Co-owned by the work, which may outlive the worker.
struct Probe {
    std::atomic<bool> started{false};
    std::atomic<bool> saw_unwanted{false};
    std::atomic<bool> release{false}; // lets a job that saw it is unwanted return
    std::atomic<bool> returned{false};
};

// Job 1 runs until it is no longer wanted (at most 20 s), then waits for the release if asked to;
// any other job answers at once. Outputs are job * 10, or -1 from a job that stopped early.
LatestJobWorker<int, int>::Work work_of(const std::shared_ptr<Probe>& probe, bool hold_after_unwanted) {
    return [probe, hold_after_unwanted](int& job, const StillWanted& still_wanted) {
        if (job != 1)
            return job * 10;
        probe->started = true;
        QElapsedTimer t;
        t.start();
        while (still_wanted() && t.elapsed() < 20000)
            std::this_thread::sleep_for(1ms);
        probe->saw_unwanted = !still_wanted();
        while (hold_after_unwanted && !probe->release && t.elapsed() < 20000)
            std::this_thread::sleep_for(1ms);
        probe->returned = true;
        return -1;
    };
}
} // namespace

TEST(LatestJobWorker, ARunningJobLearnsThatANewerRequestCameAndOnlyTheNewestIsAnswered) {
    // Both policies: an output that stopped early is unfinished and never delivered, whichever.
    for (const bool deliver_superseded : {false, true}) {
        auto probe = std::make_shared<Probe>();
        LatestJobWorker<int, int> worker(work_of(probe, false),
                                         {.wait_at_end = true, .deliver_superseded = deliver_superseded});
        std::vector<int> answers;
        const auto record = [&answers](int output) { answers.push_back(output); };
        worker.request(1, record);
        ASSERT_TRUE(wait_until([&] { return probe->started.load(); }));
        EXPECT_TRUE(worker.busy());
        pump_events(20);
        EXPECT_FALSE(probe->saw_unwanted.load()) << "still wanted while it is the newest";
        worker.request(2, record);
        ASSERT_TRUE(wait_until([&] { return !worker.busy(); }, 20000));
        pump_events(20);
        EXPECT_TRUE(probe->saw_unwanted.load());
        EXPECT_EQ(answers, std::vector<int>{20}) << "deliver_superseded " << deliver_superseded;
        EXPECT_EQ(worker.requests_made(), 2u);
    }
}

TEST(LatestJobWorker, AWorkerThatGoesDoesNotWaitAndDropsTheAnswer) {
    auto probe = std::make_shared<Probe>();
    auto answered = std::make_shared<int>(0);
    {
        LatestJobWorker<int, int> worker(work_of(probe, true), {.wait_at_end = false});
        worker.request(1, [answered](int) { ++*answered; });
        ASSERT_TRUE(wait_until([&] { return probe->started.load(); }));
    }
    // The job is held until released, so the worker went while it was still running.
    EXPECT_FALSE(probe->returned.load());
    ASSERT_TRUE(wait_until([&] { return probe->saw_unwanted.load(); }));
    probe->release = true;
    ASSERT_TRUE(wait_until([&] { return probe->returned.load(); }));
    pump_events(50);
    EXPECT_EQ(*answered, 0);
}

TEST(LatestJobWorker, AWorkerThatWaitsAtItsEndStopsTheJobFirst) {
    auto probe = std::make_shared<Probe>();
    int answered = 0;
    {
        LatestJobWorker<int, int> worker(work_of(probe, false), {.wait_at_end = true});
        worker.request(1, [&answered](int) { ++answered; });
        ASSERT_TRUE(wait_until([&] { return probe->started.load(); }));
    }
    // Joined: the job had returned, having been told, well before its 20 s limit.
    EXPECT_TRUE(probe->returned.load());
    EXPECT_TRUE(probe->saw_unwanted.load());
    pump_events(50);
    EXPECT_EQ(answered, 0);
}
