#pragma once
// How the console and the decoding helper talk. Shared by both sides; no Qt.
//
// The console starts the helper with its stdin, stdout and stderr connected to the console. It may
// start it early (a warm helper, whose libraries are loaded before a song needs it) and send the
// request later: the helper waits for it and only then applies its limits.
//   request (stdin, up to end of input):  "QELREQ1 <start_s> <length_s> <deadline_ms>\n<path, UTF-8>"
//   ready (stdout): one READY_BYTE as soon as the helper runs (its libraries are loaded), before it
//     reads the request; the console may wait for it to know a warm helper is really warm.
//   answer (stdout): the 8 bytes of PCM_MAGIC, the track length in microseconds as a little-endian
//     int64 (below 0 when unknown), then interleaved stereo s16 frames at 44.1 kHz, native byte
//     order, up to the end of the clip or the end of the track.
//   exit status: 0 when the clip went out whole or cut at the track's end; EXIT_REFUSED with a
//     message for the host on stderr (it names the file) when the file cannot be played.
#include <cstdint>

namespace decoder {
constexpr char REQUEST_TAG[] = "QELREQ1";
constexpr char READY_BYTE = 'R';
constexpr char PCM_MAGIC[8] = {'Q', 'E', 'L', 'P', 'C', 'M', '1', '\n'};
constexpr int ANSWER_HEADER_BYTES = 16;
constexpr int EXIT_REFUSED = 2;
constexpr int EXIT_BAD_REQUEST = 3;
constexpr int MAX_REQUEST_BYTES = 65536;
// The helper's address space once the request is in: enough for any real clip, small enough that a
// header asking for gigabytes fails inside the helper.
constexpr std::uint64_t ADDRESS_SPACE_BYTES = 512ull << 20;
// No single FFmpeg allocation may be larger than this.
constexpr std::uint64_t MAX_ALLOC_BYTES = 128ull << 20;
} // namespace decoder
