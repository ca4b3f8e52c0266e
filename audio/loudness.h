#pragma once
// Loudness of a clip and the gain that brings it to the game's common level. Pure functions over
// decoded PCM (interleaved stereo s16 at 44100 Hz, as the decoding helper gives it), safe on any thread;
// plus the file that keeps measured loudness between runs.
#include "base/result.h"

#include <QHash>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

inline constexpr int LOUDNESS_RATE_HZ = 44100;

struct ClipLoudness {
    std::optional<double> integrated_lufs; // EBU R128; none when the clip is all below the gate
    double sample_peak = 0;                // largest |sample| / 32768, 0..1
};

// EBU R128 integrated loudness (libebur128) and the sample peak of the clip.
ClipLoudness measure_loudness(const std::vector<int16_t>& interleaved_stereo);

// The longest run, in seconds, of 100 ms blocks whose RMS (both channels) is below `threshold_dbfs`.
double longest_quiet_run_s(const std::vector<int16_t>& interleaved_stereo, double threshold_dbfs = -50.0);

// The middle value (mean of the two middle ones for an even count); none for an empty list.
std::optional<double> median(std::vector<double> values);

// The playback gain that brings a clip of `lufs` to `target_lufs`: turning down always; turning up only
// as far as its peak stays at or below full scale; never above `max_gain`. 1.0 when unknown.
double even_loudness_gain(std::optional<double> lufs, double sample_peak, std::optional<double> target_lufs,
                          double max_gain = 4.0);

// Measured loudness kept between runs, keyed by the file and the clip window it was measured on.
struct LoudnessEntry {
    double lufs = 0;
    bool has_lufs = false; // a silent clip has no integrated loudness
    double sample_peak = 0;
    double longest_quiet_s = 0;
    double length_s = -1; // the whole track, when known
    double decoded_s = 0; // seconds of the window the track has
};
inline const QString LOUDNESS_FILE_NAME = QStringLiteral("qel_loudness.json");

// "<path>|<size>|<mtime ms>|<start s>|<play s>": a changed file or window is measured again.
QString loudness_key(const QString& path, qint64 size, qint64 mtime_ms, double start_s, double play_s);

QByteArray loudness_cache_to_stored_json(const QHash<QString, LoudnessEntry>& entries);
Result<QHash<QString, LoudnessEntry>> loudness_cache_from_stored_json(const QByteArray& bytes);

struct LoudnessCacheLoad {
    QHash<QString, LoudnessEntry> entries;
    QString kept_aside_as; // a damaged file moved aside; empty when none
};
// A missing file is an empty cache; a damaged one is moved aside and gives an empty cache.
LoudnessCacheLoad load_loudness_cache(const QString& path);
Status save_loudness_cache(const QString& path, const QHash<QString, LoudnessEntry>& entries);
