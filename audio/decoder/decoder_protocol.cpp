/*
 * Writes and reads every message between the console and the decoding helper: space-separated text
 * lines, a fixed 16-byte binary answer header, a one-byte ready message and the two status lines
 * on a clip's socket. Each encode_ function has one matching parse_ function. A parse_ function
 * returns nullopt on any malformed input rather than a partial value. Text parsers split with
 * fields_of and read numbers with number_in, so every numeric field must be plain decimal starting
 * with a digit. A launcher request carries its clip request unread; the child parses that inner
 * request itself.
 */
#include "audio/decoder/decoder_protocol.h"

#include <charconv>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

namespace decoder {
namespace {
constexpr char FORKED_TAG[] = "P";
constexpr char ENDED_TAG[] = "S";

// The fields of a line, apart by single spaces, up to one more than `most` (enough to refuse the line).
// Two spaces make an empty field, which no reader takes.
std::vector<std::string_view> fields_of(std::string_view line, std::size_t most) {
    std::vector<std::string_view> out;
    for (;;) {
        const auto space = line.find(' ');
        out.push_back(line.substr(0, space));
        // Returning once the count passes `most` lets callers refuse extra fields cheaply:
        // fields_of("S 5 7 8", 3) stops after pushing "8" with four fields, and parse_ended_status
        // rejects that count.
        if (space == std::string_view::npos || out.size() > most)
            return out;
        line.remove_prefix(space + 1);
    }
}

// A whole field as a number. It must start with a digit, which keeps out signs, spaces, "inf" and
// "nan"; from_chars refuses what does not fit, and anything after the number refuses the field.
template <typename T> std::optional<T> number_in(std::string_view field) {
    if (field.empty() || field.front() < '0' || field.front() > '9')
        return std::nullopt;
    T value{};
    const char* end = field.data() + field.size();
    std::from_chars_result read;
    if constexpr (std::is_floating_point_v<T>)
        read = std::from_chars(field.data(), end, value, std::chars_format::general);
    else
        read = std::from_chars(field.data(), end, value);
    if (read.ec != std::errc() || read.ptr != end)
        return std::nullopt;
    return value;
}

// As "%.17g" writes it (17 significant digits: it reads back as the same double), whatever the C
// locale: the console may run under one whose decimal point is a comma.
std::string seconds_text(double seconds) {
    char buf[64];
    // Sixty-four bytes hold 17 digits, a sign, a point and an exponent; to_chars writes no
    // terminating NUL, so the string is built from buf up to written.ptr.
    const auto written = std::to_chars(buf, buf + sizeof buf, seconds, std::chars_format::general, 17);
    return std::string(buf, written.ptr);
}

std::string exec_prefix() {
    return std::string(EXEC_TAG) + ' ';
}
} // namespace

std::string encode_clip_request(const ClipRequestMessage& request) {
    // The path follows the newline and runs to the end of the message, so spaces and newlines
    // inside it need no escaping.
    return std::string(REQUEST_TAG) + ' ' + seconds_text(request.start_s) + ' ' +
           seconds_text(request.length_s) + ' ' + std::to_string(request.deadline_ms) + ' ' +
           std::to_string(request.niceness) + '\n' + request.path;
}

std::optional<ClipRequestMessage> parse_clip_request(std::string_view text) {
    if (text.size() > static_cast<std::size_t>(MAX_REQUEST_BYTES))
        return std::nullopt;
    const auto newline = text.find('\n');
    if (newline == std::string_view::npos)
        return std::nullopt;
    const auto fields = fields_of(text.substr(0, newline), 5);
    // Four fields is the request without a niceness; more than five never reaches here because
    // fields_of stops at six.
    if ((fields.size() != 4 && fields.size() != 5) || fields[0] != REQUEST_TAG)
        return std::nullopt;
    // number_in's leading-digit rule refuses a negative start, length, deadline or niceness, which
    // keeps each field in the range ClipRequestMessage documents.
    const auto start_s = number_in<double>(fields[1]);
    const auto length_s = number_in<double>(fields[2]);
    const auto deadline_ms = number_in<int>(fields[3]);
    const auto niceness = fields.size() == 5 ? number_in<int>(fields[4]) : std::optional<int>(0);
    // Everything after the first newline is the path, further newlines included; an empty path
    // passes this reader.
    const std::string_view path = text.substr(newline + 1);
    if (!start_s || !length_s || !deadline_ms || *deadline_ms <= 0 || !niceness ||
        path.find('\0') != std::string_view::npos)
        return std::nullopt;
    return ClipRequestMessage{*start_s, *length_s, *deadline_ms, *niceness, std::string(path)};
}

std::string encode_launcher_request(const LauncherRequest& request) {
    if (request.exec_program.empty())
        return request.clip_request;
    return exec_prefix() + request.exec_program + '\n' + request.clip_request;
}

std::optional<LauncherRequest> parse_launcher_request(std::string_view text) {
    if (text.size() > static_cast<std::size_t>(MAX_REQUEST_BYTES))
        return std::nullopt;
    const std::string prefix = exec_prefix();
    // A message without the exec prefix is passed on whole as the clip request, unchecked here.
    if (!text.starts_with(prefix))
        return LauncherRequest{{}, std::string(text)};
    const auto newline = text.find('\n');
    if (newline == std::string_view::npos)
        return std::nullopt;
    // For "QELEXEC /bin/x\nQELREQ2 ..." the program is "/bin/x" and the clip request starts at
    // "QELREQ2".
    const std::string_view program = text.substr(prefix.size(), newline - prefix.size());
    if (program.empty() || program.find('\0') != std::string_view::npos)
        return std::nullopt;
    return LauncherRequest{std::string(program), std::string(text.substr(newline + 1))};
}

std::int64_t track_length_us(double seconds) {
    // Written as a negated comparison so NaN, for which every comparison is false, also yields -1.
    if (!(seconds >= 0))
        return -1; // below 0, or not a number
    const double us = seconds * 1e6;
    // 2^63 and beyond do not convert: a file may claim any duration.
    if (us >= static_cast<double>(std::numeric_limits<std::int64_t>::max()))
        return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(us);
}

double track_length_s(const AnswerHeader& header) {
    // For example, 187400000 us gives 187.4 s.
    return header.track_length_us < 0 ? -1.0 : static_cast<double>(header.track_length_us) / 1e6;
}

std::array<char, ANSWER_HEADER_BYTES> encode_answer_header(const AnswerHeader& header) {
    std::array<char, ANSWER_HEADER_BYTES> out{};
    std::memcpy(out.data(), PCM_MAGIC, sizeof PCM_MAGIC);
    // A negative length goes through as its two's-complement bits: -1 becomes eight 0xff bytes,
    // and parse_answer_header casts them back to -1.
    const auto us = static_cast<std::uint64_t>(header.track_length_us);
    for (int i = 0; i < 8; ++i)
        out[sizeof PCM_MAGIC + i] = static_cast<char>((us >> (8 * i)) & 0xff);
    return out;
}

std::optional<AnswerHeader> parse_answer_header(std::string_view bytes) {
    if (bytes.size() != static_cast<std::size_t>(ANSWER_HEADER_BYTES) ||
        std::memcmp(bytes.data(), PCM_MAGIC, sizeof PCM_MAGIC) != 0)
        return std::nullopt;
    std::uint64_t us = 0;
    for (int i = 0; i < 8; ++i)
        us |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[sizeof PCM_MAGIC + i])) << (8 * i);
    return AnswerHeader{static_cast<std::int64_t>(us)};
}

std::string encode_ready() {
    return std::string(1, READY_BYTE);
}

bool parse_ready(std::string_view message) {
    // Exactly one byte: a longer message starting with READY_BYTE is not a ready message.
    return message.size() == 1 && message.front() == READY_BYTE;
}

std::string encode_forked_status(int pid) {
    return std::string(FORKED_TAG) + ' ' + std::to_string(pid);
}

std::optional<int> parse_forked_status(std::string_view message) {
    const auto fields = fields_of(message, 2);
    if (fields.size() != 2 || fields[0] != FORKED_TAG)
        return std::nullopt;
    const auto pid = number_in<int>(fields[1]);
    // Zero is refused along with missing or malformed pids; the digit rule already refuses
    // negatives.
    if (!pid || *pid <= 0)
        return std::nullopt;
    return pid;
}

std::string encode_ended_status(const EndedStatus& status) {
    return std::string(ENDED_TAG) + ' ' + std::to_string(status.wait_status) + ' ' +
           std::to_string(status.cpu_us);
}

std::optional<EndedStatus> parse_ended_status(std::string_view message) {
    const auto fields = fields_of(message, 3);
    if (fields.size() != 3 || fields[0] != ENDED_TAG)
        return std::nullopt;
    const auto wait_status = number_in<int>(fields[1]);
    // The digit rule refuses a negative wait status or CPU time, so both are 0 or more.
    const auto cpu_us = number_in<long long>(fields[2]);
    if (!wait_status || !cpu_us)
        return std::nullopt;
    return EndedStatus{*wait_status, *cpu_us};
}
} // namespace decoder
