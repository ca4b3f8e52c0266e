#pragma once
// The decoding helper's FFmpeg work: one clip of one host audio file, as 44.1 kHz signed 16-bit stereo.
// Runs only inside the helper process (qel_music_bingo_decoder), never in the console: a damaged file
// may still crash FFmpeg, and that must end the helper only. Plain C++, no Qt, single thread.
#include "audio/decoder/decoder_protocol.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

namespace decoder {

constexpr int OUT_RATE = 44100;
constexpr int OUT_CHANNELS = 2;
constexpr int OUT_BYTES_PER_FRAME = OUT_CHANNELS * 2;

// What a file may claim before anything is allocated for it.
constexpr int MIN_SAMPLE_RATE = 8000;
constexpr int MAX_SAMPLE_RATE = 384000;
constexpr int MAX_CHANNELS = 8;

struct ClipRequest {
    std::string path;   // a local file, UTF-8
    double start_s = 0; // offset into the track
    double length_s = 0;
    std::chrono::steady_clock::time_point deadline;
};

struct ClipSink {
    // Once, after the file is open and its claims are checked, before any PCM. Below 0: length unknown.
    std::function<void(double track_length_s)> on_opened;
    // Interleaved stereo s16 frames in order; false stops decoding (the reader went away).
    std::function<bool(const char* data, std::size_t bytes)> on_pcm;
};

struct ClipOutcome {
    std::string error;      // empty when the clip went out whole or ended at the track's end
    bool cut_short = false; // some sound went out, then decoding stopped before the clip's end
};

// Decodes the clip, handing it to `sink` as it goes. On failure `error` is the message for the host
// (it names the file). A start at or past the end of the track is an error, and so is a clip cut short
// by the deadline or a damaged stream: what went out is not the clip that was asked for.
ClipOutcome decode_clip(const ClipRequest& request, const ClipSink& sink);

// "3:07" for 187.4 seconds.
std::string track_length_text(double seconds);

} // namespace decoder
