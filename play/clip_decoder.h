#pragma once
// Decoding a clip with FFmpeg, for audio files SDL2_mixer cannot load itself (AAC in .m4a). The clip
// comes back as a complete 44.1 kHz, signed 16-bit, stereo WAV file in memory. Any thread.
#include "app/result.h"
#include <QByteArray>
#include <QString>

struct DecodedClip {
    QByteArray wav;              // a whole RIFF/WAVE file
    double track_length_s = -1;  // length of the whole track; below 0 when the file does not tell
    double clip_length_s = 0;    // length of the decoded clip
};

// Decodes `length_s` seconds from `start_s` into the track. A start at or past the end of the track is
// an error, as is a file that holds no audio stream FFmpeg can decode.
Result<DecodedClip> decode_clip_to_wav(const QString& path, double start_s, double length_s);

// The track's length in seconds as its container states it, or a failure when it cannot be read.
Result<double> probe_track_length_s(const QString& path);

// "3:07" for 187.4 seconds: how a track's length is written in messages.
QString format_track_length(double seconds);
