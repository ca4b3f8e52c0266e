// The clip clock (a worker thread per start) and the timed reveal (a UI-thread timer).
#include "audio/audio_mixer.h"
#include "audio/clock_worker.h"
#include "base/post_box.h"
#include "base/run_detached.h"
#include "console/guest_screen.h"
#include "console/night.h"
#include "console/players.h"
#include "game/game_insight.h"
#include "console/qel_bingo_app.h"
#include "console/show.h"
#include "console/show_settings_store.h"

#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <cmath>

namespace {
constexpr int AUTO_ADVANCE_MS = 1500;

QTimer* one_shot(QObject* owner, int delay_ms, std::function<void()> fn) {
    auto* t = new QTimer(owner);
    t->setSingleShot(true);
    t->setTimerType(Qt::PreciseTimer); // a coarse timer may fire up to 5 % early
    QObject::connect(t, &QTimer::timeout, owner, std::move(fn));
    t->start(std::max(0, delay_ms));
    return t;
}
} // namespace

PostTarget& Show::clock_posts() {
    if (!clock_target_)
        clock_target_ = std::make_unique<PostTarget>();
    return *clock_target_;
}

std::shared_ptr<PostBox> Show::post_box() {
    return clock_posts().box();
}

void Show::start_timer_thread() {
    last_start_time_ = monotonic_seconds();
    // Each start gets its own flag: setting it stops this worker only, and a flag once set stays set.
    auto stop = std::make_shared<std::atomic<bool>>(false);
    stop_timer_event_ = stop;
    ClockWorkerCalls calls;
    calls.on_tick = posting<double>(clock_posts().box(), [stop, this](double remaining_s) {
        if (!stop->load() && app_.ui().lbl_countdown)
            app_.ui().lbl_countdown->setText(countdown_text(remaining_s));
    });
    calls.on_expiry = posting<>(clock_posts().box(), [stop, this] { handle_timer_expiry(stop); });
    // The worker may outlive the show by one sleep.
    run_detached([duration = remaining_play_time_, song_id = current_song_id_->load(), ids = current_song_id_,
                  stop, calls = std::move(calls)] { timer_worker(duration, song_id, ids, stop, calls); });
}

void Show::handle_timer_expiry(const std::shared_ptr<std::atomic<bool>>& worker_stop_flag) {
    if (worker_stop_flag->load())
        return; // a pause, a next song or a reset came between the post and now
    const auto fade_out = app_.settings().fade_out_time();
    if (!fade_out)
        return; // the music plays on; the host goes on with NEXT SONG or STOP
    const int fade_ms = static_cast<int>(*fade_out * 1000.0);
    if (app_.audio())
        app_.audio()->fade_out_music(fade_ms);
    is_playing_ = false;
    if (app_.ui().lbl_countdown)
        app_.ui().lbl_countdown->setText(countdown_idle_text());
    if (app_.settings().auto_play_active())
        arm_auto_advance(fade_ms);
    else if (!stop_audio())
        show_clip_ended();
}

void Show::arm_auto_advance(int fade_out_ms) {
    if (auto_advance_job_) {
        auto_advance_job_->stop();
        auto_advance_job_->deleteLater();
    }
    // The next song would cut a longer fade-out short: the room hears the fade to its end first.
    auto_advance_job_ =
        one_shot(&clock_posts(), std::max(AUTO_ADVANCE_MS, fade_out_ms), [this] { play_next_song(); });
}

void Show::update_guest_screen_reveal(std::optional<double> delay_ms) {
    if (!app_.guest_screen().window())
        return;
    double target_ms = 0;
    if (delay_ms) {
        target_ms = *delay_ms;
    } else {
        const auto reveal_s = app_.settings().reveal_time();
        if (!reveal_s)
            return; // the song start has shown this failure
        target_ms = *reveal_s * 1000.0;
    }
    song_revealed_ = false;
    reveal_remaining_ms_ = target_ms;
    last_reveal_start_ = monotonic_seconds() * 1000.0;
    if (reveal_job_) {
        reveal_job_->stop();
        reveal_job_->deleteLater();
    }
    reveal_job_ =
        one_shot(&clock_posts(), static_cast<int>(std::min(target_ms, 2.0e9)), [this] { reveal(); });
    reveal_armed_for_song_ = true;
}

void Show::reveal() {
    if (!app_.guest_screen().window() || !current_song_)
        return;
    song_revealed_ = true;
    force_register_history();
    app_.night().song_revealed(*current_song_, int(songs_in_play_order(played_history_, current_song_).size()));
    app_.players().show_changed();
}
