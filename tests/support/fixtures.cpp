/*
 * Provides helpers for fixture paths, file reading and writing, and directory listing, plus
 * run_tool. run_tool spawns a program with stdout and stderr on pipes, reads both with poll until
 * both reach end of file or the deadline passes, and then reaps the child. exit_code is left at -1
 * unless the child exits normally in time.
 */
#include "tests/support/fixtures.h"
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

QString fixture_path(const QString& name) {
    return QStringLiteral(BINGO_TEST_FIXTURES) + QLatin1Char('/') + name;
}

QString seconds_clip(const QString& ext) {
    return fixture_path(QStringLiteral("play/seconds.") + ext);
}

void write_file(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // ASSERT in a void function only returns from this helper; the calling test carries on with
    // the failure recorded.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

QByteArray read_file(const QString& path) {
    QFile f(path);
    // A missing or unreadable file gives an empty array, the same as an empty file.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

QString home_path() {
    return QDir::homePath();
}

QStringList files_under(const QString& folder) {
    QStringList out;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(folder).relativeFilePath(it.next());
    out.sort();
    return out;
}

extern char** environ;

namespace {
// Marks the descriptor as -1 so that closing it again does nothing; the read loop uses -1 to mean
// that stream is finished.
void close_fd(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}
} // namespace

ToolRun run_tool(const QString& program, const QStringList& args, const QString& working_dir,
                 int timeout_ms) {
    ToolRun run;
    int out_pipe[2] = {-1, -1};
    int err_pipe[2] = {-1, -1};
    // O_CLOEXEC stops the read ends leaking into the child; dup2 clears the flag on the child's
    // stdout and stderr.
    if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) {
        close_fd(out_pipe[0]), close_fd(out_pipe[1]);
        return run;
    }
    // The encoded strings must stay alive while argv points into them; argv ends with the null
    // that exec requires.
    std::vector<QByteArray> storage;
    storage.push_back(QFile::encodeName(program));
    for (const QString& a : args)
        storage.push_back(QFile::encodeName(a));
    std::vector<char*> argv;
    for (QByteArray& s : storage)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
    // A tool that reads its input sees end of file at once instead of waiting.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    const QByteArray dir = QFile::encodeName(working_dir);
    if (!dir.isEmpty())
        posix_spawn_file_actions_addchdir_np(&actions, dir.constData());
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write ends right away; otherwise reads would never see end of file
    // while the parent itself still held them.
    close_fd(out_pipe[1]);
    close_fd(err_pipe[1]);
    if (rc != 0) {
        close_fd(out_pipe[0]);
        close_fd(err_pipe[0]);
        return run;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    int fds[2] = {out_pipe[0], err_pipe[0]};
    bool timed_out = false;
    char buf[65536];
    // Both pipes are drained together so the child never blocks on a full one.
    while (fds[0] >= 0 || fds[1] >= 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count();
        if (left <= 0) {
            timed_out = true;
            ::kill(pid, SIGKILL);
            break;
        }
        pollfd p[2];
        int n = 0;
        for (int fd : fds)
            if (fd >= 0)
                p[n++] = {fd, POLLIN, 0};
        // The wait is capped at one second so the deadline is checked again at least that often;
        // EINTR just loops again.
        if (::poll(p, static_cast<nfds_t>(n), static_cast<int>(std::min<long long>(left, 1000))) < 0 &&
            errno != EINTR)
            break;
        for (int i = 0; i < n; ++i) {
            if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t r = ::read(p[i].fd, buf, sizeof buf);
            if (r < 0 && errno == EINTR)
                continue;
            int& slot = p[i].fd == fds[0] ? fds[0] : fds[1];
            // A hang-up with no data left reads 0, which closes that stream.
            if (r <= 0) {
                close_fd(slot);
                continue;
            }
            (&slot == &fds[0] ? run.out : run.err).append(buf, static_cast<qsizetype>(r));
        }
    }
    close_fd(fds[0]);
    close_fd(fds[1]);
    int status = 0;
    // Reaps the child, retrying on EINTR, including after a kill.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Death by a signal also leaves -1.
    if (!timed_out && WIFEXITED(status))
        run.exit_code = WEXITSTATUS(status);
    return run;
}
