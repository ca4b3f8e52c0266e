// A post box outlives its receiver: what a worker posts runs on the UI thread while the receiver is
// there, and is dropped, never run against freed memory, once it has gone.
#include "base/post_box.h"
#include "base/run_detached.h"
#include "tests/support/event_loop.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <vector>

namespace {
// A UI object and the target its posts run on, going together as run_detached's rule asks.
struct Receiver {
    std::vector<int> seen;
    int calls_off_ui_thread = 0;
    PostTarget target; // last: it goes first, before what its posts touch
};
} // namespace

TEST(PostBox, AWorkersPostsRunOnTheUiThreadInTheOrderPosted) {
    Receiver r;
    std::thread worker([box = r.target.box(), rp = &r] {
        for (int i = 0; i < 20; ++i)
            box->post([rp, i] {
                rp->seen.push_back(i);
                rp->calls_off_ui_thread += on_ui_thread() ? 0 : 1;
            });
    });
    worker.join();
    ASSERT_TRUE(wait_until([&] { return r.seen.size() == 20; }));
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(r.seen[static_cast<std::size_t>(i)], i);
    EXPECT_EQ(r.calls_off_ui_thread, 0);
}

TEST(PostBox, PostsAfterTheReceiverHasGoneAreDropped) {
    auto ran = std::make_shared<std::atomic<int>>(0);
    auto receiver = std::make_unique<Receiver>();
    std::shared_ptr<PostBox> box = receiver->target.box();
    // Queued while the receiver is there but not yet run: Qt drops it with the target.
    EXPECT_TRUE(box->post([ran] { ++*ran; }));
    receiver.reset();
    // Posted by a worker after the end: refused at once.
    bool accepted = true;
    std::thread late([&accepted, box, ran] { accepted = box->post([ran] { ++*ran; }); });
    late.join();
    pump_events(50);
    EXPECT_FALSE(accepted);
    EXPECT_EQ(ran->load(), 0);
}

TEST(RunDetached, AJobOutlivesItsReceiverAndItsPostsStopWithIt) {
    struct Progress {
        std::atomic<int> accepted{0};
        std::atomic<bool> ended{false};
    };
    auto progress = std::make_shared<Progress>();
    auto receiver = std::make_unique<Receiver>();
    Receiver* const r = receiver.get();
    // Posts until the box refuses: the job learns that the receiver has gone only from the box.
    run_detached([box = receiver->target.box(), progress, r] {
        while (box->post([r] { r->seen.push_back(1); })) {
            ++progress->accepted;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        progress->ended = true;
    });
    ASSERT_TRUE(wait_until([&] { return r->seen.size() >= 5; }));
    receiver.reset(); // with posts in flight
    ASSERT_TRUE(wait_until([&] { return progress->ended.load(); }));
    const int accepted = progress->accepted.load();
    pump_events(50);
    EXPECT_GE(accepted, 5);
    EXPECT_EQ(progress->accepted.load(), accepted) << "nothing is accepted after the receiver went";
}
