/*
 * Decodes clips in a separate helper process and gathers its PCM answer on a reader thread.
 * spawn_helper starts the helper with a socket for input and pipes for output and errors;
 * take_helper hands over the waiting spare helper kept under spare_mutex, or a fresh one, and
 * starts the next spare. DecodeRun::start sends one request and closes the helper's input, then
 * read_answer takes a ready byte, a header and PCM into pcm_ under mutex_, notifying changed_. At
 * the end it reaps the helper, turns the outcome into a failure text or none, and calls finish().
 */
#include "play/decode_process.h"
#include "play/decoder/decoder_protocol.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {
// Cap on the helper's error text kept for a failure message; anything beyond it is read and
// dropped.
constexpr std::size_t MAX_ERROR_TEXT = 4096;
// Cap on a requested clip's length, and so on the PCM buffer reserved for it.
constexpr double MAX_CLIP_S = 600.0;

QString shown_name(const QString& path) {
    return QFileInfo(path).fileName();
}

// Resets fd to -1, so a second call on the same variable closes nothing.
void close_fd(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// A started helper waiting for its request.
struct Helper {
    pid_t pid = -1;
    // Gives the answer: a ready byte, then a header, then PCM.
    int in = -1; // a socket: a helper that died makes a send fail instead of raising SIGPIPE here
    int out = -1;
    // The helper's error output, kept as failure text when it exits non-zero.
    int err = -1;
    QString path;
    bool ready_read = false; // its ready byte has been taken off `out`

    // Kills and then reaps the helper so no zombie is left, retrying waitpid when a signal
    // interrupts it; on a Helper with no process it only closes its ends.
    void discard() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
        pid = -1;
        close_fd(in);
        close_fd(out);
        close_fd(err);
    }
};

QString missing_helper_text(const QString& path) {
    return QStringLiteral(
               "The decoding helper \"%1\" is missing from the installation (looked for %2), so no song "
               "can be played. Reinstall the program.")
        .arg(decoder_helper_name(), path);
}

Result<Helper> spawn_helper(const QString& path) {
    const QFileInfo info(path);
    if (!info.isFile() || !info.isExecutable())
        return Result<Helper>::fail(missing_helper_text(path));
    int in_pair[2] = {-1, -1}, out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1};
    // Close-on-exec everywhere: a helper started at the same time by another thread must not inherit
    // these ends, or this helper's end of output would never be seen.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in_pair) != 0 ||
        ::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) {
        // errno is captured before the close calls below can change it.
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        // Closes whichever ends were created before the failing call; the rest are still -1.
        for (int fd : {in_pair[0], in_pair[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
            if (fd >= 0)
                ::close(fd);
        return Result<Helper>::fail(QStringLiteral("The decoding helper could not be started: %1").arg(why));
    }
#ifdef F_SETPIPE_SZ
    // Room for the whole first second, so the helper never waits for the console to read it.
    ::fcntl(out_pipe[1], F_SETPIPE_SZ, 1 << 20);
#endif
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 clears close-on-exec on the target, so in the helper only its stdin, stdout and stderr
    // survive the exec.
    posix_spawn_file_actions_adddup2(&actions, in_pair[1], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none); // the calling thread may block signals; the helper must not
    sigset_t defaults;
    sigemptyset(&defaults);
    // SIGPIPE and SIGALRM go back to their default action in the helper, so a dispositon this
    // process set, such as ignoring SIGPIPE, is not inherited: a helper writing into a closed pipe
    // dies, and an alarm ends it.
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGALRM);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    const QByteArray exe = QFile::encodeName(path);
    char* argv[] = {const_cast<char*>(exe.constData()), nullptr};
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, exe.constData(), &actions, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(in_pair[1]);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    if (rc != 0) {
        ::close(in_pair[0]);
        ::close(out_pipe[0]);
        ::close(err_pipe[0]);
        // ENOENT gives the same missing-helper message as the check at the top, for a file that
        // vanished in between.
        if (rc == ENOENT)
            return Result<Helper>::fail(missing_helper_text(path));
        return Result<Helper>::fail(QStringLiteral("The decoding helper \"%1\" could not be started: %2")
                                        .arg(path, QString::fromLocal8Bit(std::strerror(rc))));
    }
    // ready_read starts false: nobody has taken the ready byte yet.
    return Result<Helper>::ok(Helper{pid, in_pair[0], out_pipe[0], err_pipe[0], path});
}

// One helper is kept started and waiting, so a song start does not wait for the helper's libraries
// to load (tens of milliseconds, far more on a busy machine).
std::mutex spare_mutex;
Helper spare_helper;

// A non-blocking waitpid returns 0 while the child lives; a helper that has exited is reaped by
// this call and counts as gone.
bool still_waiting(const Helper& h) {
    int status = 0;
    return h.pid > 0 && ::waitpid(h.pid, &status, WNOHANG) == 0;
}

// Returns a started helper for path: the spare when it matches and still lives, otherwise a fresh
// one after discarding the spare. Either way a new spare is then started; if that fails the spare
// slot simply stays empty.
Result<Helper> take_helper(const QString& path) {
    std::lock_guard<std::mutex> lock(spare_mutex);
    Helper taken;
    if (spare_helper.path == path && still_waiting(spare_helper))
        taken = std::exchange(spare_helper, Helper{});
    else
        spare_helper.discard();
    if (taken.pid <= 0) {
        auto fresh = spawn_helper(path);
        if (!fresh)
            return fresh;
        taken = *fresh;
    }
    // The next one loads now, while this clip's first second is awaited, not later while it plays.
    if (auto next = spawn_helper(path))
        spare_helper = *next;
    return Result<Helper>::ok(taken);
}

// Takes the ready byte off a started helper's output, waiting at most `wait_ms`.
void await_ready(Helper& h, int wait_ms) {
    // Nothing to do once the byte was taken or when there is no output to read.
    if (h.ready_read || h.out < 0)
        return;
    pollfd fd{h.out, POLLIN, 0};
    // On timeout, error or hangup without data the byte stays unread, and read_answer then takes
    // it as the first byte of output.
    if (::poll(&fd, 1, wait_ms) <= 0 || !(fd.revents & POLLIN))
        return;
    char byte = 0;
    if (::read(h.out, &byte, 1) == 1 && byte == decoder::READY_BYTE)
        h.ready_read = true;
}

bool send_all(int fd, const QByteArray& bytes) {
    const char* p = bytes.constData();
    std::size_t n = static_cast<std::size_t>(bytes.size());
    while (n > 0) {
        // MSG_NOSIGNAL makes a send to a helper that has closed its end fail with an error instead
        // of raising SIGPIPE; a partial send advances p and loops.
        const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

// Turns the signal that ended the helper into words for the failure message; SIGXCPU and SIGALRM
// get their own text.
QString signal_text(int sig) {
    switch (sig) {
    case SIGXCPU:
        return QStringLiteral("used up its processor time");
    case SIGALRM:
        return QStringLiteral("ran past its time limit");
    default:
        return QStringLiteral("stopped on signal %1 (%2)")
            .arg(sig)
            .arg(QString::fromLocal8Bit(strsignal(sig)));
    }
}
} // namespace

// Makes sure a live spare exists for options.helper_path, replacing one for another path or one
// that died, and with wait_ms above 0 waits that long for its ready byte so a later take finds it
// loaded.
void warm_decoder_helper(const DecoderOptions& options, int wait_ms) {
    std::lock_guard<std::mutex> lock(spare_mutex);
    if (spare_helper.path != options.helper_path || !still_waiting(spare_helper)) {
        spare_helper.discard();
        if (auto fresh = spawn_helper(options.helper_path))
            spare_helper = *fresh;
    }
    if (wait_ms > 0 && spare_helper.pid > 0)
        await_ready(spare_helper, wait_ms);
}

QString decoder_helper_name() {
    return QStringLiteral("qel_music_bingo_decoder");
}

DecoderOptions DecoderOptions::current() {
    DecoderOptions o;
    // QEL_DECODER_PATH, when set and not empty, overrides the helper that would otherwise be
    // looked for beside the application.
    const QByteArray injected = qgetenv("QEL_DECODER_PATH");
    if (!injected.isEmpty()) {
        o.helper_path = QFile::decodeName(injected);
    } else {
        const QString beside = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() +
                                                                  QLatin1Char('/') + decoder_helper_name()
                                                            : decoder_helper_name();
        o.helper_path = beside;
#ifdef BINGO_DECODER_BUILD_PATH
        // Programs of the build tree (tests, benchmarks) find the helper where the build put it.
        if (!QFileInfo(beside).isFile() && QFileInfo(QStringLiteral(BINGO_DECODER_BUILD_PATH)).isFile())
            o.helper_path = QStringLiteral(BINGO_DECODER_BUILD_PATH);
#endif
    }
    bool ok = false;
    // Only a positive number in QEL_DECODER_DEADLINE_MS replaces the default deadline.
    const int deadline = qEnvironmentVariableIntValue("QEL_DECODER_DEADLINE_MS", &ok);
    if (ok && deadline > 0) {
        o.deadline_ms = deadline;
        // The start wait never exceeds the deadline: a deadline of 500 ms caps a larger
        // start_wait_ms at 500.
        o.start_wait_ms = std::min(o.start_wait_ms, deadline);
    }
    return o;
}

std::shared_ptr<DecodeRun> DecodeRun::start(const QString& path, double start_s, double length_s,
                                            const DecoderOptions& options) {
    std::shared_ptr<DecodeRun> run(new DecodeRun());
    run->path_ = path;
    run->helper_path_ = options.helper_path;
    // Example: a length of 900 s is asked for as 600; a negative length as 0.
    const double clip_s = std::clamp(length_s, 0.0, MAX_CLIP_S);
    // 44100 frames of 4 bytes per second: 30 s reserves at least 5,292,000 bytes. read_answer
    // stops appending at capacity(), so this reservation bounds what is kept.
    run->pcm_.reserve(static_cast<std::size_t>(std::ceil(clip_s * 44100.0)) * 4);

    auto helper = take_helper(options.helper_path);
    if (!helper) {
        // A failed start still returns a run, already finished and carrying the failure text.
        run->finish(helper.error);
        return run;
    }
    // One line of tag, start, length and deadline, then the absolute path; precision 17 carries
    // the doubles without loss.
    const QByteArray request =
        QByteArray(decoder::REQUEST_TAG) + ' ' + QByteArray::number(std::max(0.0, start_s), 'g', 17) + ' ' +
        QByteArray::number(clip_s, 'g', 17) + ' ' + QByteArray::number(options.deadline_ms) + '\n' +
        QFile::encodeName(QFileInfo(path).absoluteFilePath());
    // A helper that died before reading its request is seen by the reader as any other early end.
    send_all(helper->in, request);
    ::shutdown(helper->in, SHUT_WR);
    ::close(helper->in);
    // Set before the reader thread starts, which copies pid_ under the lock.
    run->pid_ = helper->pid;
    const bool ready_read = helper->ready_read;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(options.deadline_ms);
    // The thread holds a raw pointer; the destructor joins it before the run is freed, so the
    // pointer never outlives the object.
    run->reader_ = std::thread([raw = run.get(), out = helper->out, err = helper->err, deadline,
                                ms = options.deadline_ms,
                                ready_read] { raw->read_answer(out, err, deadline, ms, ready_read); });
    return run;
}

// stop() kills a running helper, which ends its output and so lets read_answer return and the join
// complete.
DecodeRun::~DecodeRun() {
    stop();
    if (reader_.joinable())
        reader_.join();
}

// Under mutex_, so the kill cannot cross read_answer setting pid_ to -1 before it reaps the
// helper.
void DecodeRun::stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_requested_ = true;
    if (pid_ > 0)
        ::kill(pid_, SIGKILL);
}

// Records the outcome, an empty failure meaning success, and wakes every wait_for and
// wait_finished.
void DecodeRun::finish(std::optional<QString> failure) {
    std::lock_guard<std::mutex> lock(mutex_);
    failure_ = std::move(failure);
    finished_ = true;
    changed_.notify_all();
}

void DecodeRun::read_answer(int out_fd, int err_fd, std::chrono::steady_clock::time_point deadline,
                            int deadline_ms, bool ready_read) {
    char header[decoder::ANSWER_HEADER_BYTES];
    std::size_t header_got = 0;
    bool bad_answer = false;
    bool timed_out = false;
    std::string err_text;
    std::vector<char> buf(256 * 1024);
    pid_t pid = -1;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pid = pid_;
    }
    while (out_fd >= 0 || err_fd >= 0) {
        const auto left_ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count();
        // Past the deadline the helper is killed and reading stops, whatever is still buffered.
        if (left_ms <= 0) {
            timed_out = true;
            ::kill(pid, SIGKILL);
            break;
        }
        pollfd fds[2];
        int n = 0;
        if (out_fd >= 0)
            fds[n++] = {out_fd, POLLIN, 0};
        if (err_fd >= 0)
            fds[n++] = {err_fd, POLLIN, 0};
        const int ready =
            ::poll(fds, static_cast<nfds_t>(n), static_cast<int>(std::min<long long>(left_ms, 1000)));
        // An interrupted poll leaves ready below 0, so the loop below is skipped and the poll is
        // retried.
        if (ready < 0 && errno != EINTR)
            break;
        for (int i = 0; i < n && ready > 0; ++i) {
            // A hangup counts as readable, so the read returns 0 and the end is closed.
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t r = ::read(fds[i].fd, buf.data(), buf.size());
            if (r < 0 && errno == EINTR)
                continue;
            // End of file or a read error closes that end; the loop ends once both are closed.
            if (r <= 0) {
                if (fds[i].fd == out_fd)
                    close_fd(out_fd);
                else
                    close_fd(err_fd);
                continue;
            }
            if (fds[i].fd == err_fd) {
                if (err_text.size() < MAX_ERROR_TEXT)
                    err_text.append(buf.data(), std::min<std::size_t>(static_cast<std::size_t>(r),
                                                                      MAX_ERROR_TEXT - err_text.size()));
                continue;
            }
            std::size_t from = 0;
            // The first output byte is the ready byte whenever await_ready has not already taken
            // it.
            if (!ready_read) {
                ready_read = true;
                from = 1;
                if (buf[0] != decoder::READY_BYTE) {
                    bad_answer = true;
                    ::kill(pid, SIGKILL);
                }
            }
            // The header may arrive split over several reads; it is pieced together in header
            // until full, and any rest of this read goes on as PCM.
            if (!bad_answer && header_got < sizeof header && from < static_cast<std::size_t>(r)) {
                const std::size_t skip = from;
                const std::size_t n =
                    std::min<std::size_t>(sizeof header - header_got, static_cast<std::size_t>(r) - skip);
                std::memcpy(header + header_got, buf.data() + skip, n);
                header_got += n;
                from = skip + n;
                if (header_got == sizeof header) {
                    // The header's first eight bytes must be PCM_MAGIC; anything else kills the
                    // helper as a bad answer.
                    if (std::memcmp(header, decoder::PCM_MAGIC, 8) != 0) {
                        bad_answer = true;
                        ::kill(pid, SIGKILL);
                    } else {
                        // Bytes 8 to 15 hold the track length in microseconds, little-endian:
                        // 187,400,000 gives 187.4 s, and a value negative as a signed number means
                        // unknown, stored as -1.
                        std::uint64_t us = 0;
                        for (int b = 0; b < 8; ++b)
                            us |= static_cast<std::uint64_t>(static_cast<unsigned char>(header[8 + b]))
                                  << (8 * b);
                        const auto length_us = static_cast<std::int64_t>(us);
                        std::lock_guard<std::mutex> lock(mutex_);
                        header_seen_ = true;
                        track_length_s_ = length_us < 0 ? -1.0 : static_cast<double>(length_us) / 1e6;
                    }
                }
            }
            // What is left of this read after the ready byte and header is PCM.
            if (!bad_answer && header_got == sizeof header && from < static_cast<std::size_t>(r)) {
                std::lock_guard<std::mutex> lock(mutex_);
                // Never past the clip the helper was asked for.
                if (pcm_.size() < pcm_.capacity()) {
                    const std::size_t room = pcm_.capacity() - pcm_.size();
                    const std::size_t take = std::min(room, static_cast<std::size_t>(r) - from);
                    pcm_.insert(pcm_.end(), buf.data() + from, buf.data() + from + take);
                }
                // Wakes waiters even when nothing was appended, so they can check their condition
                // again.
                changed_.notify_all();
            }
        }
    }
    close_fd(out_fd);
    close_fd(err_fd);
    // Wait without reaping first: until the helper is reaped its id cannot be reused, so stop() may
    // still signal it safely.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    bool stopped = false;
    bool had_header = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Reset under the lock while the exited helper is not yet reaped, so stop() either signals
        // the zombie or sees -1.
        pid_ = -1;
        stopped = stop_requested_;
        had_header = header_seen_;
    }
    int status = 0;
    // Reaps the helper to learn how it ended.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }

    const QString name = shown_name(path_);
    std::optional<QString> failure;
    // Order of precedence: a requested stop is never a failure, then a timeout, a bad answer,
    // death by a signal, a non-zero exit with the helper's own error text when it gave one, and a
    // clean exit that never sent a header.
    if (stopped) {
        failure.reset();
    } else if (timed_out) {
        failure = QStringLiteral(
                      "The decoding helper did not finish reading \"%1\" within %2 seconds: the file may be "
                      "damaged.")
                      .arg(name)
                      .arg(deadline_ms / 1000.0);
    } else if (bad_answer) {
        failure = QStringLiteral("The decoding helper \"%1\" gave an answer the program does not understand.")
                      .arg(helper_path_);
    } else if (WIFSIGNALED(status)) {
        failure = QStringLiteral("The decoding helper %1 while reading \"%2\": the file may be damaged.")
                      .arg(signal_text(WTERMSIG(status)), name);
    } else if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
        const QString said =
            QString::fromUtf8(err_text.data(), static_cast<qsizetype>(err_text.size())).trimmed();
        failure = !said.isEmpty()
                      ? said
                      : QStringLiteral("The decoding helper could not read \"%1\" (exit code %2).")
                            .arg(name)
                            .arg(WEXITSTATUS(status));
    } else if (!had_header) {
        failure = QStringLiteral("The decoding helper gave no sound for \"%1\".").arg(name);
    }
    finish(std::move(failure));
}

// True once the run has finished or at least pcm_bytes are held; false when the timeout passes
// first.
bool DecodeRun::wait_for(std::size_t pcm_bytes, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return finished_ || pcm_.size() >= pcm_bytes; });
}

void DecodeRun::wait_finished() const {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return finished_; });
}

// Copies at most n bytes from offset and returns the count, 0 when offset is at or past what has
// arrived.
std::size_t DecodeRun::copy(std::size_t offset, char* out, std::size_t n) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (offset >= pcm_.size())
        return 0;
    const std::size_t take = std::min(n, pcm_.size() - offset);
    std::memcpy(out, pcm_.data() + offset, take);
    return take;
}

std::size_t DecodeRun::available() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return pcm_.size();
}

bool DecodeRun::finished() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return finished_;
}

std::optional<QString> DecodeRun::failure() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return failure_;
}

double DecodeRun::track_length_s() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return track_length_s_;
}

// Reinterprets the bytes as 16-bit samples; an odd trailing byte is left out.
std::vector<std::int16_t> DecodeRun::samples() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::int16_t> out(pcm_.size() / 2);
    std::memcpy(out.data(), pcm_.data(), out.size() * 2);
    return out;
}
