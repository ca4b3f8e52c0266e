#pragma once
// The show in progress: the queue, the song now playing and its start, the clip clock and the timed
// reveal, the history and talkover. Part of the application (QELBingoApp::show()); UI thread only.
#include "game/library_types.h"

#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <atomic>
#include <deque>
#include <memory>
#include <optional>

class PostTarget;
class QELBingoApp;
class QTimer;
struct PendingSongStart;
struct PostBox;

class Show {
  public:
    explicit Show(QELBingoApp& app);
    ~Show();
    Show(const Show&) = delete;
    Show& operator=(const Show&) = delete;

    // ---- the host's controls (playback.cpp) ----
    // PLAY / PAUSE; BINGO / PAUSE asks for `force_pause`, which never starts or resumes anything.
    void toggle_play_pause(bool force_pause = false);
    void play_next_song();
    // STOP: asks first (No is the default answer), then starts over as below. True when the host said Yes.
    bool stop_audio();
    // Ends the music and starts the game over with a new queue of the current list, without asking: no
    // song current, nothing played, no history. With an empty current list nothing is left to play.
    void start_over();
    // CONTINUE CURRENT ROUND after BINGO / PAUSE: resumes what the pause held. A clip that had already
    // ended stays ended; nothing new starts for it.
    void continue_after_bingo();
    void toggle_mute();
    // Enters the current song in the history, unless it is there already.
    void force_register_history();
    // The music, its clock, the reveal and the automatic advance end; a start still waiting for its
    // clip is dropped and its song goes back first in the queue. The game's progress stays.
    void stop_audio_logic();

    // ---- the game under the show changes (the library) ----
    // A game was selected: `queue` holds its positions in playing order and nothing of it has been
    // played. A song still current stays current.
    void begin_game(std::deque<int> queue);
    // The current list now has `size` tracks: a queued position past its end would name no track.
    void forget_positions_from(int size);
    // The track at `position` was deleted: it never plays, and later ones move down with their tracks.
    void forget_position(int position);

    // ---- what the show is at ----
    const std::deque<int>& queue() const { return play_queue_; }
    // The playlist positions that can still play in this game, in playlist order: the queue's and a
    // start's on its way. A song that failed to start is in neither.
    std::vector<int> positions_to_come() const;
    const QStringList& history() const { return played_history_; } // newest first, "#n: title"
    const QSet<QString>& played_titles() const { return played_song_titles_; }
    const std::optional<QString>& current_song() const { return current_song_; }
    bool is_playing() const { return is_playing_; }
    bool is_paused() const { return is_paused_; }
    bool is_muted() const { return is_muted_; }
    // The current song's clip ran out and the host kept the session: PLAY goes on with the next song.
    bool clip_ended() const { return clip_ended_; }
    // The files whose clip could not start this run (the pre-show check lists them).
    const QSet<QString>& failed_start_paths() const { return failed_start_paths_; }
    bool song_start_pending() const { return pending_start_ != nullptr; }
    int current_song_id() const { return current_song_id_->load(); }
    // Seconds of the play length left when the clock last started or paused.
    double remaining_play_s() const { return remaining_play_time_; }
    double clock_started_at_s() const { return last_start_time_; } // monotonic seconds
    bool clock_stopped() const { return stop_timer_event_->load(); }
    bool song_revealed() const { return song_revealed_; }
    bool reveal_armed_for_song() const { return reveal_armed_for_song_; }
    bool reveal_pending() const { return !reveal_job_.isNull(); }
    double reveal_remaining_ms() const { return reveal_remaining_ms_; }
    // Where the song start's and the clip clock's posts run: gone with the show, so a late answer for
    // a closed window is dropped. Made at first use.
    std::shared_ptr<PostBox> post_box();

    // ---- tests and benchmarks only: states that playing real clips would take long to reach ----
    // The history and the played titles as if those songs had played; nothing sounds.
    void set_played_for_test(QStringList history_newest_first, QSet<QString> played_titles);
    void set_current_song_for_test(std::optional<QString> title, bool revealed);
    void add_failed_start_for_test(const QString& path);
    // A reveal delay held over from an earlier song.
    void hold_reveal_for_test(double remaining_ms);
    // The clock of the current song started again with `remaining_s` left, the way a resume starts it.
    void restart_clock_for_test(double remaining_s);

  private:
    // ---- playback.cpp ----
    void handle_failed_start(const SongEntry& song, int position, const QString& why);
    // A song start waits for its clip's first second off the UI thread (clip_start.h); the start goes
    // on here once it has come, the helper failed, or the start wait ran out.
    void finish_song_start(int serial, bool in_time);
    // Drops a pending start and ends its helper. Returns its song's queue position when that should go
    // back first in the queue (the game has not changed since it was taken).
    std::optional<int> drop_pending_start();
    bool game_unchanged_since(const PendingSongStart& start) const;
    // What the host sees after a start was called off before its clip played: no song current, READY.
    void show_start_called_off();
    // What the host sees once the current clip has run out and the session was kept: the song stays
    // current (and counts), nothing claims to play, and PLAY starts the next song.
    void show_clip_ended();

    // ---- clip_clock.cpp ----
    void start_timer_thread();
    void handle_timer_expiry(const std::shared_ptr<std::atomic<bool>>& worker_stop_flag);
    // The wait before the next song of AUTO-PLAY: 1500 ms, or the fade-out's length when that is longer.
    void arm_auto_advance(int fade_out_ms = 0);
    void update_guest_screen_reveal(std::optional<double> delay_ms = std::nullopt);
    void reveal();
    PostTarget& clock_posts();

    QELBingoApp& app_;

    std::deque<int> play_queue_;
    QStringList played_history_; // newest first
    QSet<QString> played_song_titles_;
    std::optional<QString> current_song_;
    bool is_playing_ = false;
    bool is_paused_ = false;
    bool is_muted_ = false;
    bool clip_ended_ = false;
    // A song whose clip could not start is neither current nor played. Its file is remembered for the
    // run, and its queue position until the queue is filled again, so the song counter leaves it out.
    QSet<QString> failed_start_paths_;
    QSet<int> failed_start_positions_;
    // Null while no start is pending; a newer start, a pause, STOP, a change of the game and the end
    // of the show drop it, and nothing of a dropped start ever plays or counts.
    std::shared_ptr<PendingSongStart> pending_start_;
    int song_start_serial_ = 0; // tells the answer for the pending start from an older one's

    // ---- clip clock and reveal ----
    // Shared with the clock's worker thread, which may outlive the show by one sleep.
    std::shared_ptr<std::atomic<int>> current_song_id_ = std::make_shared<std::atomic<int>>(0);
    double remaining_play_time_ = 0.0;
    double last_start_time_ = 0.0; // monotonic seconds
    std::shared_ptr<std::atomic<bool>> stop_timer_event_ = std::make_shared<std::atomic<bool>>(false);
    QPointer<QTimer> reveal_job_;
    double reveal_remaining_ms_ = 0.0;
    double last_reveal_start_ = 0.0; // monotonic milliseconds
    bool song_revealed_ = false;
    QPointer<QTimer> auto_advance_job_; // the automatic advance, cancellable
    // What the clock's posts and the two timers run on. It goes with the show, so a post from a worker
    // that outlives it is dropped.
    std::unique_ptr<PostTarget> clock_target_;
    // A reveal was armed for the current song. False when the Guest Screen was closed at the song's
    // start and at every resume since: such a song is revealed by its played time, not a held delay.
    bool reveal_armed_for_song_ = false;
    double clip_play_s_ = 0.0; // the play length the current song started with
};
