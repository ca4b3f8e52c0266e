#pragma once
// The clip clock's worker and the texts it shows. The worker runs on its own thread and shares with
// the UI thread only its stop flag and the current clip's id, both atomic; whatever it has to say
// goes through the two callbacks, which must hand the work over (post) and never touch a window.
#include <QString>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

// "TIMER: 7.3": the remaining seconds with one digit after the point and no leading zeros.
QString countdown_text(double remaining_s);
// What the countdown shows once the clip has run out and after a reset.
inline QString countdown_idle_text() { return QStringLiteral("TIMER: 00.0"); }

// Seconds on the monotonic clock (not wall time: a clock change must not end or stretch a clip).
double monotonic_seconds();

struct ClockWorkerCalls {
    std::function<void(double remaining_s)> on_tick; // about every `tick`, with the remaining time
    std::function<void()> on_expiry;                 // once, when the time is up
};

// Counts `duration_s` down on the calling thread. Before every call it checks that `stop` is not set
// and that `current_song_id` still holds `song_id`; a worker that finds either changed ends without
// another word. With a duration of 0 or less it reports the expiry at once, without a tick.
void timer_worker(double duration_s, int song_id, const std::shared_ptr<std::atomic<int>>& current_song_id,
                  const std::shared_ptr<std::atomic<bool>>& stop, const ClockWorkerCalls& calls,
                  std::chrono::milliseconds tick = std::chrono::milliseconds(50));
