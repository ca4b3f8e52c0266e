#include "console/clip_start.h"
#include "audio/decode_process.h"
#include "base/post_box.h"
#include <thread>

void await_first_second(const MusicRequest& request, const std::shared_ptr<PostBox>& box,
                        std::function<void(bool in_time)> done) {
    // Detached: it never keeps the program running, and it holds only shared values (the decoder and
    // the post box), never the application. A dropped start ends its helper, which ends this wait.
    std::thread([run = request.run, bytes = request.first_bytes, wait = request.start_wait_ms, box,
                 done = std::move(done)]() mutable {
        const bool in_time = run->wait_for(bytes, std::chrono::milliseconds(wait));
        run.reset();
        box->post([done = std::move(done), in_time] { done(in_time); });
    }).detach();
}
