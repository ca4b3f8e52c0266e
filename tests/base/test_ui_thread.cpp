// The UI-only entry points stop the program, with their name in the log, when called from another
// thread, in every build.
#include "base/latest_job_worker.h"
#include "base/post_box.h"
#include "base/ui_thread.h"

#include <functional>
#include <gtest/gtest.h>
#include <thread>

namespace {
void from_another_thread(const std::function<void()>& call) {
    std::thread(call).join();
}
} // namespace

TEST(UiThreadCheck, TheApplicationsThreadPassesAndNoOtherDoes) {
    EXPECT_TRUE(on_ui_thread());
    assert_ui_thread("UiThreadCheck test"); // returns
    bool elsewhere = true;
    from_another_thread([&elsewhere] { elsewhere = on_ui_thread(); });
    EXPECT_FALSE(elsewhere);
}

TEST(UiThreadCheckDeathTest, AUiOnlyEntryPointCalledFromAnotherThreadStopsTheProgram) {
    // The child starts afresh rather than forking this process with its threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    LatestJobWorker<int, int> worker([](int& job) { return job; }, {});
    struct Case {
        const char* where;
        std::function<void()> call;
    };
    const std::vector<Case> cases{
        {"Some::entry", [] { assert_ui_thread("Some::entry"); }},
        {"PostTarget::PostTarget", [] { PostTarget target; }},
        {"LatestJobWorker::request", [&worker] { worker.request(1, [](int) {}); }},
    };
    for (const Case& c : cases)
        EXPECT_DEATH(from_another_thread(c.call),
                     std::string(c.where) +
                         " runs on the UI thread only, but was called from another thread");
}
