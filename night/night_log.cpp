/*
 * Keeps the night log file: it reads and repairs the file at start, then appends one event line at
 * a time. read_night_log_bytes splits text into whole events and damaged lines, and
 * recover_night_log rewrites the file when any line is damaged. NightLog::open runs that recovery
 * before opening the file for appending, so appends start after an intact end. Each append writes
 * its line through the platform wrappers and asks a Flusher thread to force the file to disk. The
 * log's destructor stops the flusher before closing the file.
 */
#include "night/night_log.h"
#include "base/json_text.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <thread>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {
#ifdef _WIN32
// Binary mode keeps each newline a single byte, since the reader splits on it; append mode puts
// every write at the end of the file.
int open_for_append(const QString& path) {
    return ::_wopen(reinterpret_cast<const wchar_t*>(path.utf16()),
                    _O_WRONLY | _O_APPEND | _O_CREAT | _O_BINARY, _S_IREAD | _S_IWRITE);
}
long long write_some(int fd, const char* data, size_t n) {
    return ::_write(fd, data, static_cast<unsigned>(n));
}
int sync_file(int fd) {
    return ::_commit(fd);
}
int close_file(int fd) {
    return ::_close(fd);
}
#else
// O_APPEND makes each write land at the current end of the file; O_CLOEXEC keeps the descriptor
// out of child processes.
int open_for_append(const QString& path) {
    return ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
}
long long write_some(int fd, const char* data, size_t n) {
    return ::write(fd, data, n);
}
// Apple builds use fsync; others use fdatasync, which may skip metadata not needed to read the
// data back.
int sync_file(int fd) {
#if defined(__APPLE__)
    return ::fsync(fd);
#else
    return ::fdatasync(fd);
#endif
}
int close_file(int fd) {
    return ::close(fd);
}
#endif

// Reads errno, so it has to run right after the failing call, before anything else can change it.
QString system_error() {
    return QString::fromLocal8Bit(std::strerror(errno));
}
} // namespace

// Empty lines are dropped without counting as damage. For "A\n\nB" with A a whole event and B cut
// short: events holds A, good is "A\n", damaged is "B\n" (newline added), and damaged_lines is 1.
NightLogRead read_night_log_bytes(const QByteArray& bytes) {
    NightLogRead read;
    qsizetype start = 0;
    while (start < bytes.size()) {
        const qsizetype end = bytes.indexOf('\n', start);
        if (end < 0) { // an unfinished last line: the write it belonged to never completed
            read.damaged += bytes.mid(start);
            read.damaged += '\n';
            ++read.damaged_lines;
            break;
        }
        const QByteArray line = bytes.mid(start, end - start);
        if (auto event = parse_night_event(line)) {
            read.events.push_back(std::move(*event));
            read.good += line;
            read.good += '\n';
        } else if (!line.isEmpty()) {
            read.damaged += line;
            read.damaged += '\n';
            ++read.damaged_lines;
        }
        start = end + 1;
    }
    return read;
}

Result<NightLogRead> read_night_log(const QString& path) {
    QFile file(path);
    if (!file.exists())
        return Result<NightLogRead>::ok({});
    if (!file.open(QIODevice::ReadOnly))
        return Result<NightLogRead>::fail(QStringLiteral("The night log \"%1\" could not be read: %2")
                                              .arg(QDir::toNativeSeparators(path), file.errorString()));
    return Result<NightLogRead>::ok(read_night_log_bytes(file.readAll()));
}

Result<NightLogRecovery> recover_night_log(const QString& path) {
    auto read = read_night_log(path);
    if (!read)
        return Result<NightLogRecovery>::fail(read.error);
    NightLogRecovery recovery;
    recovery.damaged_lines = read->damaged_lines;
    // With no damage the file is left untouched, even when good would differ from it by blank
    // lines.
    if (read->damaged_lines > 0) {
        const QString aside = path + QStringLiteral(".damaged-") +
                              QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        // The damaged lines are written aside before the log is rewritten, so a failure here
        // returns before the log is touched.
        if (Status kept = write_file_atomically(aside, read->damaged); !kept)
            return Result<NightLogRecovery>::fail(kept.error);
        if (Status rewritten = write_file_atomically(path, read->good); !rewritten)
            return Result<NightLogRecovery>::fail(rewritten.error);
        recovery.aside_path = aside;
    }
    recovery.events = std::move(read->events);
    return Result<NightLogRecovery>::ok(std::move(recovery));
}

QString night_log_recovery_text(const NightLogRecovery& recovery, const QString& log_path) {
    return QStringLiteral("The night log \"%1\" ended in %2 damaged line(s), most likely from the program "
                          "being stopped while writing. The %3 whole event(s) before it are kept in "
                          "place; the damaged part was kept aside in \"%4\".")
        .arg(QDir::toNativeSeparators(log_path))
        .arg(recovery.damaged_lines)
        .arg(recovery.events.size())
        .arg(QDir::toNativeSeparators(recovery.aside_path));
}

Result<std::unique_ptr<NightLog>> NightLog::open(const QString& path, NightLogRecovery* recovery) {
    using R = Result<std::unique_ptr<NightLog>>;
    auto recovered = recover_night_log(path);
    if (!recovered)
        return R::fail(recovered.error);
    // The next number follows the last kept event's seq, not the count of events, so numbering
    // keeps rising after damaged lines are removed.
    const qint64 next = recovered->events.empty() ? 1 : recovered->events.back().seq + 1;
    if (recovery)
        *recovery = std::move(*recovered);
    const int fd = open_for_append(path);
    if (fd < 0)
        return R::fail(QStringLiteral("The night log \"%1\" could not be opened: %2")
                           .arg(QDir::toNativeSeparators(path), system_error()));
    return R::ok(std::unique_ptr<NightLog>(new NightLog(path, fd, next)));
}

// Flushes the log's file whenever asked, on a thread of its own: one flush covers every line written
// before it began, so requests that come while one runs are served by the next one together.
struct NightLog::Flusher {
    explicit Flusher(int fd) : thread([this, fd] { run(fd); }) {}
    ~Flusher() {
        {
            std::lock_guard lock(mutex);
            stop = true;
        }
        wake.notify_all();
        thread.join();
    }
    void request() {
        {
            std::lock_guard lock(mutex);
            ++requested;
        }
        wake.notify_all();
    }
    // Takes the request count now and waits only for a flush that began after it, so requests made
    // later do not prolong the wait.
    void wait_done() {
        std::unique_lock lock(mutex);
        const unsigned long long wanted = requested;
        done_wake.wait(lock, [&] { return flushed >= wanted; });
    }
    // The lock is held except while syncing, so append can keep counting requests during a flush.
    // If requests reach 3 while a flush covering 1 runs, the next pass syncs once and sets flushed
    // to 3.
    void run(int fd) {
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [&] { return stop || requested > flushed; });
            // Stop alone does not end the loop: outstanding requests are flushed first, so the
            // destructor's join waits for them.
            if (requested == flushed && stop)
                return;
            const unsigned long long covering = requested;
            lock.unlock();
            sync_file(fd); // a failed flush leaves the line where the write put it; nothing to tell
            lock.lock();
            flushed = covering;
            done_wake.notify_all();
        }
    }

    std::mutex mutex;
    std::condition_variable wake, done_wake;
    unsigned long long requested = 0, flushed = 0; // guarded by `mutex`
    bool stop = false;
    std::thread thread; // last: starts once the rest is ready
};

NightLog::NightLog(QString path, int fd, qint64 next_seq)
    : path_(std::move(path)), fd_(fd), next_seq_(next_seq), flusher_(std::make_unique<Flusher>(fd)) {}

NightLog::~NightLog() {
    flusher_.reset(); // flushes what is still asked for, then the file closes
    // The flusher's thread syncs fd_ until it is joined, so the reset has to come before the
    // close.
    if (fd_ >= 0)
        close_file(fd_);
}

void NightLog::wait_flushed() {
    flusher_->wait_done();
}

// The counter only moves on after a successful write, so a failed append does not use up a number.
Result<NightEvent> NightLog::append(NightEvent event) {
    event.seq = next_seq_;
    if (event.time.isEmpty())
        event.time = QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
    const QByteArray line = night_event_line(event);
    const auto failed = [&] {
        return Result<NightEvent>::fail(QStringLiteral("The night log \"%1\" could not be written: %2")
                                            .arg(QDir::toNativeSeparators(path_), system_error()));
    };
    // One write for the whole line; a short one (a full disk) continues where it stopped.
    qsizetype done = 0;
    while (done < line.size()) {
        const long long n = write_some(fd_, line.constData() + done, static_cast<size_t>(line.size() - done));
        // A signal that interrupted the write just retries; a write of zero bytes counts as
        // failure, since looping on it would never end.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return failed();
        done += static_cast<qsizetype>(n);
    }
    // The request comes after the whole line is written, so the flush it triggers covers that
    // line.
    if (sync_each_event_)
        flusher_->request();
    ++next_seq_;
    return Result<NightEvent>::ok(std::move(event));
}
