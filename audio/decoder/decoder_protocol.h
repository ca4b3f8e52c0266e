#pragma once
// How the console and the decoding helper talk. Shared by both sides; no Qt.
//
// The helper runs in one of two ways.
//
// Launcher ("qel_music_bingo_decoder --launcher"), the way the console runs it on Linux. It loads
// FFmpeg once and then forks one child per clip; the launcher itself never opens a host file, so a file
// cannot take it down. Its stdin is a SOCK_SEQPACKET socket to the console (the control socket):
//   - it sends one READY_BYTE message as soon as it runs (its libraries are loaded);
//   - each message from the console is one clip request (the one-clip request below, optionally
//     preceded by the line "QELEXEC <program>\n") carrying three descriptors (SCM_RIGHTS): the
//     write end of the PCM pipe, the write end of the message pipe, and a SOCK_SEQPACKET status socket;
//   - for each request it forks a child, which makes the two pipes its stdout and stderr, applies the
//     limits and decodes (or, with QELEXEC, runs that program as the one-clip helper: tests put a
//     helper that crashes or hangs there). Then it sends on the status socket "P <pid>" with a pidfd
//     of the child (SCM_RIGHTS), through which the console can kill the child at its deadline, and
//     once the child has ended "S <wait status> <cpu microseconds>", and closes the status socket;
//   - when the control socket closes (the console went away) it reports its running children and
//     exits.
//
// One clip (no arguments), the way the console runs it elsewhere (one process per clip): reads one
// request from stdin, answers on stdout and stderr, exits.
//   request (up to end of input):  "QELREQ2 <start_s> <length_s> <deadline_ms> [<niceness>]\n<path, UTF-8>"
//     (a niceness above 0 lowers the clip process's priority: analysis, not a song about to start)
//   answer (stdout): the 8 bytes of PCM_MAGIC, the track length in microseconds as a little-endian
//     int64 (below 0 when unknown), then interleaved stereo s16 frames at 44.1 kHz, native byte
//     order, up to the end of the clip or the end of the track.
//   exit status: 0 when the clip went out whole or ended at the track's end; EXIT_CUT_SHORT when the
//     helper stopped it before either (its deadline, a damaged stream) after some sound went out;
//     EXIT_REFUSED when the file cannot be played. Both with a message for the host on stderr (it
//     names the file).
#include <cstdint>

namespace decoder {
constexpr char LAUNCHER_ARG[] = "--launcher";
constexpr char REQUEST_TAG[] = "QELREQ2";
constexpr char EXEC_TAG[] = "QELEXEC";
constexpr char READY_BYTE = 'R';
constexpr char PCM_MAGIC[8] = {'Q', 'E', 'L', 'P', 'C', 'M', '2', '\n'};
constexpr int ANSWER_HEADER_BYTES = 16;
constexpr int EXIT_REFUSED = 2;
constexpr int EXIT_BAD_REQUEST = 3;
constexpr int EXIT_CUT_SHORT = 4;
constexpr int MAX_REQUEST_BYTES = 65536;
constexpr int STATUS_MESSAGE_BYTES = 128;
// The helper's address space once the request is in: enough for any real clip, small enough that a
// header asking for gigabytes fails inside the helper.
constexpr std::uint64_t ADDRESS_SPACE_BYTES = 512ull << 20;
// No single FFmpeg allocation may be larger than this.
constexpr std::uint64_t MAX_ALLOC_BYTES = 128ull << 20;
} // namespace decoder
