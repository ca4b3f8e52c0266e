// The clip clock (a worker thread per start) and the timed reveal (a UI-thread timer).
#include "console/qel_bingo_app.h"
#include "audio/audio_mixer.h"
#include "console/clip_start.h"
#include "audio/clock_worker.h"
#include "base/post_box.h"

#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <cmath>
#include <thread>

namespace {
constexpr int AUTO_ADVANCE_MS = 1500;

PostTarget& clock_posts(QELBingoApp& app) {
    if (!app.clock_target)
        app.clock_target = std::make_unique<PostTarget>();
    return static_cast<PostTarget&>(*app.clock_target);
}
} // namespace

std::shared_ptr<PostBox> playback_post_box(QELBingoApp& app) {
    return clock_posts(app).box();
}

namespace {

QTimer* one_shot(QObject* owner, int delay_ms, std::function<void()> fn) {
    auto* t = new QTimer(owner);
    t->setSingleShot(true);
    t->setTimerType(Qt::PreciseTimer); // a coarse timer may fire up to 5 % early
    QObject::connect(t, &QTimer::timeout, owner, std::move(fn));
    t->start(std::max(0, delay_ms));
    return t;
}
} // namespace

void QELBingoApp::start_timer_thread() {
    last_start_time = monotonic_seconds();
    // Each start gets its own flag: setting it stops this worker only, and a flag once set stays set.
    auto stop = std::make_shared<std::atomic<bool>>(false);
    stop_timer_event = stop;
    std::shared_ptr<PostBox> box = clock_posts(*this).box();
    ClockWorkerCalls calls;
    calls.on_tick = [box, stop, this](double remaining_s) {
        box->post([stop, remaining_s, this] {
            if (!stop->load() && lbl_countdown)
                lbl_countdown->setText(countdown_text(remaining_s));
        });
    };
    calls.on_expiry = [box, stop, this] { box->post([stop, this] { handle_timer_expiry(stop); }); };
    // Detached: the worker holds only shared values and the post box, so it may outlive this object
    // by one sleep, and it never keeps the program running.
    std::thread([duration = remaining_play_time, song_id = current_song_id->load(), ids = current_song_id,
                 stop, calls = std::move(calls)] {
        timer_worker(duration, song_id, ids, stop, calls);
    }).detach();
}

void QELBingoApp::handle_timer_expiry(const std::shared_ptr<std::atomic<bool>>& worker_stop_flag) {
    if (worker_stop_flag->load())
        return; // a pause, a next song or a reset came between the post and now
    const auto fade_out = fade_out_time();
    if (!fade_out)
        return; // the music plays on; the host goes on with NEXT SONG or STOP
    if (audio_enabled && audio)
        audio->fade_out_music(static_cast<int>(*fade_out * 1000.0));
    is_playing = false;
    if (lbl_countdown)
        lbl_countdown->setText(countdown_idle_text());
    if (auto_play_active()) {
        arm_auto_advance();
    } else {
        stop_audio();
    }
}

void QELBingoApp::arm_auto_advance() {
    if (auto_advance_job) {
        auto_advance_job->stop();
        auto_advance_job->deleteLater();
    }
    auto_advance_job = one_shot(&clock_posts(*this), AUTO_ADVANCE_MS, [this] { play_next_song(); });
}

void QELBingoApp::update_guest_screen_reveal(std::optional<double> delay_ms) {
    if (!guest_window)
        return;
    double target_ms = 0;
    if (delay_ms) {
        target_ms = *delay_ms;
    } else {
        const auto reveal_s = reveal_time();
        if (!reveal_s)
            return; // the song start has shown this failure
        target_ms = *reveal_s * 1000.0;
    }
    song_revealed = false;
    reveal_remaining_ms = target_ms;
    last_reveal_start = monotonic_seconds() * 1000.0;
    if (reveal_job) {
        reveal_job->stop();
        reveal_job->deleteLater();
    }
    reveal_job =
        one_shot(&clock_posts(*this), static_cast<int>(std::min(target_ms, 2.0e9)), [this] { reveal(); });
    reveal_armed_for_song = true;
}

void QELBingoApp::reveal() {
    if (!guest_window || !current_song)
        return;
    song_revealed = true;
    force_register_history();
}
