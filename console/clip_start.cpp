/*
 * Waits on a detached thread for the decoding helper to produce a request's first bytes within its
 * start wait, then posts whether it did to the box. The wait holds only the helper run, not the
 * caller.
 */
#include "console/clip_start.h"
#include "audio/decode_process.h"
#include "base/post_box.h"
#include "base/run_detached.h"

void await_first_second(const MusicRequest& request, const std::shared_ptr<PostBox>& box,
                        std::function<void(bool in_time)> done) {
    // A dropped start ends its helper, which ends this wait.
    auto answer = posting<bool>(box, std::move(done));
    run_detached(
        [run = request.run, bytes = request.first_bytes, wait = request.start_wait_ms, answer]() mutable {
            const bool in_time = run->wait_for(bytes, std::chrono::milliseconds(wait));
            run.reset();
            answer(in_time);
        });
}
