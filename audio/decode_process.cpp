#include "audio/decode_process.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <string_view>
#include <utility>

#if defined(__linux__)
#define BINGO_DECODER_LAUNCHER 1
#include "audio/decoder/fd_passing.h"
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;
#else
#define BINGO_DECODER_LAUNCHER 0
#endif

namespace {
constexpr std::size_t MAX_ERROR_TEXT = 4096;
// The clip's process stops itself at its deadline and says why (a clip cut
// short); it is killed only if it has not ended this long after.
constexpr int KILL_GRACE_MS = 1500;
// After the kill, how long the launcher has to say how the process ended.
constexpr int STATUS_GRACE_MS = 2000;
// A process per clip: how often its reading thread looks for a stop() while no
// output comes.
constexpr int STOP_POLL_MS = 20;

QString shown_name(const QString &path) { return QFileInfo(path).fileName(); }

QString missing_helper_text(const QString &path) {
  return QStringLiteral("The decoding helper \"%1\" is missing from the "
                        "installation (looked for %2), so no song "
                        "can be played. Reinstall the program.")
      .arg(decoder_helper_name(), path);
}

QString signal_text(int sig) {
#ifdef SIGXCPU
  if (sig == SIGXCPU)
    return QStringLiteral("used up its processor time");
#endif
#ifdef SIGALRM
  if (sig == SIGALRM)
    return QStringLiteral("ran past its time limit");
#endif
#ifdef _WIN32
  return QStringLiteral("stopped unexpectedly (code 0x%1)")
      .arg(static_cast<unsigned>(sig), 8, 16, QLatin1Char('0'));
#else
  return QStringLiteral("stopped on signal %1 (%2)")
      .arg(sig)
      .arg(QString::fromLocal8Bit(strsignal(sig)));
#endif
}

std::atomic<long long> clip_cpu_us{0};

// What the launcher is sent for a clip: the clip's request, after the line that
// names the test's program to run in its place, if there is one.
QByteArray launcher_request(const DecoderOptions &options,
                            const QByteArray &clip_request) {
  return QByteArray::fromStdString(decoder::encode_launcher_request(
      {QFile::encodeName(options.child_program).toStdString(),
       clip_request.toStdString()}));
}

#if BINGO_DECODER_LAUNCHER
void close_fd(int &fd) {
  if (fd >= 0)
    ::close(fd);
  fd = -1;
}

// Through syscall(): Debian 12's <sys/pidfd.h> declares it without C linkage.
void kill_through_pidfd(int pidfd) {
  if (pidfd >= 0)
    ::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0);
}

// The launcher: started once, it forks the process of each clip. Everything
// here is under `launcher_mutex`.
struct Launcher {
  pid_t pid = -1;
  int control = -1; // SOCK_SEQPACKET; closing it lets the launcher finish its
                    // clips and exit
  QString path;
  bool ready = false;
};
std::mutex launcher_mutex;
Launcher launcher;
std::vector<pid_t>
    retired_launchers; // replaced ones, reaped once they have ended

void reap_retired_locked() {
  std::erase_if(retired_launchers, [](pid_t pid) {
    int status = 0;
    return ::waitpid(pid, &status, WNOHANG) != 0;
  });
}

// Lets the current launcher go: it reports the clips it still runs and exits
// (killed when it is of no further use, a launcher that does not read its
// requests).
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

Status start_launcher_locked(const QString &path) {
  const QFileInfo info(path);
  if (!info.isFile() || !info.isExecutable())
    return Status::failure(missing_helper_text(path));
  int pair[2] = {-1, -1};
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
    return Status::failure(
        QStringLiteral("The decoding helper could not be started: %1")
            .arg(QString::fromLocal8Bit(std::strerror(errno))));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pair[1], STDIN_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null",
                                   O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(
      &attr,
      &none); // the calling thread may block signals; the helper must not
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGALRM);
  sigaddset(&defaults, SIGCHLD);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  const QByteArray exe = QFile::encodeName(path);
  char *argv[] = {const_cast<char *>(exe.constData()),
                  const_cast<char *>(decoder::LAUNCHER_ARG), nullptr};
  pid_t pid = -1;
  const int rc =
      ::posix_spawn(&pid, exe.constData(), &actions, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(pair[1]);
  if (rc != 0) {
    ::close(pair[0]);
    if (rc == ENOENT)
      return Status::failure(missing_helper_text(path));
    return Status::failure(
        QStringLiteral("The decoding helper \"%1\" could not be started: %2")
            .arg(path, QString::fromLocal8Bit(std::strerror(rc))));
  }
  launcher = Launcher{pid, pair[0], path, false};
  return Status::success();
}

Status ensure_launcher_locked(const QString &path) {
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
  if (r > 0 &&
      decoder::parse_ready(std::string_view(buf, static_cast<std::size_t>(r))))
    launcher.ready = true;
}

bool send_with_fds(int socket, const QByteArray &text, const int (&fds)[3]) {
  iovec iov{const_cast<char *>(text.constData()),
            static_cast<std::size_t>(text.size())};
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof fds)];
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  cmsghdr *c = CMSG_FIRSTHDR(&msg);
  c->cmsg_level = SOL_SOCKET;
  c->cmsg_type = SCM_RIGHTS;
  c->cmsg_len = CMSG_LEN(sizeof fds);
  std::memcpy(CMSG_DATA(c), fds, sizeof fds);
  for (;;) {
    // Never blocks: a launcher that does not take its requests is replaced, not
    // waited for.
    if (::sendmsg(socket, &msg, MSG_NOSIGNAL | MSG_DONTWAIT) >= 0)
      return true;
    if (errno != EINTR)
      return false;
  }
}

// Hands the request and the clip's three descriptors to the launcher (a new one
// when it is not running or does not take them). The launcher's id, or an error
// for the host.
Result<pid_t> send_request(const QString &helper_path, const QByteArray &text,
                           const int (&fds)[3]) {
  std::lock_guard<std::mutex> lock(launcher_mutex);
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (const Status started = ensure_launcher_locked(helper_path); !started)
      return Result<pid_t>::fail(started.error);
    if (send_with_fds(launcher.control, text, fds))
      return Result<pid_t>::ok(launcher.pid);
    retire_launcher_locked(true);
  }
  return Result<pid_t>::fail(
      QStringLiteral(
          "The decoding helper \"%1\" stopped as soon as it started.")
          .arg(helper_path));
}

// A launcher that took a request and never answered it is of no further use.
void retire_launcher_if(pid_t pid) {
  std::lock_guard<std::mutex> lock(launcher_mutex);
  if (pid > 0 && launcher.pid == pid)
    retire_launcher_locked(true);
}

// One message from the launcher on a clip's status socket, with the descriptor
// it may carry.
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

bool decoder_launcher_available() { return BINGO_DECODER_LAUNCHER != 0; }

void warm_decoder_helper(const DecoderOptions &options, int wait_ms) {
  if (!options.launcher || !decoder_launcher_available()) {
    DecodeRun::warm_spare(options.helper_path);
    return;
  }
#if BINGO_DECODER_LAUNCHER
  std::lock_guard<std::mutex> lock(launcher_mutex);
  if (!ensure_launcher_locked(options.helper_path))
    return;
  if (wait_ms > 0)
    await_ready_locked(wait_ms);
#else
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

QString decoder_helper_name() {
#ifdef _WIN32
  return QStringLiteral("qel_music_bingo_decoder.exe");
#else
  return QStringLiteral("qel_music_bingo_decoder");
#endif
}

DecoderOptions DecoderOptions::current() {
  DecoderOptions o;
  const QByteArray injected = qgetenv("QEL_DECODER_PATH");
  if (!injected.isEmpty()) {
    o.helper_path = QFile::decodeName(injected);
  } else {
    const QString beside = QCoreApplication::instance()
                               ? QCoreApplication::applicationDirPath() +
                                     QLatin1Char('/') + decoder_helper_name()
                               : decoder_helper_name();
    o.helper_path = beside;
#ifdef BINGO_DECODER_BUILD_PATH
    // Programs of the build tree (tests, benchmarks) find the helper where the
    // build put it.
    if (!QFileInfo(beside).isFile() &&
        QFileInfo(QStringLiteral(BINGO_DECODER_BUILD_PATH)).isFile())
      o.helper_path = QStringLiteral(BINGO_DECODER_BUILD_PATH);
#endif
  }
  o.child_program = qEnvironmentVariable("QEL_DECODER_CHILD");
  o.launcher =
      decoder_launcher_available() &&
      qEnvironmentVariable("QEL_DECODER_LAUNCHER") != QStringLiteral("0");
  bool ok = false;
  const int deadline =
      qEnvironmentVariableIntValue("QEL_DECODER_DEADLINE_MS", &ok);
  if (ok && deadline > 0) {
    o.deadline_ms = deadline;
    o.start_wait_ms = std::min(o.start_wait_ms, deadline);
  }
  return o;
}

std::shared_ptr<DecodeRun> DecodeRun::start(const QString &path, double start_s,
                                            double length_s,
                                            const DecoderOptions &options) {
  const double clip_s = std::clamp(length_s, 0.0, decoder::MAX_CLIP_S);
  decoder::ClipRequestMessage message;
  message.start_s = std::max(0.0, start_s);
  message.length_s = clip_s;
  message.deadline_ms = options.deadline_ms;
  message.niceness = std::max(0, options.niceness);
  message.path =
      QFile::encodeName(QFileInfo(path).absoluteFilePath()).toStdString();
  const QByteArray request =
      QByteArray::fromStdString(decoder::encode_clip_request(message));
  const bool launched = options.launcher && decoder_launcher_available();
  const bool too_long =
      launcher_request(options, request).size() > decoder::MAX_REQUEST_BYTES;
  // A spare only ever runs the real helper; a test's stand-in starts afresh.
  const bool spares = !launched && options.child_program.isEmpty();
  std::shared_ptr<DecodeRun> run =
      spares && !too_long ? take_spare(options.helper_path) : nullptr;
  const bool from_spare = run != nullptr;
  if (!run)
    run.reset(new DecodeRun());
  {
    // A spare's reading thread reads these once the clip is assigned below.
    std::lock_guard<std::mutex> lock(run->mutex_);
    run->path_ = path;
    run->helper_path_ = options.helper_path;
    run->pcm_.reserve(static_cast<std::size_t>(std::ceil(clip_s * 44100.0)) *
                      4);
  }
  if (too_long) {
    run->finish(QStringLiteral("The path of \"%1\" is too long to be played.")
                    .arg(shown_name(path)));
    return run;
  }
  if (launched)
    run->start_launched(request, options);
  else if (from_spare)
    run->assign(request, options.deadline_ms);
  else
    run->start_spawned(request, options);
  if (spares)
    warm_spare(options.helper_path); // for the clip after this one
  return run;
}

void DecodeRun::start_launched(const QByteArray &clip_request,
                               const DecoderOptions &options) {
#if BINGO_DECODER_LAUNCHER
  const QByteArray request = launcher_request(options, clip_request);
  // Close-on-exec everywhere: a program started at the same time by another
  // thread must not inherit these ends, or this clip's end of output would
  // never be seen.
  int out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1}, status_pair[2] = {-1, -1};
  wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_fd_ < 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0 ||
      ::pipe2(err_pipe, O_CLOEXEC) != 0 ||
      ::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, status_pair) !=
          0) {
    const QString why = QString::fromLocal8Bit(std::strerror(errno));
    for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1],
                   status_pair[0], status_pair[1]})
      if (fd >= 0)
        ::close(fd);
    finish(QStringLiteral("The decoding helper could not be started: %1")
               .arg(why));
    return;
  }
#ifdef F_SETPIPE_SZ
  // Room for the whole first second, so the helper never waits for the console
  // to read it.
  ::fcntl(out_pipe[1], F_SETPIPE_SZ, 1 << 20);
#endif
  const int passed[3] = {out_pipe[1], err_pipe[1], status_pair[1]};
  auto sent = send_request(options.helper_path, request, passed);
  // The launcher has its own copies now; without them here, the ends read EOF
  // when the clip's process (or a launcher that died holding the request) lets
  // go of them.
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
  reader_ = std::thread([this, out = out_pipe[0], err = err_pipe[0],
                         status = status_pair[0], launcher_pid = *sent,
                         ms = options.deadline_ms] {
    read_answer(out, err, status, launcher_pid, ms);
  });
#else
  (void)clip_request;
  (void)options;
  finish(QStringLiteral(
      "The decoding helper cannot be run this way on this system."));
#endif
}

void DecodeRun::start_spawned(const QByteArray &request,
                              const DecoderOptions &options) {
  // The process that decodes is the helper itself, or the program a test puts
  // in its place.
  const QString program = options.child_program.isEmpty()
                              ? options.helper_path
                              : options.child_program;
  const QFileInfo info(program);
  if (!info.isFile() || !info.isExecutable()) {
    finish(missing_helper_text(program));
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    assigned_ = true;
    request_ = request;
    deadline_ms_ = options.deadline_ms;
  }
  reader_ = std::thread([this, program] { read_spawned(program); });
}

namespace {
// A process per clip: one helper started ahead for the next clip, so that a
// song start does not wait for the helper's program and libraries to load
// (about a hundred milliseconds). Under `spare_mutex`.
std::mutex spare_mutex;
std::shared_ptr<DecodeRun> spare;
QString spare_program;

// Ends a waiting spare (outside the lock: ending it joins its reading thread).
void retire(std::shared_ptr<DecodeRun> run) {
  if (run)
    run->stop();
}

// With the application: its helper must not outlive the console's objects.
void retire_spare_at_exit() {
  std::shared_ptr<DecodeRun> last;
  {
    std::lock_guard<std::mutex> lock(spare_mutex);
    last = std::move(spare);
  }
  retire(std::move(last));
}
} // namespace

std::shared_ptr<DecodeRun> DecodeRun::take_spare(const QString &program) {
  std::shared_ptr<DecodeRun> taken;
  {
    std::lock_guard<std::mutex> lock(spare_mutex);
    taken = std::move(spare);
    if (taken && spare_program == program)
      return taken;
  }
  retire(std::move(taken));
  return nullptr;
}

void DecodeRun::warm_spare(const QString &program) {
  std::shared_ptr<DecodeRun> replaced;
  {
    std::lock_guard<std::mutex> lock(spare_mutex);
    if (spare && spare_program == program)
      return;
    static std::once_flag registered;
    std::call_once(registered, [] { qAddPostRoutine(retire_spare_at_exit); });
    replaced = std::exchange(spare, start_spare(program));
    spare_program = program;
  }
  retire(std::move(replaced));
}

std::shared_ptr<DecodeRun> DecodeRun::start_spare(const QString &program) {
  std::shared_ptr<DecodeRun> run(new DecodeRun());
  run->helper_path_ = program;
  run->reader_ =
      std::thread([raw = run.get(), program] { raw->read_spawned(program); });
  return run;
}

void DecodeRun::assign(const QByteArray &request, int deadline_ms) {
  std::lock_guard<std::mutex> lock(mutex_);
  assigned_ = true;
  request_ = request;
  deadline_ms_ = deadline_ms;
  changed_.notify_all();
}

DecodeRun::~DecodeRun() {
  stop();
  if (reader_.joinable())
    reader_.join();
#if BINGO_DECODER_LAUNCHER
  if (wake_fd_ >= 0)
    ::close(wake_fd_);
#endif
}

// A process per clip is killed by its own reading thread, which sees the stop
// within STOP_POLL_MS.
void DecodeRun::kill_helper_locked() {
#if BINGO_DECODER_LAUNCHER
  kill_through_pidfd(pidfd_);
#endif
}

void DecodeRun::stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  stop_requested_ = true;
  changed_.notify_all(); // a spare waiting for its clip
  kill_helper_locked();
#if BINGO_DECODER_LAUNCHER
  if (wake_fd_ >= 0 && !finished_) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto w = ::write(wake_fd_, &one, sizeof one);
  }
#endif
}

void DecodeRun::finish(std::optional<QString> failure) {
  std::lock_guard<std::mutex> lock(mutex_);
  failure_ = std::move(failure);
  finished_ = true;
  changed_.notify_all();
}

#if BINGO_DECODER_LAUNCHER
void DecodeRun::read_answer(int out_fd, int err_fd, int status_fd,
                            int launcher_pid, int deadline_ms) {
  using clock = std::chrono::steady_clock;
  Ending ending;
  bool &timed_out = ending.timed_out;
  bool forked = false;      // the launcher said it made the clip's process
  bool have_status = false; // ... and how that process ended
  int wait_status = 0;
  std::vector<char> buf(256 * 1024);
  const auto kill_at =
      clock::now() + std::chrono::milliseconds(deadline_ms + KILL_GRACE_MS);
  auto give_up_at = kill_at + std::chrono::milliseconds(STATUS_GRACE_MS);
  const auto kill_now = [&] {
    std::lock_guard<std::mutex> lock(mutex_);
    kill_helper_locked();
  };

  while (out_fd >= 0 || err_fd >= 0 || status_fd >= 0) {
    const auto now = clock::now();
    if (now >= give_up_at)
      break;
    if (!timed_out && now >= kill_at) {
      timed_out = true;
      kill_now();
      if (!forked) {
        // The launcher took the request and never made a process for it:
        // replace it.
        retire_launcher_if(launcher_pid);
        give_up_at = now;
        continue;
      }
    }
    const auto until = timed_out ? give_up_at : kill_at;
    const auto left_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - now)
            .count() +
        1;
    pollfd fds[4];
    int n = 0;
    if (out_fd >= 0)
      fds[n++] = {out_fd, POLLIN, 0};
    if (err_fd >= 0)
      fds[n++] = {err_fd, POLLIN, 0};
    if (status_fd >= 0)
      fds[n++] = {status_fd, POLLIN, 0};
    fds[n++] = {wake_fd_, POLLIN, 0};
    const int ready =
        ::poll(fds, static_cast<nfds_t>(n),
               static_cast<int>(std::min<long long>(left_ms, 1000)));
    if (ready < 0 && errno != EINTR)
      break;
    for (int i = 0; i < n && ready > 0; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
        continue;
      const int fd = fds[i].fd;
      if (fd == wake_fd_) {
        std::uint64_t count = 0;
        [[maybe_unused]] const auto r = ::read(wake_fd_, &count, sizeof count);
        // Stopped before the launcher said which process to kill: do not wait
        // long for it.
        if (!forked)
          give_up_at = std::min(give_up_at,
                                clock::now() + std::chrono::milliseconds(500));
        continue;
      }
      if (fd == status_fd) {
        StatusMessage m = receive_status(status_fd);
        if (m.closed) {
          close_fd(status_fd);
          // Without the process, what it left in the pipes comes at once.
          give_up_at = std::min(give_up_at,
                                clock::now() + std::chrono::milliseconds(1000));
          continue;
        }
        const auto pid = decoder::parse_forked_status(m.text);
        if (pid && m.fd >= 0 && !forked) {
          forked = true;
          std::lock_guard<std::mutex> lock(mutex_);
          pid_ = *pid;
          pidfd_ = m.fd;
          m.fd = -1;
          if (stop_requested_ || ending.bad_answer || timed_out)
            kill_helper_locked();
        } else if (const auto ended = decoder::parse_ended_status(m.text)) {
          have_status = true;
          wait_status = ended->wait_status;
          clip_cpu_us += ended->cpu_us;
        }
        if (m.fd >= 0)
          ::close(m.fd);
        continue;
      }
      const ssize_t r = ::read(fd, buf.data(), buf.size());
      if (r < 0 && errno == EINTR)
        continue;
      if (r <= 0) {
        if (fd == out_fd)
          close_fd(out_fd);
        else
          close_fd(err_fd);
        continue;
      }
      if (fd == err_fd) {
        take_message(ending.said, buf.data(), static_cast<std::size_t>(r));
        continue;
      }
      if (!ending.bad_answer &&
          !take_output(buf.data(), static_cast<std::size_t>(r))) {
        ending.bad_answer = true;
        kill_now();
      }
    }
  }
  close_fd(out_fd);
  close_fd(err_fd);
  close_fd(status_fd);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A process whose end nobody reported (its launcher died) may still run: it
    // is ended here.
    if (!have_status)
      kill_helper_locked();
    close_fd(pidfd_);
    pid_ = -1;
    ending.stopped = stop_requested_;
  }
  ending.known = have_status;
  ending.signalled = have_status && WIFSIGNALED(wait_status);
  ending.code = !have_status       ? 0
                : ending.signalled ? WTERMSIG(wait_status)
                                   : WEXITSTATUS(wait_status);
  finish_with(ending, deadline_ms);
}
#else
void DecodeRun::read_answer(int, int, int, int, int) {}
#endif

// The reading thread of a process per clip. It owns the QProcess: output, the
// deadline and a stop() are all handled here, between waits of at most
// STOP_POLL_MS.
void DecodeRun::read_spawned(const QString &program) {
  using clock = std::chrono::steady_clock;
  // On Windows QProcess watches the process through notifiers that need an
  // event dispatcher in their thread; a QEventLoop gives this plain thread one.
  const QEventLoop dispatcher;
  Ending ending;
  QProcess process;
  process.setProgram(program);
  bool ahead = false; // started before its clip was known
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ahead = !assigned_;
  }
  process.start(QIODevice::ReadWrite | QIODevice::Unbuffered);
  bool started = process.waitForStarted(STATUS_GRACE_MS);

  // A spare waits here for its clip; the helper waits for the request on its
  // input meanwhile.
  QByteArray request;
  int deadline_ms = 0;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return assigned_ || stop_requested_; });
    if (!assigned_) {
      lock.unlock();
      process.kill(); // retired unused
      process.waitForFinished(STATUS_GRACE_MS);
      finish(std::nullopt);
      return;
    }
    request = request_;
    deadline_ms = deadline_ms_;
  }
  const auto hand_over = [&] {
    process.write(request);
    return process.waitForBytesWritten(STATUS_GRACE_MS);
  };
  bool handed = started && hand_over();
  // A spare's helper that ended while it waited (killed from outside) cannot
  // take the request (its input is closed): this clip gets a helper of its own.
  // A helper started for the clip is never started twice; how it ended is
  // reported below.
  if (ahead && !handed) {
    if (process.state() != QProcess::NotRunning)
      process.kill();
    process.waitForFinished(STATUS_GRACE_MS);
    process.start(QIODevice::ReadWrite | QIODevice::Unbuffered);
    started = process.waitForStarted(STATUS_GRACE_MS);
    handed = started && hand_over();
  }
  if (!started) {
    finish(process.error() == QProcess::FailedToStart &&
                   !QFileInfo(program).isFile()
               ? missing_helper_text(program)
               : QStringLiteral(
                     "The decoding helper \"%1\" could not be started: %2")
                     .arg(program, process.errorString()));
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    pid_ = static_cast<int>(process.processId());
  }
  process.closeWriteChannel();

  const auto kill_at =
      clock::now() + std::chrono::milliseconds(deadline_ms + KILL_GRACE_MS);
  bool killed = false;
  const auto kill = [&] {
    if (!killed)
      process.kill();
    killed = true;
  };
  const auto drain = [&] {
    const QByteArray err = process.readAllStandardError();
    take_message(ending.said, err.constData(),
                 static_cast<std::size_t>(err.size()));
    const QByteArray out = process.readAllStandardOutput();
    if (!ending.bad_answer && !out.isEmpty() &&
        !take_output(out.constData(), static_cast<std::size_t>(out.size()))) {
      ending.bad_answer = true;
      kill();
    }
  };
  while (process.state() != QProcess::NotRunning) {
    bool stop = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop = stop_requested_;
    }
    if (!ending.timed_out && clock::now() >= kill_at)
      ending.timed_out = true;
    if (stop || ending.timed_out) {
      kill();
      process.waitForFinished(STATUS_GRACE_MS);
      break;
    }
    process.waitForReadyRead(
        STOP_POLL_MS); // back at once when output comes or the process ends
    drain();
  }
  drain();
  ending.known = process.state() == QProcess::NotRunning;
  ending.signalled =
      ending.known && process.exitStatus() == QProcess::CrashExit;
  ending.code = ending.known ? process.exitCode() : 0;
#ifdef _WIN32
  // Qt calls only its own kill a crash there; an access violation and the like
  // end the process with an exception code (0xC0000005...) as its exit code.
  ending.signalled =
      ending.signalled || static_cast<unsigned>(ending.code) >= 0xC0000000u;
#endif
  {
    std::lock_guard<std::mutex> lock(mutex_);
    pid_ = -1;
    ending.stopped = stop_requested_;
  }
  finish_with(ending, deadline_ms);
}

bool DecodeRun::take_output(const char *data, std::size_t n) {
  std::size_t from = 0;
  if (header_got_ < sizeof header_) {
    const std::size_t take = std::min(sizeof header_ - header_got_, n);
    std::memcpy(header_ + header_got_, data, take);
    header_got_ += take;
    from = take;
    if (header_got_ < sizeof header_)
      return true;
    const auto header =
        decoder::parse_answer_header(std::string_view(header_, sizeof header_));
    if (!header)
      return false;
    std::lock_guard<std::mutex> lock(mutex_);
    header_seen_ = true;
    track_length_s_ = decoder::track_length_s(*header);
  }
  if (from < n) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Never past the clip the helper was asked for.
    if (pcm_.size() < pcm_.capacity()) {
      const std::size_t take =
          std::min(pcm_.capacity() - pcm_.size(), n - from);
      pcm_.insert(pcm_.end(), data + from, data + from + take);
    }
    changed_.notify_all();
  }
  return true;
}

void DecodeRun::take_message(std::string &said, const char *data,
                             std::size_t n) {
  if (said.size() < MAX_ERROR_TEXT)
    said.append(data, std::min(n, MAX_ERROR_TEXT - said.size()));
}

void DecodeRun::finish_with(const Ending &ending, int deadline_ms) {
  bool had_header = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    had_header = header_seen_;
  }
  const QString name = shown_name(path_);
  const QString said =
      QString::fromUtf8(ending.said.data(),
                        static_cast<qsizetype>(ending.said.size()))
          .trimmed();
  std::optional<QString> failure;
  bool cut = false;
  if (ending.stopped) {
    failure.reset();
  } else if (ending.timed_out) {
    failure = QStringLiteral("The decoding helper did not finish reading "
                             "\"%1\" within %2 seconds: the file may be "
                             "damaged.")
                  .arg(name)
                  .arg(deadline_ms / 1000.0);
  } else if (ending.bad_answer) {
    failure = QStringLiteral("The decoding helper \"%1\" gave an answer the "
                             "program does not understand.")
                  .arg(helper_path_);
  } else if (!ending.known) {
    failure =
        QStringLiteral(
            "The decoding helper \"%1\" stopped before it had finished \"%2\".")
            .arg(helper_path_, name);
  } else if (ending.signalled) {
    failure = QStringLiteral("The decoding helper %1 while reading \"%2\": the "
                             "file may be damaged.")
                  .arg(signal_text(ending.code), name);
  } else if (ending.code == decoder::EXIT_CUT_SHORT) {
    cut = true;
    failure =
        !said.isEmpty()
            ? said
            : QStringLiteral(
                  "The decoding helper stopped \"%1\" before the clip's end.")
                  .arg(name);
  } else if (ending.code != 0) {
    failure =
        !said.isEmpty()
            ? said
            : QStringLiteral(
                  "The decoding helper could not read \"%1\" (exit code %2).")
                  .arg(name)
                  .arg(ending.code);
  } else if (!had_header) {
    failure = QStringLiteral("The decoding helper gave no sound for \"%1\".")
                  .arg(name);
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    cut_short_ = cut;
  }
  finish(std::move(failure));
}

bool DecodeRun::wait_for(std::size_t pcm_bytes,
                         std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(
      lock, timeout, [&] { return finished_ || pcm_.size() >= pcm_bytes; });
}

void DecodeRun::wait_finished() const {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return finished_; });
}

std::size_t DecodeRun::copy(std::size_t offset, char *out,
                            std::size_t n) const {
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

bool DecodeRun::cut_short() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return cut_short_;
}

int DecodeRun::helper_pid() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return pid_;
}

double DecodeRun::track_length_s() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return track_length_s_;
}

std::vector<std::int16_t> DecodeRun::samples() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::int16_t> out(pcm_.size() / 2);
  std::memcpy(out.data(), pcm_.data(), out.size() * 2);
  return out;
}
