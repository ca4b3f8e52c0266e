#pragma once
// A clip of a host audio file as samples, decoded by the decoding helper in its own process. For
// analysis (the pre-show check, loudness): blocking, thread-safe, callable from any thread.
#include "base/result.h"
#include <QString>
#include <cstdint>
#include <vector>

struct DecodedClip {
    std::vector<int16_t> samples; // interleaved stereo s16 at 44100 Hz
    double track_length_s = -1;   // whole file's length when known
};

// Decodes `length_s` seconds from `start_s` seconds into the track (less when the track ends first).
// A start at or past the end of the track, a file that holds no playable sound, and a helper that
// crashed, hung or ran out of its limits are errors with a readable message naming the file.
Result<DecodedClip> decode_clip(const QString& path, double start_s, double length_s);

// "3:07" for 187.4 seconds: how a track's length is written in messages.
QString format_track_length(double seconds);
