/*
 * Measures decoded interleaved stereo s16 clips, turns the measurement into a playback gain, and
 * keeps the results in a JSON file between runs. The measuring functions only read the samples,
 * and the gain function works from their results. Cache entries are keyed by a text that holds the
 * file's identity and the clip window, so a changed file or window misses the cache. The cache is
 * held as a QHash of LoudnessEntry, converted to and from the stored JSON form, and loaded and
 * saved with the json_text file steps: an atomic write, and moving a damaged file aside.
 */
#include "audio/loudness.h"
#include "base/json_text.h"

#include <QFile>
#include <algorithm>
#include <cmath>
#include <ebur128.h>
#include <memory>

// The peak is taken over every sample before any other check. So a clip too short for libebur128,
// or one with an odd trailing sample left out of the frame count, still reports its peak.
ClipLoudness measure_loudness(const std::vector<int16_t>& samples) {
    ClipLoudness out;
    int peak = 0;
    for (const int16_t s : samples)
        peak = std::max(peak, std::abs(static_cast<int>(s)));
    // Dividing by 32768 maps -32768 to exactly 1.0 and 32767 to just under it; a peak of 16384
    // gives 0.5.
    out.sample_peak = peak / 32768.0;
    const std::size_t frames = samples.size() / 2;
    // With no whole frame, integrated_lufs stays empty while the peak is still filled in.
    if (frames == 0)
        return out;
    // ebur128_destroy takes a pointer to the state pointer, hence &s in the deleter. The
    // unique_ptr frees the state on every return below, and a null from init is caught by the next
    // check.
    std::unique_ptr<ebur128_state, void (*)(ebur128_state*)> state(
        ebur128_init(2, LOUDNESS_RATE_HZ, EBUR128_MODE_I), [](ebur128_state* s) { ebur128_destroy(&s); });
    if (!state)
        return out;
    // A failure to start the state or to add the frames leaves integrated_lufs empty rather than
    // zero.
    if (ebur128_add_frames_short(state.get(), samples.data(), frames) != EBUR128_SUCCESS)
        return out;
    double lufs = 0;
    // A clip entirely below the gate gives a non-finite loudness, which is filtered out here and
    // leaves the optional empty.
    if (ebur128_loudness_global(state.get(), &lufs) == EBUR128_SUCCESS && std::isfinite(lufs))
        out.integrated_lufs = lufs;
    return out;
}

// Blocks are 4410 frames, and the last one may be shorter. Each block's mean square over both
// channels is compared with the squared threshold, so no square root is needed. Quiet blocks add
// their frames to the current run, and a loud block resets it. Empty input gives 0.
double longest_quiet_run_s(const std::vector<int16_t>& samples, double threshold_dbfs) {
    constexpr std::size_t block_frames = LOUDNESS_RATE_HZ / 10;
    // Converts dBFS to sample units: -50 dBFS gives 10^-2.5 * 32768 ≈ 103.6.
    const double threshold = std::pow(10.0, threshold_dbfs / 20.0) * 32768.0;
    const double threshold_sq = threshold * threshold;
    const std::size_t frames = samples.size() / 2;
    std::size_t run = 0, longest = 0;
    for (std::size_t start = 0; start < frames; start += block_frames) {
        const std::size_t end = std::min(frames, start + block_frames);
        // Whole numbers: exact (a block's sum stays far below 2^63) and quick to add up.
        std::int64_t sum = 0;
        for (std::size_t i = 2 * start; i < 2 * end; ++i)
            sum += static_cast<std::int32_t>(samples[i]) * samples[i];
        // The divisor is the block's own sample count across both channels, so a short final block
        // is judged by its own mean.
        const double mean_sq = static_cast<double>(sum) / static_cast<double>(2 * (end - start));
        if (mean_sq < threshold_sq) {
            run += end - start;
            longest = std::max(longest, run);
        } else {
            run = 0;
        }
    }
    // Converts frames to seconds: 30 quiet blocks are 132300 frames, which is 3.0 s.
    return static_cast<double>(longest) / LOUDNESS_RATE_HZ;
}

// The vector is taken by value, so sorting leaves the caller's list alone. {3,1,2} gives 2;
// {4,1,3,2} sorts to {1,2,3,4} and gives (2+3)/2 = 2.5.
std::optional<double> median(std::vector<double> values) {
    if (values.empty())
        return std::nullopt;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// Example: lufs -20 with target -14 gives wanted = 10^(6/20) ≈ 1.995. With a peak of 0.4 the
// headroom is 2.5, so 1.995 is returned; with a peak of 0.8 the headroom is 1.25, so 1.25 is
// returned.
double even_loudness_gain(std::optional<double> lufs, double sample_peak, std::optional<double> target_lufs,
                          double max_gain) {
    if (!lufs || !target_lufs)
        return 1.0;
    const double wanted = std::pow(10.0, (*target_lufs - *lufs) / 20.0);
    // A reduction is returned as is, with no clamping and without regard to max_gain.
    if (wanted <= 1.0)
        return wanted;
    // Raising stops where the loudest sample would reach full scale: the mixer would clip beyond it.
    const double headroom = sample_peak > 0 ? 1.0 / sample_peak : max_gain;
    // The outer max keeps a raise at least 1.0, so a max_gain below 1 still yields 1.0 rather than
    // turning the clip down.
    return std::max(1.0, std::min({wanted, headroom, max_gain}));
}

QString loudness_key(const QString& path, qint64 size, qint64 mtime_ms, double start_s, double play_s) {
    return QStringLiteral("%1|%2|%3|%4|%5").arg(path).arg(size).arg(mtime_ms).arg(start_s).arg(play_s);
}

// Values are rounded before writing: lufs and both lengths to 0.01, the peak to 0.00001 and the
// quiet run to 0.1 s. For example, a peak of 0.987654321 is stored as 0.98765.
QByteArray loudness_cache_to_stored_json(const QHash<QString, LoudnessEntry>& entries) {
    // Sorted keys: the file does not change from one save to the next unless an entry did.
    QStringList keys = entries.keys();
    keys.sort();
    nlohmann::ordered_json root = nlohmann::ordered_json::object();
    for (const QString& key : keys) {
        const LoudnessEntry& e = entries[key];
        nlohmann::ordered_json item = nlohmann::ordered_json::object();
        // Without a measured loudness the "lufs" member is left out, and reading the file back
        // leaves has_lufs false.
        if (e.has_lufs)
            item["lufs"] = std::round(e.lufs * 100.0) / 100.0;
        item["peak"] = std::round(e.sample_peak * 100000.0) / 100000.0;
        item["quiet_s"] = std::round(e.longest_quiet_s * 10.0) / 10.0;
        item["length_s"] = std::round(e.length_s * 100.0) / 100.0;
        item["clip_s"] = std::round(e.decoded_s * 100.0) / 100.0;
        root[key.toStdString()] = std::move(item);
    }
    return to_stored_json(root);
}

// A root that does not parse or is not an object fails the whole load. A member that is not an
// object is skipped. A field that is missing or not a number keeps the LoudnessEntry default: -1
// for length_s and 0 for the others.
Result<QHash<QString, LoudnessEntry>> loudness_cache_from_stored_json(const QByteArray& bytes) {
    using R = Result<QHash<QString, LoudnessEntry>>;
    auto parsed = parse_stored_json(bytes);
    if (!parsed)
        return R::fail(parsed.error);
    if (!parsed->is_object())
        return R::fail(QStringLiteral("not a JSON object"));
    QHash<QString, LoudnessEntry> out;
    for (const auto& [key, item] : parsed->items()) {
        if (!item.is_object())
            continue;
        LoudnessEntry e;
        if (auto it = item.find("lufs"); it != item.end() && it->is_number()) {
            e.lufs = it->get<double>();
            e.has_lufs = true;
        }
        if (auto it = item.find("peak"); it != item.end() && it->is_number())
            e.sample_peak = it->get<double>();
        if (auto it = item.find("quiet_s"); it != item.end() && it->is_number())
            e.longest_quiet_s = it->get<double>();
        if (auto it = item.find("length_s"); it != item.end() && it->is_number())
            e.length_s = it->get<double>();
        if (auto it = item.find("clip_s"); it != item.end() && it->is_number())
            e.decoded_s = it->get<double>();
        // utf8_to_qstring keeps a leading U+FEFF, so such a path yields the same key text as when
        // it was saved.
        out.insert(utf8_to_qstring(key), e);
    }
    return R::ok(std::move(out));
}

// A missing file gives an empty cache with no kept_aside_as. A file that opens and parses gives
// its entries. Any other file is renamed aside and an empty cache is returned, with kept_aside_as
// empty if the rename failed.
LoudnessCacheLoad load_loudness_cache(const QString& path) {
    LoudnessCacheLoad out;
    QFile file(path);
    if (!file.exists())
        return out;
    if (file.open(QIODevice::ReadOnly)) {
        if (auto parsed = loudness_cache_from_stored_json(file.readAll())) {
            out.entries = std::move(*parsed);
            return out;
        }
    }
    // The file is closed first so the rename does not act on a file this process still has open.
    file.close();
    out.kept_aside_as = keep_unreadable_file_aside(path);
    return out;
}

// The whole cache is rewritten on each save.
Status save_loudness_cache(const QString& path, const QHash<QString, LoudnessEntry>& entries) {
    return write_file_atomically(path, loudness_cache_to_stored_json(entries));
}
