#pragma once
// The pre-show check of a game: what can go wrong with each track's clip (missing, unreadable, cannot
// start, runs into the end, silent, far louder or quieter than the rest, a blank title, a title shared
// with another track, one the cards cannot print or one too long for a card cell). The decisions are pure
// functions over per-track analyses; a TrackCheckRun produces those analyses on worker threads.
#include "audio/loudness.h"
#include "game/library_types.h"

#include <QHash>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

struct CardFontFile;

// In order of severity, most severe first.
enum class TrackProblemKind {
    missing_file,
    unreadable_file,
    cannot_decode,
    cannot_start,
    runs_into_end,
    silent_clip,
    loudness_outlier,
    blank_title,
    duplicate_title,
    unprintable_title,
    title_too_long,
};

// "File missing", "Cannot be played", ...: the problem column of the check's table.
QString track_problem_text(TrackProblemKind kind);

struct TrackProblem {
    int track = 0; // index in the playlist
    TrackProblemKind kind = TrackProblemKind::missing_file;
    QString detail;
};

struct ClipWindow {
    double start_s = 30;
    double play_s = 42;
};

// What one track's file gave. Made by analyse_track (on a worker) or found in the run's cache.
struct TrackAnalysis {
    enum class Outcome { ok, missing, unreadable, cannot_decode, cannot_start };
    Outcome outcome = Outcome::ok;
    QString error;              // the reader's or decoder's own words when not ok
    double track_length_s = -1; // whole file, when known
    double decoded_s = 0;       // seconds of the clip window that the file has
    LoudnessEntry loudness;     // valid when ok
};

// A clip more than this far from the game's median loudness stands out in the room.
inline constexpr double LOUDNESS_OUTLIER_LU = 6.0;
// Quiet that long at the clip's start or in its middle sounds like a dead clip.
inline constexpr double SILENT_RUN_S = 3.0;
inline constexpr double SILENCE_DBFS = -50.0;

// The analysis of decoded samples of the clip window (pure).
TrackAnalysis analyse_samples(const std::vector<int16_t>& interleaved_stereo, double track_length_s);

// The game's median of the measured clip loudness (tracks without one left out).
std::optional<double> game_median_lufs(const std::vector<TrackAnalysis>& analyses);

// Every problem of the game, sorted by severity, then by track. `analyses[i]` belongs to `playlist[i]`.
// Titles are compared as exact text, as the cards compare them; a title too long for a card cell even
// at the smallest size the cards set it at is one at `card_font_size_pt`.
std::vector<TrackProblem> find_track_problems(const Playlist& playlist,
                                              const std::vector<TrackAnalysis>& analyses,
                                              const ClipWindow& window,
                                              const std::vector<CardFontFile>& fonts,
                                              int card_font_size_pt = 11);

// Reads and decodes one track's clip window and analyses it. Blocking; any thread.
TrackAnalysis analyse_track(const QString& path, const ClipWindow& window);

// Identity of a file's current content for caching: path, size and modification time, plus the window.
// Empty when the file does not exist.
QString track_cache_key(const QString& path, const ClipWindow& window);

// Analyses a game's tracks on a small pool of worker threads (one per core). Tracks whose key is in
// `known` are not decoded again. `on_track` runs on a worker after each track; `on_done` once, on the
// last worker to finish, with every analysis in playlist order (those not reached when cancelled stay
// default). The workers are detached (base/run_detached.h) and hold their own state: destroying the
// run cancels it without waiting, so closing the program never waits for a decode. The callbacks run
// on the workers, possibly after the run has gone: they follow run_detached's rule and reach the UI
// only through a PostBox.
class TrackCheckRun {
  public:
    using TrackCallback = std::function<void(int track, const QString& key, const TrackAnalysis& analysis)>;
    using DoneCallback = std::function<void(std::vector<TrackAnalysis> analyses, bool cancelled)>;

    TrackCheckRun(std::vector<QString> paths, ClipWindow window, QHash<QString, TrackAnalysis> known,
                  TrackCallback on_track, DoneCallback on_done, int workers = 0);
    ~TrackCheckRun();
    TrackCheckRun(const TrackCheckRun&) = delete;
    TrackCheckRun& operator=(const TrackCheckRun&) = delete;

    // Workers finish the track in hand and take no other. Returns at once.
    void cancel();
    int finished() const;
    int total() const;
    // Blocks until every worker has ended (tests and benchmarks).
    void wait();
    // Worker threads still running.
    int running_workers() const;

  private:
    std::shared_ptr<struct TrackCheckState> state_;
};
