#pragma once
// Work on a thread of its own that nobody waits for: closing a window or the program never waits
// for a decode, a download or a forecast to finish.
//
// The lifetime rule for every such job: it may outlive whoever started it, the application object
// included, and runs until it returns, however long that takes. So it captures only
//   - values it owns (moved or copied in),
//   - shared state it co-owns (a shared_ptr, kept alive by the job itself), and
//   - a PostBox (post_box.h) to reach the UI thread, which drops what is posted once its receiver
//     has gone.
// Never a raw pointer or reference to a UI object: the job must not touch one itself. A call it
// posts to a PostBox may use a UI object that goes together with that box's PostTarget, as the call
// then only runs while that object is alive.
#include <thread>
#include <utility>

template <typename Job> void run_detached(Job&& job) {
    std::thread(std::forward<Job>(job)).detach();
}
