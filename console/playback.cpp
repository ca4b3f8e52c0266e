// Playback: starting clips, pause and resume, the history, talkover, stop and reset. UI thread only.
#include "audio/audio_mixer.h"
#include "audio/clock_worker.h"
#include "audio/decode_process.h"
#include "base/palette.h"
#include "console/clip_start.h"
#include "console/insight.h"
#include "console/night.h"
#include "console/players.h"
#include "game/game_insight.h"
#include "console/qel_bingo_app.h"
#include "console/show.h"
#include "game/queue_rules.h"
#include "console/game_store.h"
#include "console/guest_screen.h"
#include "console/show_settings_store.h"
#include "console/pre_show_check.h"
#include "console/main_window_widgets.h"

#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <algorithm>

namespace {
// The decoder is asked for a little more than the clip needs, so a slow fade or a late expiry never
// runs into the end of a decoded clip.
constexpr double DECODE_MARGIN_S = 10.0;

void relabel(QPushButton* button, const QString& text, const QString& bg) {
    if (!button)
        return;
    button->setText(text);
    button->setAccessibleName(text);
    set_button_colour(button, bg);
}

void show_text(QLabel* label, const QString& text) {
    if (label)
        label->setText(text);
}

bool in_library(const GamesLibrary& library, const PlaylistRef& playlist) {
    return std::any_of(library.begin(), library.end(),
                       [&](const auto& game) { return game.second == playlist; });
}

bool has_playable_position(const std::deque<int>& queue, int total) {
    return std::any_of(queue.begin(), queue.end(), [total](int p) { return p >= 0 && p < total; });
}
} // namespace

void Show::play_next_song() {
    if (!app_.audio() || !app_.games().current() || app_.games().current()->empty())
        return;
    const int total = static_cast<int>(app_.games().current()->size());
    // Pressed again while a start still waits for its clip: the newer press wins, and the song that
    // never sounded goes back first in the queue, for later. With no other song left there is nothing
    // to skip to, and the start on its way goes on.
    std::optional<int> superseded;
    if (pending_start_) {
        if (game_unchanged_since(*pending_start_) && !has_playable_position(play_queue_, total))
            return;
        superseded = drop_pending_start();
    }
    if (current_song_)
        force_register_history();
    stop_audio_logic();
    // Nothing of the song before stays armed, whatever becomes of this start: its title must never be
    // revealed over a song that did not start.
    song_revealed_ = false;
    reveal_armed_for_song_ = false;
    reveal_remaining_ms_ = 0;

    const auto position = take_next_position(play_queue_, total);
    if (superseded)
        play_queue_.push_front(*superseded);
    if (!position) {
        app_.dialogs().info(app_.root(), QStringLiteral("End"), QStringLiteral("Done!"));
        if (!stop_audio() && current_song_)
            show_clip_ended();
        return;
    }
    const SongEntry song = (*app_.games().current())[static_cast<size_t>(*position)];

    // One guarded sequence: the first failure is shown and the steps after it are skipped. A setting
    // that holds no number, or a missing decoding helper, is no fault of the song: it stays first in
    // the queue and the box is shown with AUTO-PLAY on or off.
    const auto not_this_song = [&](const QString& why) {
        play_queue_.push_front(*position);
        current_song_.reset();
        is_playing_ = false;
        is_paused_ = false;
        app_.insight().update();
        app_.dialogs().error(app_.root(), QStringLiteral("Error"), why);
    };
    const auto offset = app_.settings().start_offset();
    if (!offset)
        return not_this_song(offset.error);
    const auto fade_in = app_.settings().fade_in_time();
    if (!fade_in)
        return not_this_song(fade_in.error);
    if (const QString helper = DecoderOptions::current().helper_path; !QFileInfo(helper).isExecutable())
        return not_this_song(
            QStringLiteral("The decoding helper \"%1\" is missing from the installation (looked for "
                           "%2), so no song can be played. Reinstall the program.")
                .arg(decoder_helper_name(), helper));
    std::optional<double> clip_s;
    if (const auto play = app_.settings().play_duration()) {
        const auto fade_out = app_.settings().fade_out_time();
        clip_s = std::max(0, *play) + (fade_out ? std::max(0.0, *fade_out) : 0.0) + DECODE_MARGIN_S;
    }
    // A new id at once: no worker or post of the song before can touch this one.
    current_song_id_->store(draw_song_id());
    auto request = app_.audio()->request_music(song.file, song.title, *offset,
                                               static_cast<int>(*fade_in * 1000.0), clip_s);
    if (!request)
        return handle_failed_start(song, *position, request.error);

    // The helper decodes while the console goes on; the start continues in finish_song_start.
    auto start = std::make_shared<PendingSongStart>();
    start->serial = ++song_start_serial_;
    start->song = song;
    start->position = *position;
    start->playlist = app_.games().current();
    start->queue = play_queue_;
    start->in_library = in_library(app_.games().library(), app_.games().current());
    start->music = std::move(*request);
    pending_start_ = start;
    await_first_second(start->music, post_box(),
                       [this, serial = start->serial](bool in_time) { finish_song_start(serial, in_time); });
}

bool Show::game_unchanged_since(const PendingSongStart& start) const {
    if (start.playlist != app_.games().current() || start.queue != play_queue_)
        return false;
    // A master reset, or deleting the game, takes it out of the library but leaves the selected
    // playlist in memory.
    return !start.in_library || in_library(app_.games().library(), start.playlist);
}

std::optional<int> Show::drop_pending_start() {
    if (!pending_start_)
        return std::nullopt;
    const std::shared_ptr<PendingSongStart> dropped = std::move(pending_start_);
    pending_start_.reset();
    if (!game_unchanged_since(*dropped))
        return std::nullopt;  // the queue was filled again or the game changed: its song is in there
    return dropped->position; // `dropped` ends its helper as it goes
}

void Show::show_start_called_off() {
    current_song_.reset();
    is_playing_ = false;
    is_paused_ = false;
    song_revealed_ = false;
    relabel(app_.ui().btn_play_pause, QStringLiteral("PLAY"), QEL_GREEN);
    show_text(app_.ui().lbl_countdown, countdown_idle_text());
    show_text(app_.ui().lbl_now_playing, QStringLiteral("READY"));
    app_.insight().update();
}

void Show::show_clip_ended() {
    clip_ended_ = true;
    is_playing_ = false;
    is_paused_ = false;
    relabel(app_.ui().btn_play_pause, QStringLiteral("PLAY"), QEL_GREEN);
    show_text(app_.ui().lbl_countdown, countdown_idle_text());
    if (current_song_)
        show_text(app_.ui().lbl_now_playing, QStringLiteral("ENDED: %1").arg(*current_song_));
    app_.insight().update();
}

void Show::finish_song_start(int serial, bool in_time) {
    if (!pending_start_ || pending_start_->serial != serial)
        return; // dropped meanwhile: its helper has been ended and nothing of it plays
    const std::shared_ptr<PendingSongStart> start = std::move(pending_start_);
    pending_start_.reset();
    if (!game_unchanged_since(*start) || !app_.audio()) {
        // Another game was selected, the game was reset or edited while the clip was on its way.
        show_start_called_off();
        return;
    }
    const SongEntry& song = start->song;
    app_.audio()->set_track_gain(app_.precheck().even_loudness_gain_for(song.file));
    if (const Status started = app_.audio()->play_requested(start->music, in_time); !started)
        return handle_failed_start(song, start->position, started.error);

    // The clip has started: the song is current and counts as played.
    const auto fail = [this](const QString& why) {
        app_.dialogs().error(app_.root(), QStringLiteral("Error"), why);
    };
    const int total = static_cast<int>(app_.games().current()->size());
    current_song_ = song.title;
    clip_ended_ = false;
    played_song_titles_.insert(song.title);
    app_.night().song_started(song.title, int(songs_in_play_order(played_history_, current_song_).size()));
    app_.players().show_changed();
    failed_start_positions_.removeIf(
        [this](int p) { return std::find(play_queue_.begin(), play_queue_.end(), p) != play_queue_.end(); });
    const int played =
        total - static_cast<int>(play_queue_.size()) - static_cast<int>(failed_start_positions_.size());
    show_text(app_.ui().lbl_song_counter, song_counter_text(std::max(0, played), total));
    show_text(app_.ui().lbl_now_playing, QStringLiteral("PLAYING: %1").arg(song.title)); // always in QEL_GREEN
    app_.insight().update();
    is_playing_ = true;
    is_paused_ = false;
    relabel(app_.ui().btn_play_pause, QStringLiteral("PAUSE"), QEL_ORANGE);
    const auto play = app_.settings().play_duration();
    if (!play)
        return fail(play.error);
    remaining_play_time_ = static_cast<double>(*play);
    clip_play_s_ = remaining_play_time_;
    start_timer_thread();
    if (app_.guest_screen().window()) {
        const auto reveal_s = app_.settings().reveal_time();
        if (!reveal_s)
            return fail(reveal_s.error);
    }
    update_guest_screen_reveal();
}

void Show::handle_failed_start(const SongEntry& song, int position, const QString& why) {
    // Not current, not played, not in the history: nobody heard it, so no card can win on it.
    current_song_.reset();
    is_playing_ = false;
    is_paused_ = false;
    failed_start_paths_.insert(song.file);
    failed_start_positions_.insert(position);
    app_.night().start_failed(song.title, why);
    relabel(app_.ui().btn_play_pause, QStringLiteral("PLAY"), QEL_GREEN);
    show_text(app_.ui().lbl_countdown, countdown_idle_text());
    app_.insight().update();
    if (app_.settings().auto_play_active()) {
        // The show goes on: the host reads what happened in the now-playing line.
        show_text(app_.ui().lbl_now_playing, QStringLiteral("CANNOT PLAY: %1 (%2)").arg(song.title, why));
        arm_auto_advance();
        return;
    }
    show_text(app_.ui().lbl_now_playing, QStringLiteral("CANNOT PLAY: %1").arg(song.title));
    app_.dialogs().error(app_.root(), QStringLiteral("Error"), why);
}

void Show::toggle_play_pause(bool force_pause) {
    if (pending_start_) {
        // PLAY / PAUSE or BINGO / PAUSE before the clip could start: nothing may begin to sound now, so
        // the start is called off and its song waits first in the queue for the next PLAY.
        if (const auto back = drop_pending_start())
            play_queue_.push_front(*back);
        show_start_called_off();
        return;
    }
    if (!app_.audio() || !current_song_ || clip_ended_) {
        if (!force_pause)
            play_next_song();
        return;
    }
    if (is_paused_) {
        if (force_pause)
            return;
        app_.audio()->resume_music();
        is_paused_ = false;
        app_.night().resumed(*current_song_);
        relabel(app_.ui().btn_play_pause, QStringLiteral("PAUSE"), QEL_ORANGE);
        start_timer_thread();
        if (!song_revealed_) {
            if (reveal_armed_for_song_) {
                if (reveal_remaining_ms_ > 0)
                    update_guest_screen_reveal(reveal_remaining_ms_);
            } else if (app_.guest_screen().window()) {
                // The Guest Screen was opened during this song: reveal it at the point of the clip where
                // any other song is revealed, or at once when the clip has already passed that point.
                if (const auto reveal_s = app_.settings().reveal_time()) {
                    const double played_ms = (clip_play_s_ - remaining_play_time_) * 1000.0;
                    update_guest_screen_reveal(std::max(0.0, *reveal_s * 1000.0 - played_ms));
                }
            }
        }
        return;
    }
    app_.audio()->pause_music();
    is_paused_ = true;
    app_.night().paused(*current_song_);
    relabel(app_.ui().btn_play_pause, QStringLiteral("RESUME"), QEL_GREEN);
    remaining_play_time_ -= monotonic_seconds() - last_start_time_;
    stop_timer_event_->store(true);
    if (reveal_job_) {
        reveal_job_->stop();
        reveal_job_->deleteLater();
        reveal_job_ = nullptr;
        reveal_remaining_ms_ =
            std::max(0.0, reveal_remaining_ms_ - (monotonic_seconds() * 1000.0 - last_reveal_start_));
    }
}

void Show::force_register_history() {
    if (!current_song_)
        return;
    if (history_titles(played_history_).contains(*current_song_))
        return;
    const QString entry = history_entry_text(static_cast<int>(played_history_.size()) + 1, *current_song_);
    played_history_.prepend(entry);
    if (app_.ui().history_list)
        app_.ui().history_list->insertItem(0, entry);
}

void Show::stop_audio_logic() {
    // A start still waiting for its clip is music too: it never plays, and its song goes back first in
    // the queue.
    if (const auto back = drop_pending_start())
        play_queue_.push_front(*back);
    stop_timer_event_->store(true);
    if (reveal_job_) {
        reveal_job_->stop();
        reveal_job_->deleteLater();
        reveal_job_ = nullptr;
    }
    // A song start or a reset within the automatic advance's wait must not be followed by a second,
    // unasked-for start.
    if (auto_advance_job_) {
        auto_advance_job_->stop();
        auto_advance_job_->deleteLater();
        auto_advance_job_ = nullptr;
    }
    if (app_.audio())
        app_.audio()->halt_music();
}

bool Show::stop_audio() {
    // It wipes every winner of the night: a habitual Enter, Space or clicker press must never say Yes.
    if (!app_.dialogs().ask_yes_no_default_no(
            app_.root(), QStringLiteral("Stop"),
            QStringLiteral("\u26A0\uFE0F WARNING \u26A0\uFE0F\n\nStop game and RESET session?")))
        return false;
    start_over();
    return true;
}

void Show::continue_after_bingo() {
    if (clip_ended_)
        return;
    toggle_play_pause();
}

void Show::start_over() {
    stop_audio_logic();
    app_.night().stopped();
    is_playing_ = false;
    is_paused_ = false;
    clip_ended_ = false;
    current_song_.reset();
    played_history_.clear();
    played_song_titles_.clear();
    failed_start_positions_.clear();
    song_revealed_ = false;
    reveal_armed_for_song_ = false;
    const int total = app_.games().current() ? static_cast<int>(app_.games().current()->size()) : 0;
    if (total > 0) {
        play_queue_ = shuffled_positions(total);
        show_text(app_.ui().lbl_song_counter, QStringLiteral("Song: %1").arg(total));
    } else {
        play_queue_.clear();
        show_text(app_.ui().lbl_song_counter, QStringLiteral("Song: 0 / 0"));
    }
    show_text(app_.ui().lbl_now_playing, QStringLiteral("READY"));
    app_.insight().update();
    app_.players().show_changed();
    relabel(app_.ui().btn_play_pause, QStringLiteral("PLAY"), QEL_GREEN);
    show_text(app_.ui().lbl_countdown, countdown_idle_text());
    if (app_.ui().history_list)
        app_.ui().history_list->clear();
    if (app_.guest_screen().window()) {
        app_.guest_screen().restart_scroll();
        app_.guest_screen().draw_static_elements();
    }
}

void Show::toggle_mute() {
    if (!is_playing_)
        return;
    is_muted_ = !is_muted_;
    if (app_.audio())
        app_.audio()->set_music_volume(is_muted_ ? 0.1 : 1.0);
    if (is_muted_)
        relabel(app_.ui().btn_mute, QStringLiteral("UNMUTE"), QEL_RED);
    else
        relabel(app_.ui().btn_mute, QStringLiteral("TALKOVER"), QEL_YELLOW);
}
