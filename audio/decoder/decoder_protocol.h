#pragma once
// How the console and the decoding helper talk: every message, written by one function and read by one,
// and the limits both sides share. Shared by both sides; no Qt. The readers take bytes from a pipe or a
// socket whose other end may be damaged: a message with a missing or extra field, a number that is not
// plain decimal or does not fit, or a value out of its range is refused whole.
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
//     (fields apart by one space, the seconds as "%.17g" writes them; a niceness above 0 lowers the
//     clip process's priority: analysis, not a song about to start; the console always writes it)
//   answer (stdout): the 8 bytes of PCM_MAGIC, the track length in microseconds as a little-endian
//     int64 (below 0 when unknown), then interleaved stereo s16 frames at 44.1 kHz, native byte
//     order, up to the end of the clip or the end of the track.
//   exit status: 0 when the clip went out whole or ended at the track's end; EXIT_CUT_SHORT when the
//     helper stopped it before either (its deadline, a damaged stream) after some sound went out;
//     EXIT_REFUSED when the file cannot be played. Both with a message for the host on stderr (it
//     names the file).
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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
// The longest clip the helper decodes; a clip request beyond it is cut to it.
constexpr double MAX_CLIP_S = 600.0;
// The helper's address space once the request is in: enough for any real clip, small enough that a
// header asking for gigabytes fails inside the helper.
constexpr std::uint64_t ADDRESS_SPACE_BYTES = 512ull << 20;
// No single FFmpeg allocation may be larger than this.
constexpr std::uint64_t MAX_ALLOC_BYTES = 128ull << 20;

// The one-clip request. A reader takes only a request whose fields hold these ranges.
struct ClipRequestMessage {
    double start_s = 0;  // into the track; 0 or more
    double length_s = 0; // 0 or more (the helper cuts it to MAX_CLIP_S)
    int deadline_ms = 0; // above 0
    int niceness = 0;    // 0 or more; above 0 lowers the clip process's priority
    std::string path;    // no NUL byte (a file name ends at one)
    bool operator==(const ClipRequestMessage&) const = default;
};
std::string encode_clip_request(const ClipRequestMessage& request);
std::optional<ClipRequestMessage> parse_clip_request(std::string_view text);

// One message from the console to the launcher: a clip request for the child to read, optionally
// preceded by the line that names a program to run in place of the child's own decoding.
struct LauncherRequest {
    std::string exec_program; // empty: the child decodes; otherwise no newline and no NUL byte
    std::string clip_request; // passed on unread: the child reads it, as any one-clip helper does
    bool operator==(const LauncherRequest&) const = default;
};
std::string encode_launcher_request(const LauncherRequest& request);
std::optional<LauncherRequest> parse_launcher_request(std::string_view text);

// The start of the answer on stdout, before the PCM.
struct AnswerHeader {
    std::int64_t track_length_us = -1; // below 0: unknown
    bool operator==(const AnswerHeader&) const = default;
};
// A track length in seconds as the header holds it: -1 when below 0 or not a number, the largest
// value when beyond it.
std::int64_t track_length_us(double seconds);
// The header's length in seconds, -1 when unknown.
double track_length_s(const AnswerHeader& header);
std::array<char, ANSWER_HEADER_BYTES> encode_answer_header(const AnswerHeader& header);
// Exactly ANSWER_HEADER_BYTES bytes.
std::optional<AnswerHeader> parse_answer_header(std::string_view bytes);

// The launcher's first message: its libraries are loaded.
std::string encode_ready();
bool parse_ready(std::string_view message);

// On a clip's status socket: the launcher made the clip's process ("P <pid>", a pidfd rides along) ...
std::string encode_forked_status(int pid);
std::optional<int> parse_forked_status(std::string_view message); // the pid, above 0

// ... and the process ended ("S <wait status> <cpu microseconds>").
struct EndedStatus {
    int wait_status = 0;  // as wait4() gives it; 0 or more
    long long cpu_us = 0; // user and system time of the process; 0 or more
    bool operator==(const EndedStatus&) const = default;
};
std::string encode_ended_status(const EndedStatus& status);
std::optional<EndedStatus> parse_ended_status(std::string_view message);
} // namespace decoder
