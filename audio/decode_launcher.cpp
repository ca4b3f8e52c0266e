// The launcher's way of running clips (Linux): one long-lived helper process forks the process of each
// clip; the console hands it the clip's pipes and reads the answer, and the launcher says on the clip's
// status socket which process it made and how that ended.
#include "audio/decode_failure.h"
#include "audio/decode_run_internal.h"
#include "audio/decoder/decoder_protocol.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string_view>

#if BINGO_DECODER_LAUNCHER
#include "audio/decoder/fd_passing.h"
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

namespace {
std::atomic<long long> clip_cpu_us{0};

#if BINGO_DECODER_LAUNCHER
void close_fd(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Through syscall(): Debian 12's <sys/pidfd.h> declares it without C linkage.
void kill_through_pidfd(int pidfd) {
    if (pidfd >= 0)
        ::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0);
}

// The launcher: started once, it forks the process of each clip. Everything here is under
// `launcher_mutex`.
struct Launcher {
    pid_t pid = -1;
    int control = -1; // SOCK_SEQPACKET; closing it lets the launcher finish its clips and exit
    QString path;
    bool ready = false;
};
std::mutex launcher_mutex;
Launcher launcher;
std::vector<pid_t> retired_launchers; // replaced ones, reaped once they have ended

void reap_retired_locked() {
    std::erase_if(retired_launchers, [](pid_t pid) {
        int status = 0;
        return ::waitpid(pid, &status, WNOHANG) != 0;
    });
}

// Lets the current launcher go: it reports the clips it still runs and exits (killed when it is of no
// further use, a launcher that does not read its requests).
void retire_launcher_locked(bool kill) {
    close_fd(launcher.control);
    if (launcher.pid > 0) {
        if (kill)
            ::kill(launcher.pid, SIGKILL);
        retired_launchers.push_back(launcher.pid);
    }
    launcher = Launcher{};
}

bool launcher_running_locked() {
    if (launcher.pid <= 0)
        return false;
    int status = 0;
    if (::waitpid(launcher.pid, &status, WNOHANG) == 0)
        return true;
    launcher.pid = -1; // reaped just now
    retire_launcher_locked(false);
    return false;
}

Status start_launcher_locked(const QString& path) {
    const QFileInfo info(path);
    if (!info.isFile() || !info.isExecutable())
        return Status::failure(missing_helper_text(path));
    int pair[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
        return Status::failure(start_failed_text(QString::fromLocal8Bit(std::strerror(errno))));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pair[1], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none); // the calling thread may block signals; the helper must not
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGALRM);
    sigaddset(&defaults, SIGCHLD);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    const QByteArray exe = QFile::encodeName(path);
    char* argv[] = {const_cast<char*>(exe.constData()), const_cast<char*>(decoder::LAUNCHER_ARG), nullptr};
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, exe.constData(), &actions, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(pair[1]);
    if (rc != 0) {
        ::close(pair[0]);
        if (rc == ENOENT)
            return Status::failure(missing_helper_text(path));
        return Status::failure(helper_start_failed_text(path, QString::fromLocal8Bit(std::strerror(rc))));
    }
    launcher = Launcher{pid, pair[0], path, false};
    return Status::success();
}

Status ensure_launcher_locked(const QString& path) {
    reap_retired_locked();
    if (launcher_running_locked() && launcher.path != path)
        retire_launcher_locked(false);
    if (launcher.pid > 0)
        return Status::success();
    return start_launcher_locked(path);
}

// Takes the launcher's ready message, waiting at most `wait_ms`.
void await_ready_locked(int wait_ms) {
    if (launcher.ready || launcher.control < 0)
        return;
    pollfd fd{launcher.control, POLLIN, 0};
    if (::poll(&fd, 1, wait_ms) <= 0 || !(fd.revents & POLLIN))
        return;
    char buf[decoder::STATUS_MESSAGE_BYTES];
    const ssize_t r = ::recv(launcher.control, buf, sizeof buf, MSG_DONTWAIT);
    if (r > 0 && decoder::parse_ready(std::string_view(buf, static_cast<std::size_t>(r))))
        launcher.ready = true;
}

bool send_with_fds(int socket, const QByteArray& text, const int (&fds)[3]) {
    iovec iov{const_cast<char*>(text.constData()), static_cast<std::size_t>(text.size())};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof fds)];
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof fds);
    std::memcpy(CMSG_DATA(c), fds, sizeof fds);
    for (;;) {
        // Never blocks: a launcher that does not take its requests is replaced, not waited for.
        if (::sendmsg(socket, &msg, MSG_NOSIGNAL | MSG_DONTWAIT) >= 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

// Hands the request and the clip's three descriptors to the launcher (a new one when it is not
// running or does not take them). The launcher's id, or an error for the host.
Result<pid_t> send_request(const QString& helper_path, const QByteArray& text, const int (&fds)[3]) {
    std::lock_guard<std::mutex> lock(launcher_mutex);
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (const Status started = ensure_launcher_locked(helper_path); !started)
            return Result<pid_t>::fail(started.error);
        if (send_with_fds(launcher.control, text, fds))
            return Result<pid_t>::ok(launcher.pid);
        retire_launcher_locked(true);
    }
    return Result<pid_t>::fail(launcher_lost_text(helper_path));
}

// A launcher that took a request and never answered it is of no further use.
void retire_launcher_if(pid_t pid) {
    std::lock_guard<std::mutex> lock(launcher_mutex);
    if (pid > 0 && launcher.pid == pid)
        retire_launcher_locked(true);
}

// One message from the launcher on a clip's status socket, with the descriptor it may carry.
struct StatusMessage {
    std::string text;
    int fd = -1;
    bool closed = false;
};

StatusMessage receive_status(int socket) {
    StatusMessage out;
    char buf[decoder::STATUS_MESSAGE_BYTES];
    iovec iov{buf, sizeof buf};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)];
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t r;
    do {
        r = ::recvmsg(socket, &msg, MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
    } while (r < 0 && errno == EINTR);
    if (r < 0 && errno == EAGAIN)
        return out;
    if (r <= 0) {
        out.closed = true;
        return out;
    }
    out.text.assign(buf, static_cast<std::size_t>(r));
    decoder::take_passed_fds(msg, &out.fd, 1);
    return out;
}
#endif
} // namespace

bool decoder_launcher_available() {
    return BINGO_DECODER_LAUNCHER != 0;
}

void warm_launcher(const QString& helper_path, int wait_ms) {
#if BINGO_DECODER_LAUNCHER
    std::lock_guard<std::mutex> lock(launcher_mutex);
    if (!ensure_launcher_locked(helper_path))
        return;
    if (wait_ms > 0)
        await_ready_locked(wait_ms);
#else
    (void)helper_path;
    (void)wait_ms;
#endif
}

int decoder_launcher_pid() {
#if BINGO_DECODER_LAUNCHER
    std::lock_guard<std::mutex> lock(launcher_mutex);
    return launcher_running_locked() ? launcher.pid : -1;
#else
    return -1;
#endif
}

double decoder_cpu_seconds() {
    return static_cast<double>(clip_cpu_us.load()) / 1e6;
}

void DecodeRun::start_launched(const QByteArray& clip_request, const DecoderOptions& options) {
#if BINGO_DECODER_LAUNCHER
    const QByteArray request = launcher_request(options, clip_request);
    // Close-on-exec everywhere: a program started at the same time by another thread must not inherit
    // these ends, or this clip's end of output would never be seen.
    int out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1}, status_pair[2] = {-1, -1};
    wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_fd_ < 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0 ||
        ::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, status_pair) != 0) {
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1], status_pair[0], status_pair[1]})
            if (fd >= 0)
                ::close(fd);
        finish(start_failed_text(why));
        return;
    }
#ifdef F_SETPIPE_SZ
    // Room for the whole first second, so the helper never waits for the console to read it.
    ::fcntl(out_pipe[1], F_SETPIPE_SZ, 1 << 20);
#endif
    const int passed[3] = {out_pipe[1], err_pipe[1], status_pair[1]};
    auto sent = send_request(options.helper_path, request, passed);
    // The launcher has its own copies now; without them here, the ends read EOF when the clip's process
    // (or a launcher that died holding the request) lets go of them.
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    ::close(status_pair[1]);
    if (!sent) {
        ::close(out_pipe[0]);
        ::close(err_pipe[0]);
        ::close(status_pair[0]);
        finish(sent.error);
        return;
    }
    reader_ = std::thread([this, out = out_pipe[0], err = err_pipe[0], status = status_pair[0],
                           launcher_pid = *sent,
                           ms = options.deadline_ms] { read_answer(out, err, status, launcher_pid, ms); });
#else
    (void)clip_request;
    (void)options;
    finish(no_launcher_text());
#endif
}

// A process per clip is killed by its own reading thread, which sees the stop within STOP_POLL_MS.
void DecodeRun::kill_helper_locked() {
#if BINGO_DECODER_LAUNCHER
    kill_through_pidfd(pidfd_);
#endif
}

#if BINGO_DECODER_LAUNCHER
// What the reading thread of a launched clip has learnt so far.
struct LaunchedRead {
    using clock = std::chrono::steady_clock;
    int out_fd = -1;
    int err_fd = -1;
    int status_fd = -1;
    int launcher_pid = -1;
    HelperEnding ending;
    bool forked = false;      // the launcher said it made the clip's process
    bool have_status = false; // ... and how that process ended
    int wait_status = 0;
    clock::time_point kill_at;
    clock::time_point give_up_at;
    std::vector<char> buf = std::vector<char>(256 * 1024);

    bool open() const { return out_fd >= 0 || err_fd >= 0 || status_fd >= 0; }
};

void DecodeRun::read_answer(int out_fd, int err_fd, int status_fd, int launcher_pid, int deadline_ms) {
    using clock = LaunchedRead::clock;
    LaunchedRead read;
    read.out_fd = out_fd;
    read.err_fd = err_fd;
    read.status_fd = status_fd;
    read.launcher_pid = launcher_pid;
    bool& timed_out = read.ending.timed_out;
    read.kill_at = clock::now() + std::chrono::milliseconds(deadline_ms + KILL_GRACE_MS);
    read.give_up_at = read.kill_at + std::chrono::milliseconds(STATUS_GRACE_MS);

    while (read.open()) {
        const auto now = clock::now();
        if (now >= read.give_up_at)
            break;
        if (!timed_out && now >= read.kill_at) {
            timed_out = true;
            kill_helper();
            if (!read.forked) {
                // The launcher took the request and never made a process for it: replace it.
                retire_launcher_if(launcher_pid);
                read.give_up_at = now;
                continue;
            }
        }
        const auto until = timed_out ? read.give_up_at : read.kill_at;
        const auto left_ms = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count() + 1;
        pollfd fds[4];
        int n = 0;
        if (read.out_fd >= 0)
            fds[n++] = {read.out_fd, POLLIN, 0};
        if (read.err_fd >= 0)
            fds[n++] = {read.err_fd, POLLIN, 0};
        if (read.status_fd >= 0)
            fds[n++] = {read.status_fd, POLLIN, 0};
        fds[n++] = {wake_fd_, POLLIN, 0};
        const int ready =
            ::poll(fds, static_cast<nfds_t>(n), static_cast<int>(std::min<long long>(left_ms, 1000)));
        if (ready < 0 && errno != EINTR)
            break;
        for (int i = 0; i < n && ready > 0; ++i)
            if (fds[i].revents & (POLLIN | POLLHUP | POLLERR))
                take_ready(read, fds[i].fd);
    }
    end_launched(read, deadline_ms);
}

void DecodeRun::take_ready(LaunchedRead& read, int fd) {
    using clock = LaunchedRead::clock;
    if (fd == wake_fd_) {
        std::uint64_t count = 0;
        [[maybe_unused]] const auto r = ::read(wake_fd_, &count, sizeof count);
        // Stopped before the launcher said which process to kill: do not wait long for it.
        if (!read.forked)
            read.give_up_at = std::min(read.give_up_at, clock::now() + std::chrono::milliseconds(500));
        return;
    }
    if (fd == read.status_fd) {
        take_status(read);
        return;
    }
    const ssize_t r = ::read(fd, read.buf.data(), read.buf.size());
    if (r < 0 && errno == EINTR)
        return;
    if (r <= 0) {
        if (fd == read.out_fd)
            close_fd(read.out_fd);
        else
            close_fd(read.err_fd);
        return;
    }
    if (fd == read.err_fd) {
        take_message(read.ending.said, read.buf.data(), static_cast<std::size_t>(r));
        return;
    }
    if (!read.ending.bad_answer && !take_output(read.buf.data(), static_cast<std::size_t>(r))) {
        read.ending.bad_answer = true;
        kill_helper();
    }
}

void DecodeRun::take_status(LaunchedRead& read) {
    using clock = LaunchedRead::clock;
    StatusMessage m = receive_status(read.status_fd);
    if (m.closed) {
        close_fd(read.status_fd);
        // Without the process, what it left in the pipes comes at once.
        read.give_up_at = std::min(read.give_up_at, clock::now() + std::chrono::milliseconds(1000));
        return;
    }
    const auto pid = decoder::parse_forked_status(m.text);
    if (pid && m.fd >= 0 && !read.forked) {
        read.forked = true;
        std::lock_guard<std::mutex> lock(mutex_);
        pid_ = *pid;
        pidfd_ = m.fd;
        m.fd = -1;
        if (stop_requested_ || read.ending.bad_answer || read.ending.timed_out)
            kill_helper_locked();
    } else if (const auto ended = decoder::parse_ended_status(m.text)) {
        read.have_status = true;
        read.wait_status = ended->wait_status;
        clip_cpu_us += ended->cpu_us;
    }
    if (m.fd >= 0)
        ::close(m.fd);
}

void DecodeRun::end_launched(LaunchedRead& read, int deadline_ms) {
    close_fd(read.out_fd);
    close_fd(read.err_fd);
    close_fd(read.status_fd);
    HelperEnding& ending = read.ending;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A process whose end nobody reported (its launcher died) may still run: it is ended here.
        if (!read.have_status)
            kill_helper_locked();
        close_fd(pidfd_);
        pid_ = -1;
        ending.stopped = stop_requested_;
    }
    const int wait_status = read.wait_status;
    ending.known = read.have_status;
    ending.signalled = read.have_status && WIFSIGNALED(wait_status);
    ending.code = !read.have_status ? 0 : ending.signalled ? WTERMSIG(wait_status) : WEXITSTATUS(wait_status);
    finish_with(ending, deadline_ms);
}

void DecodeRun::kill_helper() {
    std::lock_guard<std::mutex> lock(mutex_);
    kill_helper_locked();
}
#else
void DecodeRun::read_answer(int, int, int, int, int) {}
#endif
