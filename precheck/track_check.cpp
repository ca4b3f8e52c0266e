/*
 * Turns per-track analyses into the problem list that CHECK GAME shows, and produces those
 * analyses by decoding each track's clip window. analyse_track checks and decodes one file, and
 * analyse_samples measures the decoded samples. find_track_problems applies the file, clip,
 * loudness and title rules and sorts the result by severity. A TrackCheckRun hands paths to
 * detached workers through a shared state: an atomic counter gives each index to one worker, each
 * worker writes only its own result slots, and the last worker to end delivers every result.
 * Cached analyses, keyed by file identity and window, skip decoding.
 */
#include "precheck/track_check.h"
#include "audio/decode_client.h"
#include "audio/decode_process.h"
#include "base/run_detached.h"
#include "cards/card_fonts.h"
#include "cards/shaped_titles.h"
#include "cards/title_fit.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <map>
#ifdef __linux__
#include <sys/resource.h>
#include <unistd.h>
#endif

// Every enumerator has a case; the empty string after the switch is reached only by a value
// outside the enum.
QString track_problem_text(TrackProblemKind kind) {
    switch (kind) {
    case TrackProblemKind::missing_file:
        return QStringLiteral("File missing");
    case TrackProblemKind::unreadable_file:
        return QStringLiteral("File cannot be read");
    case TrackProblemKind::cannot_decode:
        return QStringLiteral("Cannot be played");
    case TrackProblemKind::cannot_start:
        return QStringLiteral("Shorter than Start(s)");
    case TrackProblemKind::runs_into_end:
        return QStringLiteral("Clip runs into the end");
    case TrackProblemKind::silent_clip:
        return QStringLiteral("Silence in the clip");
    case TrackProblemKind::loudness_outlier:
        return QStringLiteral("Loudness stands out");
    case TrackProblemKind::blank_title:
        return QStringLiteral("Title is blank");
    case TrackProblemKind::duplicate_title:
        return QStringLiteral("Same title twice");
    case TrackProblemKind::unprintable_title:
        return QStringLiteral("Title cannot be printed");
    case TrackProblemKind::title_too_long:
        return QStringLiteral("Title too long for a card");
    }
    return {};
}

namespace {
// Lowers the priority both of the decoder (through DecoderOptions) and, on Linux, of each worker
// thread.
constexpr int CHECK_NICENESS = 5;

// Whole seconds print without a decimal and others with one: 30 gives "30", and 30.4 gives "30.4".
QString seconds_text(double s) {
    return QString::number(s, 'f', s == std::floor(s) ? 0 : 1);
}

// Nothing on the card would show: only spaces, line breaks, controls and invisible format marks.
bool is_blank_title(const QString& title) {
    // An empty title passes all_of vacuously, so it counts as blank.
    return std::all_of(title.begin(), title.end(), [](QChar c) {
        return c.isSpace() || c.category() == QChar::Other_Control || c.category() == QChar::Other_Format;
    });
}

// Characters as the host can read them in the table: an invisible one by its code point.
QString readable_characters(const QString& characters) {
    // Consecutive printable, non-space characters share one part, and each space or invisible
    // character becomes its own "U+" part, padded to four hex digits. For example, "ab c" gives
    // "ab U+0020 c". after_code starts true so that the first printable character opens a part.
    QStringList parts;
    bool after_code = true;
    for (const char32_t c : characters.toUcs4()) {
        if (QChar::isPrint(c) && !QChar::isSpace(c)) {
            if (after_code)
                parts.push_back(QString());
            parts.back() += QString::fromUcs4(&c, 1);
            after_code = false;
        } else {
            parts.push_back(
                QStringLiteral("U+%1").arg(static_cast<uint>(c), 4, 16, QLatin1Char('0')).toUpper());
            after_code = true;
        }
    }
    return parts.join(QLatin1Char(' '));
}

// Only a decoded clip can be silent. A clip with no integrated loudness counts as silent too, and
// find_track_problems reports it as wholly silent.
bool is_silent(const TrackAnalysis& a) {
    return a.outcome == TrackAnalysis::Outcome::ok &&
           (a.loudness.longest_quiet_s > SILENT_RUN_S || !a.loudness.has_lufs);
}
} // namespace

TrackAnalysis analyse_samples(const std::vector<int16_t>& samples, double track_length_s) {
    TrackAnalysis a;
    a.track_length_s = track_length_s;
    // Samples are interleaved stereo, so two samples make one frame: 2 × LOUDNESS_RATE_HZ × 42
    // samples give 42 s. The integer division drops an odd last sample.
    a.decoded_s = static_cast<double>(samples.size() / 2) / LOUDNESS_RATE_HZ;
    const ClipLoudness l = measure_loudness(samples);
    a.loudness.has_lufs = l.integrated_lufs.has_value();
    // An unmeasured clip leaves lufs at 0, so has_lufs must be checked before lufs is read.
    a.loudness.lufs = l.integrated_lufs.value_or(0.0);
    a.loudness.sample_peak = l.sample_peak;
    a.loudness.longest_quiet_s = longest_quiet_run_s(samples, SILENCE_DBFS);
    a.loudness.length_s = track_length_s;
    a.loudness.decoded_s = a.decoded_s;
    return a;
}

namespace {
void add_titles_too_long(const Playlist& playlist, const std::vector<CardFontFile>& fonts, int font_size_pt,
                         std::vector<TrackProblem>& out) {
    // One shaper serves every title. Blank titles are skipped because they are already reported as
    // blank_title.
    TextShaper shaper(fonts);
    for (std::size_t i = 0; i < playlist.size(); ++i) {
        if (is_blank_title(playlist[i].title) ||
            title_fits_card_cell(playlist[i].title, font_size_pt, shaper))
            continue;
        out.push_back({static_cast<int>(i), TrackProblemKind::title_too_long,
                       QStringLiteral("Even at %1 pt it runs over its card cell. Shorten the title.")
                           .arg(TITLE_FLOOR_PT)});
    }
}
} // namespace

std::optional<double> game_median_lufs(const std::vector<TrackAnalysis>& analyses) {
    std::vector<double> values;
    // Silent clips are left out so that a dead clip cannot pull the game's middle down, and failed
    // or unmeasured tracks have no value to add.
    for (const TrackAnalysis& a : analyses)
        if (a.outcome == TrackAnalysis::Outcome::ok && a.loudness.has_lufs && !is_silent(a))
            values.push_back(a.loudness.lufs);
    return median(std::move(values));
}

std::vector<TrackProblem> find_track_problems(const Playlist& playlist,
                                              const std::vector<TrackAnalysis>& analyses,
                                              const ClipWindow& window,
                                              const std::vector<CardFontFile>& fonts, int card_font_size_pt) {
    std::vector<TrackProblem> out;
    const std::optional<double> middle = game_median_lufs(analyses);
    const double clip_end_s = window.start_s + window.play_s;
    // Stops at the shorter list, so a track without an analysis gets no file or clip check; the
    // title checks below still cover the whole playlist.
    for (std::size_t i = 0; i < playlist.size() && i < analyses.size(); ++i) {
        const TrackAnalysis& a = analyses[i];
        const int track = static_cast<int>(i);
        using O = TrackAnalysis::Outcome;
        switch (a.outcome) {
        case O::missing:
            out.push_back({track, TrackProblemKind::missing_file, playlist[i].file});
            continue;
        case O::unreadable:
            out.push_back({track, TrackProblemKind::unreadable_file, a.error});
            continue;
        case O::cannot_decode:
            out.push_back({track, TrackProblemKind::cannot_decode, a.error});
            continue;
        case O::cannot_start:
            out.push_back({track, TrackProblemKind::cannot_start,
                           QStringLiteral("The track is %1 long; Start(s) is %2.")
                               .arg(format_track_length(a.track_length_s), seconds_text(window.start_s))});
            continue;
        case O::ok:
            break;
        }
        // The show refuses a clip of less than a second (a blip nobody would know): so does the check.
        if (a.decoded_s < std::min(1.0, window.play_s)) {
            out.push_back(
                {track, TrackProblemKind::cannot_decode,
                 QStringLiteral("Less than a second of sound from Start(s) %1 on: the file is damaged "
                                "or shorter than it claims.")
                     .arg(seconds_text(window.start_s))});
            continue;
        }
        // Half a second of slack: lengths from headers and decoders differ by a few frames.
        const bool short_by_length = a.track_length_s > 0 && a.track_length_s + 0.5 < clip_end_s;
        const bool short_by_samples = a.decoded_s + 0.5 < window.play_s;
        if (short_by_length || short_by_samples) {
            // Without a header length, the end is estimated as Start(s) plus the decoded seconds.
            // There is no continue here, so silence and loudness are still checked.
            const double length = a.track_length_s > 0 ? a.track_length_s : window.start_s + a.decoded_s;
            out.push_back({track, TrackProblemKind::runs_into_end,
                           QStringLiteral("The track ends at %1, before Start(s) + Play(s) = %2 s.")
                               .arg(format_track_length(length), seconds_text(clip_end_s))});
        }
        // A clip is reported as silent or as a loudness outlier, never both. For an outlier, a
        // median of -14 LUFS and a clip at -7 LUFS differ by 7 LU, which is over 6, giving "7.0 LU
        // louder than the game's middle (-14.0 LUFS)."
        if (is_silent(a)) {
            out.push_back({track, TrackProblemKind::silent_clip,
                           a.loudness.has_lufs ? QStringLiteral("%1 s in a row below %2 dBFS.")
                                                     .arg(QString::number(a.loudness.longest_quiet_s, 'f', 1))
                                                     .arg(SILENCE_DBFS)
                                               : QStringLiteral("The whole clip is silent.")});
        } else if (middle && a.loudness.has_lufs &&
                   std::abs(a.loudness.lufs - *middle) > LOUDNESS_OUTLIER_LU) {
            const double diff = a.loudness.lufs - *middle;
            out.push_back({track, TrackProblemKind::loudness_outlier,
                           QStringLiteral("%1 LU %2 than the game's middle (%3 LUFS).")
                               .arg(QString::number(std::abs(diff), 'f', 1),
                                    diff > 0 ? QStringLiteral("louder") : QStringLiteral("quieter"),
                                    QString::number(*middle, 'f', 1))});
        }
    }
    for (std::size_t i = 0; i < playlist.size(); ++i)
        if (is_blank_title(playlist[i].title))
            out.push_back({static_cast<int>(i), TrackProblemKind::blank_title,
                           QStringLiteral("Its card cells would be empty. Give the track a title.")});
    // std::map groups exactly identical text, so titles that differ only in case or spacing are
    // not duplicates, while two empty titles are.
    std::map<QString, std::vector<int>> by_title;
    for (std::size_t i = 0; i < playlist.size(); ++i)
        by_title[playlist[i].title].push_back(static_cast<int>(i));
    for (const auto& [title, tracks] : by_title) {
        if (tracks.size() < 2)
            continue;
        // Each track in a group gets its own row naming the others one-based: indices 1 and 4 give
        // "Also the title of track 5." and "Also the title of track 2."
        for (const int t : tracks) {
            QStringList others;
            for (const int o : tracks)
                if (o != t)
                    others << QString::number(o + 1);
            out.push_back(
                {t, TrackProblemKind::duplicate_title,
                 QStringLiteral("Also the title of track %1.").arg(others.join(QStringLiteral(", ")))});
        }
    }
    for (std::size_t i = 0; i < playlist.size(); ++i) {
        const QString missing = unprintable_characters(playlist[i].title, fonts);
        if (!missing.isEmpty())
            out.push_back(
                {static_cast<int>(i), TrackProblemKind::unprintable_title,
                 QStringLiteral("The cards have no letter for: %1").arg(readable_characters(missing))});
    }
    add_titles_too_long(playlist, fonts, card_font_size_pt, out);
    // Orders by the enum's severity order, then by track; the stable sort keeps ties in the order
    // they were added.
    std::stable_sort(out.begin(), out.end(), [](const TrackProblem& a, const TrackProblem& b) {
        return a.kind != b.kind ? a.kind < b.kind : a.track < b.track;
    });
    return out;
}

TrackAnalysis analyse_track(const QString& path, const ClipWindow& window) {
    TrackAnalysis a;
    const QFileInfo info(path);
    // A directory or any other non-file at the path counts as missing.
    if (!info.exists() || !info.isFile()) {
        a.outcome = TrackAnalysis::Outcome::missing;
        return a;
    }
    // The file is opened only to learn whether it can be read and, if not, why; the decoder reads
    // it on its own.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        a.outcome = TrackAnalysis::Outcome::unreadable;
        a.error = file.errorString();
        return a;
    }
    file.close();
    // The check is background work: its decoding yields the processor to the show and the window.
    DecoderOptions options = DecoderOptions::current();
    options.niceness = CHECK_NICENESS;
    const auto run = DecodeRun::start(path, window.start_s, window.play_s, options);
    run->wait_finished();
    if (auto why = run->failure()) {
        // A track shorter than the start still tells its length (the helper reads it before refusing);
        // anything else, a clip cut short included, is a track that cannot be played as asked.
        const double length_s = run->track_length_s();
        // A 25 s track with Start(s) 30 gives cannot_start with length 25. An unknown (negative)
        // length or a cut-short decode gives cannot_decode with the decoder's reason.
        if (!run->cut_short() && length_s >= 0 && length_s <= window.start_s) {
            a.outcome = TrackAnalysis::Outcome::cannot_start;
            a.track_length_s = length_s;
        } else {
            a.outcome = TrackAnalysis::Outcome::cannot_decode;
            a.error = *why;
        }
        return a;
    }
    return analyse_samples(run->samples(), run->track_length_s());
}

// The absolute path gives different spellings of one file the same key. A replaced file changes
// its size or time, and another Start(s) or Play(s) changes the window; either one misses the
// cache.
QString track_cache_key(const QString& path, const ClipWindow& window) {
    const QFileInfo info(path);
    if (!info.exists())
        return {};
    return loudness_key(info.absoluteFilePath(), info.size(), info.lastModified().toMSecsSinceEpoch(),
                        window.start_s, window.play_s);
}

// Owned jointly by the run and every worker, so it lives until the last owner lets go. paths,
// window, known and the callbacks are set before any worker starts and are only read afterwards.
struct TrackCheckState {
    std::vector<QString> paths;
    ClipWindow window;
    QHash<QString, TrackAnalysis> known;
    TrackCheckRun::TrackCallback on_track;
    TrackCheckRun::DoneCallback on_done;
    std::atomic<bool> cancelled{false};
    std::atomic<int> next{0};
    std::atomic<int> finished{0};
    std::atomic<int> running{0};
    std::vector<TrackAnalysis> results; // each worker writes only the slots it took
    std::mutex mutex;
    std::condition_variable ended;

    void work() {
#ifdef __linux__
        // Per thread on Linux: the analysis yields to the UI thread and to a song start.
        setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), CHECK_NICENESS);
#endif
        for (;;) {
            if (cancelled.load())
                break;
            // fetch_add gives each index to exactly one worker, and an index at or past the end
            // ends this worker.
            const int i = next.fetch_add(1);
            if (i >= static_cast<int>(paths.size()))
                break;
            const QString& path = paths[static_cast<std::size_t>(i)];
            const QString key = track_cache_key(path, window);
            // A missing file has an empty key, so it is never looked up; it is analysed and found
            // missing.
            auto hit = key.isEmpty() ? known.constEnd() : known.constFind(key);
            TrackAnalysis a = hit != known.constEnd() ? *hit : analyse_track(path, window);
            // on_track runs on this worker before the result is stored and counted.
            if (on_track)
                on_track(i, key, a);
            results[static_cast<std::size_t>(i)] = std::move(a);
            finished.fetch_add(1);
        }
        // Decrementing under the mutex pairs with wait(), so the notification cannot fall between
        // wait's check and its sleep. Only the worker that brings running to 0 calls on_done,
        // moving the results out.
        std::unique_lock lock(mutex);
        if (--running == 0) {
            if (on_done)
                on_done(std::move(results), cancelled.load());
            ended.notify_all();
        }
    }
};

TrackCheckRun::TrackCheckRun(std::vector<QString> paths, ClipWindow window,
                             QHash<QString, TrackAnalysis> known, TrackCallback on_track,
                             DoneCallback on_done, int workers)
    : state_(std::make_shared<TrackCheckState>()) {
    state_->paths = std::move(paths);
    state_->window = window;
    state_->known = std::move(known);
    state_->on_track = std::move(on_track);
    state_->on_done = std::move(on_done);
    state_->results.resize(state_->paths.size());
    // hardware_concurrency may return 0, hence the floor of 1. The count is then capped by the
    // number of paths: 8 cores and 3 paths give 3 workers, and no paths give 1 worker, which ends
    // at once with an empty list.
    if (workers <= 0)
        workers = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    workers =
        std::max(1, std::min(workers, static_cast<int>(std::max<std::size_t>(1, state_->paths.size()))));
    // Set before any worker starts, so an early finisher cannot bring it to 0 while other workers
    // are still to come.
    state_->running = workers;
    // Each worker co-owns the state, so the run may go (cancelled) while they finish their track.
    for (int w = 0; w < workers; ++w)
        run_detached([s = state_] { s->work(); });
}

TrackCheckRun::~TrackCheckRun() {
    cancel();
}

void TrackCheckRun::cancel() {
    state_->cancelled.store(true);
}

int TrackCheckRun::finished() const {
    return state_->finished.load();
}

int TrackCheckRun::total() const {
    return static_cast<int>(state_->paths.size());
}

int TrackCheckRun::running_workers() const {
    return state_->running.load();
}

void TrackCheckRun::wait() {
    std::unique_lock lock(state_->mutex);
    state_->ended.wait(lock, [&] { return state_->running.load() == 0; });
}
