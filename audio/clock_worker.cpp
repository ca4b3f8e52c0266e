/*
 * Formats the countdown, reads the monotonic clock, and runs the clip countdown loop, which ticks
 * until the time is up or the clip is stopped or replaced.
 */
#include "audio/clock_worker.h"
#include <algorithm>
#include <thread>

QString countdown_text(double remaining_s) {
    return QStringLiteral("TIMER: %1").arg(QString::number(std::max(0.0, remaining_s), 'f', 1));
}

double monotonic_seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void timer_worker(double duration_s, int song_id, const std::shared_ptr<std::atomic<int>>& current_song_id,
                  const std::shared_ptr<std::atomic<bool>>& stop, const ClockWorkerCalls& calls,
                  std::chrono::milliseconds tick) {
    // Read before each tick and before expiry, so a stop or a new song id silences the worker.
    const auto still_current = [&] { return !stop->load() && current_song_id->load() == song_id; };
    const double start = monotonic_seconds();
    // A duration of 0 or less never enters the loop.
    while (monotonic_seconds() - start < duration_s) {
        if (!still_current())
            return;
        const double remaining = std::max(0.0, duration_s - (monotonic_seconds() - start));
        if (calls.on_tick)
            calls.on_tick(remaining);
        // The last sleep ends with the play length, so the clip does not overrun by up to one tick.
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::duration<double>(duration_s - (monotonic_seconds() - start)));
        // Each sleep is capped at tick and at the time left. For example, with a 50 ms tick and 30
        // ms left, it sleeps 30 ms.
        std::this_thread::sleep_for(std::clamp<std::chrono::microseconds>(left, std::chrono::microseconds(0), tick));
    }
    // Expiry is reported only if the clip is still current after the last sleep.
    if (still_current() && calls.on_expiry)
        calls.on_expiry();
}
