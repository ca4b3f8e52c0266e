#pragma once
// The night log: one file per night in the data folder, one event per line, appended as each event
// happens and flushed to the disk right after by a thread of the log's own. A line is written in one
// piece and only ever appended, so a program killed mid-write leaves at most one incomplete line at
// the end and loses nothing written before it; a machine losing power loses at most what was written
// in the moment before (the flush of the last event). The next start moves an incomplete tail (and any
// other line that is not a whole event) into a file beside the log and keeps the rest in place. One
// thread appends to a log.
#include "base/result.h"
#include "night/night_event.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <vector>

struct NightLogRead {
    std::vector<NightEvent> events; // the whole events, in file order
    QByteArray good;                // their lines, exactly as stored
    QByteArray damaged;             // every line that is not a whole event, and an unfinished last line
    int damaged_lines = 0;
};

// Reads log text; never fails.
NightLogRead read_night_log_bytes(const QByteArray& bytes);
// A missing file reads as an empty night.
Result<NightLogRead> read_night_log(const QString& path);

struct NightLogRecovery {
    std::vector<NightEvent> events;
    int damaged_lines = 0;
    QString aside_path; // where the damaged lines went; empty when there were none
};

// Reads the log and, when some of it is damaged, writes the damaged lines to
// "<log>.damaged-YYYYMMDD-HHMMSS" and then puts the whole events back in place (each step a whole
// file replaced at once, so a failure part-way loses nothing).
Result<NightLogRecovery> recover_night_log(const QString& path);

// What the host is told about a recovery that found damage.
QString night_log_recovery_text(const NightLogRecovery& recovery, const QString& log_path);

class NightLog {
  public:
    // Recovers the log at `path` (see recover_night_log) and opens it for appending.
    static Result<std::unique_ptr<NightLog>> open(const QString& path, NightLogRecovery* recovery = nullptr);
    ~NightLog();
    NightLog(const NightLog&) = delete;
    NightLog& operator=(const NightLog&) = delete;

    // Gives the event its number and, when it has none, the time now; writes its line in one piece and
    // has the disk flushed at once, without waiting for it (a flush takes milliseconds, and the UI
    // thread appends). Returns the event as written.
    Result<NightEvent> append(NightEvent event);

    const QString& path() const { return path_; }
    qint64 next_seq() const { return next_seq_; }
    // Benchmarks only: leave the disk's own write-back to hold the lines (kill -9 still loses nothing
    // written; a power cut may lose more than the last event).
    void set_sync_each_event(bool sync) { sync_each_event_ = sync; }
    // Waits until everything appended so far is on the disk (tests; the end of the log does it too).
    void wait_flushed();

  private:
    NightLog(QString path, int fd, qint64 next_seq);
    struct Flusher;
    QString path_;
    int fd_ = -1;
    qint64 next_seq_ = 1;
    bool sync_each_event_ = true;
    std::unique_ptr<Flusher> flusher_;
};
