// qel_music_bingo_decoder: decodes one clip of one host audio file for the console, in its own process
// with its own limits, so a file that crashes, hangs or exhausts FFmpeg ends this process only.
#include "play/decoder/decoder_protocol.h"
#include "play/decoder/ffmpeg_clip.h"

extern "C" {
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

// gcc names its sanitizers with macros, clang only through __has_feature.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define BINGO_SANITIZED_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define BINGO_SANITIZED_BUILD 1
#endif
#endif
#ifndef BINGO_SANITIZED_BUILD
#define BINGO_SANITIZED_BUILD 0
#endif

namespace {
bool write_all(int fd, const char* data, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, data, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

bool read_request(std::string& out) {
    char buf[4096];
    for (;;) {
        const ssize_t r = ::read(STDIN_FILENO, buf, sizeof buf);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return false;
        if (r == 0)
            return true;
        out.append(buf, static_cast<std::size_t>(r));
        if (out.size() > static_cast<std::size_t>(decoder::MAX_REQUEST_BYTES))
            return false;
    }
}

void set_limit(int resource, rlim_t value) {
    rlimit lim{value, value};
    setrlimit(resource, &lim);
}

int refuse(const std::string& why, int code) {
    write_all(STDERR_FILENO, why.data(), why.size());
    return code;
}
} // namespace

int main() {
    std::signal(SIGPIPE, SIG_IGN);  // a console that stops reading ends the decode with a write error
    av_log_set_level(AV_LOG_QUIET); // stderr carries only the message for the host

    const char ready = decoder::READY_BYTE;
    write_all(STDOUT_FILENO, &ready, 1);
    std::string request;
    if (!read_request(request))
        return refuse("The decoding helper got an unreadable request.", decoder::EXIT_BAD_REQUEST);
    const auto newline = request.find('\n');
    std::istringstream head(request.substr(0, newline == std::string::npos ? 0 : newline));
    std::string tag;
    decoder::ClipRequest clip;
    long long deadline_ms = 0;
    if (!(head >> tag >> clip.start_s >> clip.length_s >> deadline_ms) || tag != decoder::REQUEST_TAG ||
        deadline_ms <= 0)
        return refuse("The decoding helper got an unreadable request.", decoder::EXIT_BAD_REQUEST);
    clip.path = request.substr(newline + 1);
    clip.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadline_ms);

    // The limits start with the work: a warm helper waiting for its request costs nothing. The alarm
    // ends a decode stuck where FFmpeg never asks the interrupt callback; the CPU limit ends a busy loop
    // even if the alarm were blocked.
    const auto seconds = static_cast<unsigned>((deadline_ms + 999) / 1000);
    alarm(seconds + 1);
    set_limit(RLIMIT_CPU, seconds + 2);
#if !BINGO_SANITIZED_BUILD
    set_limit(RLIMIT_AS, decoder::ADDRESS_SPACE_BYTES); // sanitizers reserve terabytes of address space
#endif
    av_max_alloc(decoder::MAX_ALLOC_BYTES);

    bool header_sent = false;
    decoder::ClipSink sink;
    sink.on_opened = [&](double track_length_s) {
        char header[decoder::ANSWER_HEADER_BYTES];
        std::memcpy(header, decoder::PCM_MAGIC, 8);
        const auto us = static_cast<std::int64_t>(track_length_s < 0 ? -1 : track_length_s * 1e6);
        for (int i = 0; i < 8; ++i)
            header[8 + i] = static_cast<char>((static_cast<std::uint64_t>(us) >> (8 * i)) & 0xff);
        header_sent = write_all(STDOUT_FILENO, header, sizeof header);
    };
    sink.on_pcm = [](const char* data, std::size_t n) { return write_all(STDOUT_FILENO, data, n); };
    const std::string why = decoder::decode_clip(clip, sink);
    if (!why.empty())
        return refuse(why, decoder::EXIT_REFUSED);
    return header_sent ? 0 : decoder::EXIT_REFUSED;
}
