// qel_music_bingo_decoder: decodes clips of host audio files for the console, each in a process of its
// own with its own limits, so a file that crashes, hangs or exhausts FFmpeg ends that process only.
// As a launcher it loads FFmpeg once and forks a child per clip: a fork costs a fraction of a
// millisecond where starting the program (and loading FFmpeg's libraries) costs tens. The launcher is
// Linux's; elsewhere the console starts the helper for each clip.
#include "audio/decoder/decoder_protocol.h"
#include "audio/decoder/ffmpeg_clip.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <thread>
#include <windows.h>
#else
#include <sys/resource.h>
#include <unistd.h>
#endif

#ifdef __linux__
#define BINGO_DECODER_LAUNCHER 1
#include "audio/decoder/fd_passing.h"
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#endif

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
constexpr int IN_FD = 0;
constexpr int OUT_FD = 1;
constexpr int ERR_FD = 2;

long long write_some(int fd, const char* data, std::size_t n) {
#ifdef _WIN32
    return ::_write(fd, data, static_cast<unsigned>(std::min<std::size_t>(n, 1u << 30)));
#else
    return ::write(fd, data, n);
#endif
}

long long read_some(int fd, char* data, std::size_t n) {
#ifdef _WIN32
    return ::_read(fd, data, static_cast<unsigned>(n));
#else
    return ::read(fd, data, n);
#endif
}

bool write_all(int fd, const char* data, std::size_t n) {
    while (n > 0) {
        const long long w = write_some(fd, data, n);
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
        const long long r = read_some(IN_FD, buf, sizeof buf);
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

int refuse(const std::string& why, int code) {
    write_all(ERR_FD, why.data(), why.size());
    return code;
}

void lower_priority(int niceness) {
#ifdef _WIN32
    (void)niceness;
    SetPriorityClass(GetCurrentProcess(), BELOW_NORMAL_PRIORITY_CLASS);
#else
    setpriority(PRIO_PROCESS, 0, std::min(niceness, 19));
#endif
}

#ifndef _WIN32
void set_limit(int resource, rlim_t value) {
    rlimit lim{value, value};
    setrlimit(resource, &lim);
}
#endif

// The deadline in the request ends a decode that FFmpeg lets us interrupt, with a message; the limits
// here end one stuck where FFmpeg never asks (the wall clock) and a busy loop even if that were missed
// (processor time), and keep a header that asks for gigabytes from getting them (memory). They come
// later than the deadline, so a slow file is reported as slow, not as a crash.
void apply_limits(long long deadline_ms) {
    const auto seconds = static_cast<unsigned>((deadline_ms + 999) / 1000);
#ifdef _WIN32
    // A job object holds this process's memory and processor time; a crash ends it without the
    // system's error dialog, which would keep it alive until the console's kill.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    if (HANDLE job = CreateJobObjectW(nullptr, nullptr)) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION info{};
        info.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_PROCESS_MEMORY |
                                                JOB_OBJECT_LIMIT_PROCESS_TIME |
                                                JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
        info.BasicLimitInformation.PerProcessUserTimeLimit.QuadPart =
            static_cast<LONGLONG>(seconds + 3) * 10000000LL; // in 100 ns
        info.ProcessMemoryLimit = static_cast<SIZE_T>(decoder::ADDRESS_SPACE_BYTES);
        SetInformationJobObject(job, JobObjectExtendedLimitInformation, &info, sizeof info);
        AssignProcessToJobObject(job, GetCurrentProcess());
    }
    std::thread([seconds] {
        std::this_thread::sleep_for(std::chrono::seconds(seconds + 2));
        std::_Exit(refuse("The decoding helper ran past its time limit.", decoder::EXIT_REFUSED));
    }).detach();
#else
    alarm(seconds + 2);
    set_limit(RLIMIT_CPU, seconds + 3);
#if !BINGO_SANITIZED_BUILD
    set_limit(RLIMIT_AS, decoder::ADDRESS_SPACE_BYTES); // sanitizers reserve terabytes of address space
#endif
#endif
}

// One clip: the request is parsed here, in the process that decodes, and the limits start with it.
// stdout and stderr are the console's pipes.
int decode_one(const std::string& request) {
    const auto parsed = decoder::parse_clip_request(request);
    if (!parsed)
        return refuse("The decoding helper got an unreadable request.", decoder::EXIT_BAD_REQUEST);
    if (parsed->niceness > 0) // a clip for analysis yields the processor to a song about to start
        lower_priority(parsed->niceness);
    decoder::ClipRequest clip;
    clip.path = parsed->path;
    clip.start_s = parsed->start_s;
    clip.length_s = parsed->length_s;
    clip.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(parsed->deadline_ms);
    apply_limits(parsed->deadline_ms);
    av_max_alloc(decoder::MAX_ALLOC_BYTES);

    bool header_sent = false;
    decoder::ClipSink sink;
    sink.on_opened = [&](double track_length_s) {
        const auto header = decoder::encode_answer_header({decoder::track_length_us(track_length_s)});
        header_sent = write_all(OUT_FD, header.data(), header.size());
    };
    sink.on_pcm = [](const char* data, std::size_t n) { return write_all(OUT_FD, data, n); };
    const decoder::ClipOutcome outcome = decoder::decode_clip(clip, sink);
    if (outcome.cut_short)
        return refuse(outcome.error, decoder::EXIT_CUT_SHORT);
    if (!outcome.error.empty())
        return refuse(outcome.error, decoder::EXIT_REFUSED);
    return header_sent ? 0 : decoder::EXIT_REFUSED;
}

// The decoders' tables are built the first time a decoder opens. Opening the common ones here, with no
// file at all, builds them once in the launcher instead of once in every child, and in a helper started ahead
// of its clip while it waits for the request.
void prepare_decoders() {
    for (const AVCodecID id : {AV_CODEC_ID_MP3, AV_CODEC_ID_AAC, AV_CODEC_ID_VORBIS, AV_CODEC_ID_FLAC,
                               AV_CODEC_ID_OPUS, AV_CODEC_ID_PCM_S16LE}) {
        const AVCodec* codec = avcodec_find_decoder(id);
        if (!codec)
            continue;
        AVCodecContext* ctx = avcodec_alloc_context3(codec);
        if (!ctx)
            continue;
        ctx->sample_rate = 44100;
        av_channel_layout_default(&ctx->ch_layout, 2);
        ctx->thread_count = 1;
        avcodec_open2(ctx, codec, nullptr); // may refuse without extradata; its tables are built by then
        avcodec_free_context(&ctx);
    }
}

#if BINGO_DECODER_LAUNCHER
// A request handed to a test's program goes through a pipe written before the program runs: it must fit
// the pipe's buffer.
constexpr std::size_t EXEC_INPUT_BYTES = 60000;

// Receives one request with its three descriptors. 0: the console closed the socket; -1: nothing
// usable (the message is dropped and its descriptors closed); 1: a request.
int receive_request(int control, std::string& text, int fds[3]) {
    std::vector<char> buf(static_cast<std::size_t>(decoder::MAX_REQUEST_BYTES) + 256);
    alignas(cmsghdr) char control_buf[CMSG_SPACE(sizeof(int) * 3)];
    iovec iov{buf.data(), buf.size()};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control_buf;
    msg.msg_controllen = sizeof control_buf;
    ssize_t r;
    do {
        r = ::recvmsg(control, &msg, MSG_CMSG_CLOEXEC);
    } while (r < 0 && errno == EINTR);
    if (r == 0)
        return 0;
    if (r < 0)
        return errno == EAGAIN ? -1 : 0;
    int received[3] = {-1, -1, -1};
    const int got = decoder::take_passed_fds(msg, received, 3);
    if (got != 3 || (msg.msg_flags & (MSG_TRUNC | MSG_CTRUNC))) {
        for (int i = 0; i < got; ++i)
            ::close(received[i]);
        return -1;
    }
    text.assign(buf.data(), static_cast<std::size_t>(r));
    for (int i = 0; i < 3; ++i)
        fds[i] = received[i];
    return 1;
}

void send_status(int status_fd, const std::string& text, int pass_fd = -1) {
    iovec iov{const_cast<char*>(text.data()), text.size()};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) char control_buf[CMSG_SPACE(sizeof(int))];
    if (pass_fd >= 0) {
        msg.msg_control = control_buf;
        msg.msg_controllen = sizeof control_buf;
        cmsghdr* c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(c), &pass_fd, sizeof pass_fd);
    }
    while (::sendmsg(status_fd, &msg, MSG_NOSIGNAL) < 0 && errno == EINTR) {
    }
}

// In the forked child: the console's pipes become stdout and stderr, nothing else of the launcher stays
// open, and the clip is decoded (or the test program given in the request runs in its place).
[[noreturn]] void become_child(const std::string& request, int out, int err) {
    std::signal(SIGCHLD, SIG_DFL);
    std::signal(SIGPIPE, SIG_IGN); // a console that stops reading ends the decode with a write error
    const int null_in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (::dup2(out, STDOUT_FILENO) < 0 || ::dup2(err, STDERR_FILENO) < 0 || null_in < 0 ||
        ::dup2(null_in, STDIN_FILENO) < 0)
        ::_exit(decoder::EXIT_BAD_REQUEST);
    ::close_range(3, ~0u, 0);

    const auto parsed = decoder::parse_launcher_request(request);
    if (!parsed)
        ::_exit(refuse("The decoding helper got an unreadable request.", decoder::EXIT_BAD_REQUEST));
    const std::string& clip = parsed->clip_request;
    if (!parsed->exec_program.empty()) {
        const std::string& program = parsed->exec_program;
        int in[2];
        if (::pipe(in) != 0 || clip.size() > EXEC_INPUT_BYTES)
            ::_exit(decoder::EXIT_BAD_REQUEST);
        write_all(in[1], clip.data(), clip.size()); // fits the pipe: the program reads it at its pace
        ::close(in[1]);
        ::dup2(in[0], STDIN_FILENO);
        ::close(in[0]);
        char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
        ::execv(program.c_str(), argv);
        const std::string why =
            "The decoding helper could not run \"" + program + "\": " + std::strerror(errno);
        ::_exit(refuse(why, decoder::EXIT_BAD_REQUEST));
    }
    ::_exit(decode_one(clip));
}

// Through syscall(): Debian 12's <sys/pidfd.h> declares it without C linkage.
int open_pidfd(pid_t pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

struct Child {
    pid_t pid = -1;
    int status_fd = -1;
};

int run_launcher() {
    const int control = STDIN_FILENO;
    std::signal(SIGPIPE, SIG_IGN);
    prepare_decoders();
    const std::string ready = decoder::encode_ready();
    if (::send(control, ready.data(), ready.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(ready.size()))
        return 0;

    std::map<int, Child> children; // by the launcher's own pidfd of each child
    bool console_gone = false;
    while (!console_gone || !children.empty()) {
        std::vector<pollfd> fds;
        if (!console_gone)
            fds.push_back({control, POLLIN, 0});
        for (const auto& [pidfd, child] : children)
            fds.push_back({pidfd, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            return 1;
        }
        for (const pollfd& p : fds) {
            if (!p.revents)
                continue;
            if (p.fd == control && !console_gone) {
                std::string request;
                int passed[3];
                const int got = receive_request(control, request, passed);
                if (got == 0) {
                    console_gone = true;
                    continue;
                }
                if (got < 0)
                    continue;
                const pid_t pid = ::fork();
                if (pid == 0)
                    become_child(request, passed[0], passed[1]);
                ::close(passed[0]);
                ::close(passed[1]);
                const int pidfd = pid > 0 ? open_pidfd(pid) : -1;
                if (pid < 0 || pidfd < 0) {
                    // No child (or none the console could stop): the status socket closes unanswered,
                    // which the console reports as a helper that could not start.
                    if (pid > 0) {
                        ::kill(pid, SIGKILL);
                        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
                        }
                    }
                    ::close(passed[2]);
                    continue;
                }
                ::fcntl(pidfd, F_SETFD, FD_CLOEXEC);
                send_status(passed[2], decoder::encode_forked_status(pid), pidfd);
                children[pidfd] = Child{pid, passed[2]};
                continue;
            }
            auto it = children.find(p.fd);
            if (it == children.end())
                continue;
            int status = 0;
            rusage usage{};
            pid_t reaped;
            do {
                reaped = ::wait4(it->second.pid, &status, WNOHANG, &usage);
            } while (reaped < 0 && errno == EINTR);
            if (reaped == 0)
                continue; // not ended yet
            const long long cpu_us =
                static_cast<long long>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000 +
                usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
            send_status(it->second.status_fd, decoder::encode_ended_status({status, cpu_us}));
            ::close(it->second.status_fd);
            ::close(it->first);
            children.erase(it);
        }
    }
    return 0;
}
#endif
} // namespace

int main(int argc, char** argv) {
    av_log_set_level(AV_LOG_QUIET); // stderr carries only the message for the host
    if (argc > 1 && std::strcmp(argv[1], decoder::LAUNCHER_ARG) == 0) {
#if BINGO_DECODER_LAUNCHER
        return run_launcher();
#else
        return refuse("The decoding helper cannot run as a launcher on this system.",
                      decoder::EXIT_BAD_REQUEST);
#endif
    }
#ifdef _WIN32
    // The request and the PCM are bytes: no line-end translation.
    _setmode(IN_FD, _O_BINARY);
    _setmode(OUT_FD, _O_BINARY);
    _setmode(ERR_FD, _O_BINARY);
#else
    std::signal(SIGPIPE, SIG_IGN); // a console that stops reading ends the decode with a write error
#endif
    prepare_decoders();
    std::string request;
    if (!read_request(request))
        return refuse("The decoding helper got an unreadable request.", decoder::EXIT_BAD_REQUEST);
    return decode_one(request);
}
