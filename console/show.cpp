// The show's life and the changes the library makes under it; playback.cpp and clip_clock.cpp hold
// the rest.
#include "console/show.h"
#include "base/post_box.h"
#include "console/clip_start.h"

#include <QTimer>
#include <algorithm>

Show::Show(QELBingoApp& app) : app_(app) {}

Show::~Show() {
    // The clock's worker may still sleep: its flag tells it to post nothing more. The timers go with
    // their target; stopped first, neither fires into a show half gone.
    stop_timer_event_->store(true);
    if (reveal_job_)
        reveal_job_->stop();
    if (auto_advance_job_)
        auto_advance_job_->stop();
}

void Show::begin_game(std::deque<int> queue) {
    play_queue_ = std::move(queue);
    played_history_.clear();
    played_song_titles_.clear();
}

void Show::forget_positions_from(int size) {
    std::erase_if(play_queue_, [size](int position) { return position >= size; });
}

void Show::forget_position(int position) {
    std::erase(play_queue_, position);
    for (int& queued : play_queue_)
        if (queued > position)
            --queued;
}

std::vector<int> Show::positions_to_come() const {
    std::vector<int> out(play_queue_.begin(), play_queue_.end());
    if (pending_start_)
        out.push_back(pending_start_->position);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

void Show::set_played_for_test(QStringList history_newest_first, QSet<QString> played_titles) {
    played_history_ = std::move(history_newest_first);
    played_song_titles_ = std::move(played_titles);
}

void Show::set_current_song_for_test(std::optional<QString> title, bool revealed) {
    current_song_ = std::move(title);
    song_revealed_ = revealed;
}

void Show::add_failed_start_for_test(const QString& path) {
    failed_start_paths_.insert(path);
}

void Show::hold_reveal_for_test(double remaining_ms) {
    reveal_remaining_ms_ = remaining_ms;
}

void Show::restart_clock_for_test(double remaining_s) {
    stop_timer_event_->store(true);
    is_playing_ = true;
    remaining_play_time_ = remaining_s;
    start_timer_thread();
}
