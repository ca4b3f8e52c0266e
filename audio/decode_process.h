#pragma once
// Running the decoding helper (qel_music_bingo_decoder) for one clip: host audio files are parsed and
// decoded in a separate process, with its own memory, CPU and time limits, so a damaged file can end
// that process but never the console. One long-lived launcher (which loads FFmpeg once and never opens
// a host file) forks a process per clip; the console reads that process's PCM straight from a pipe,
// holds a pidfd to kill it at its deadline, and learns how it ended from the launcher. A launcher that
// died is replaced at the next clip. The launcher needs Linux (pidfds, descriptor passing over
// sequenced-packet sockets); elsewhere each clip runs in a helper process of the console's own, with the
// same limits and failure rules, and the helper for the next clip is started ahead (a spare) so that a
// song start does not wait for it to load.
// Core, any thread; each run reads its answer on its own thread.
#include "base/result.h"
#include "audio/decoder/decoder_protocol.h"
#include <QString>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class QProcess;
struct HelperEnding;
struct LaunchedRead;

// The name of the helper's executable, installed beside the program.
QString decoder_helper_name();

struct DecoderOptions {
    QString helper_path;      // the executable to run
    QString child_program;    // empty: the launcher's own fork decodes; otherwise a program run in its place
    int deadline_ms = 20000;  // the whole decode, wall clock; the helper is killed after it
    int start_wait_ms = 4000; // how long a song start waits for its first second
    int niceness = 0;         // above 0: the clip's process runs at a lower priority (analysis)
    bool launcher = true;     // false: a process started for each clip (always so where there is no launcher)

    // The installed helper and the usual limits. QEL_DECODER_PATH and QEL_DECODER_DEADLINE_MS in the
    // environment replace the helper and the deadline; QEL_DECODER_CHILD names a program that the
    // launcher runs for each clip in place of its own decoding (tests put one that hangs or dies there).
    // QEL_DECODER_LAUNCHER=0 starts a process per clip even where the launcher exists, the way other
    // systems run clips.
    static DecoderOptions current();
};

// Starts the launcher if it does not run (or, with a process per clip, a spare helper for the next
// clip), so a song start does not wait for the helper's libraries to load, and waits up to `wait_ms` for
// the launcher to be ready. Any thread; a failure shows later, at the start that needs the helper.
void warm_decoder_helper(const DecoderOptions& options = DecoderOptions::current(), int wait_ms = 0);

// Whether this system can run clips through the launcher.
bool decoder_launcher_available();
// The running launcher's process id, -1 when none (tests end it to see it replaced).
int decoder_launcher_pid();
// Processor time used by the clip processes that have ended, in seconds (benchmarks).
double decoder_cpu_seconds();

// One clip decoded by one helper process. The PCM (interleaved stereo s16, 44.1 kHz) grows as the
// helper writes it, so playback can start on the first second while the rest is decoded.
class DecodeRun {
  public:
    // Starts the helper for the clip. A helper that cannot be started gives a run that has already
    // failed, with a message naming the helper.
    static std::shared_ptr<DecodeRun> start(const QString& path, double start_s, double length_s,
                                            const DecoderOptions& options = DecoderOptions::current());
    // Ends the helper if it still runs and waits for the reading thread.
    ~DecodeRun();
    DecodeRun(const DecodeRun&) = delete;
    DecodeRun& operator=(const DecodeRun&) = delete;

    // Waits until `pcm_bytes` of PCM have come, the helper has ended, or `timeout` has passed.
    // True unless the time ran out first.
    bool wait_for(std::size_t pcm_bytes, std::chrono::milliseconds timeout) const;
    // Waits until the helper has ended (its deadline bounds this).
    void wait_finished() const;
    // Copies up to `n` bytes of PCM from `offset`; the number copied (0 when none have come yet).
    std::size_t copy(std::size_t offset, char* out, std::size_t n) const;
    std::size_t available() const;
    bool finished() const;
    // Why the helper failed (crash, limit, deadline, a refused file, a clip cut short); nothing while it
    // runs or after a clean end (the whole clip, or the clip up to the track's end).
    std::optional<QString> failure() const;
    // The helper stopped the clip before its end and before the track's end (its deadline, a damaged
    // stream), after some sound went out: what came plays, but it is not the clip that was asked for.
    bool cut_short() const;
    // The process decoding this clip, -1 before the launcher has made it and after it was reaped.
    int helper_pid() const;
    // The whole track's length from the file, below 0 when unknown or not yet known.
    double track_length_s() const;
    // All PCM so far, as samples; meant for after the end.
    std::vector<std::int16_t> samples() const;
    // Ends the helper now: the clip is no longer wanted. What came stays readable.
    void stop();
    // A process per clip: starts a helper for `program` ahead of the next clip unless one waits. Any
    // thread.
    static void warm_spare(const QString& program);

    const QString& file_path() const { return path_; }

  private:
    DecodeRun() = default;
    void start_launched(const QByteArray& request, const DecoderOptions& options);
    void start_spawned(const QByteArray& request, const DecoderOptions& options);
    // A process per clip: a run whose helper is started before its clip is known (a spare), and the
    // clip given to it later.
    static std::shared_ptr<DecodeRun> start_spare(const QString& program);
    // The waiting spare for `program`, taken (nothing when there is none for it; a spare for another
    // program is retired). Any thread.
    static std::shared_ptr<DecodeRun> take_spare(const QString& program);
    void assign(const QByteArray& request, int deadline_ms);
    // The launcher's way (decode_launcher.cpp): the reading thread, and what it does with each
    // descriptor that is ready.
    void read_answer(int out_fd, int err_fd, int status_fd, int launcher_pid, int deadline_ms);
    void take_ready(LaunchedRead& read, int fd);
    void take_status(LaunchedRead& read);
    void end_launched(LaunchedRead& read, int deadline_ms);
    // A process per clip (decode_per_clip.cpp): the reading thread, which starts the helper, hands it
    // the clip and watches it.
    void read_spawned(const QString& program);
    bool hand_over_spawned(QProcess& process, const QString& program, int& deadline_ms);
    void watch_spawned(QProcess& process, int deadline_ms, HelperEnding& ending);
    // Takes the next bytes of the helper's output; false when they are not the answer it must give.
    bool take_output(const char* data, std::size_t n);
    // Takes the next bytes of the helper's message for the host, up to a bound.
    static void take_message(std::string& said, const char* data, std::size_t n);
    void finish_with(const HelperEnding& ending, int deadline_ms);
    void finish(std::optional<QString> failure);
    void kill_helper_locked();
    void kill_helper();

    QString path_;
    QString helper_path_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<char> pcm_;
    bool header_seen_ = false;
    bool finished_ = false;
    bool stop_requested_ = false;
    bool cut_short_ = false;
    std::optional<QString> failure_;
    double track_length_s_ = -1;
    int pid_ = -1;          // the clip's process, once the launcher has told it
    int pidfd_ = -1;        // a handle on it that cannot name another process, until the run ends
    int wake_fd_ = -1;      // an eventfd: stop() wakes the reading thread
    bool assigned_ = false; // a process per clip: the clip below is known
    QByteArray request_;
    int deadline_ms_ = 0;
    char header_[decoder::ANSWER_HEADER_BYTES] = {};
    std::size_t header_got_ = 0; // the reading thread's own
    std::thread reader_;
};
