// The way clips run where there is no launcher (and when QEL_DECODER_LAUNCHER=0): the console starts a
// helper process for each clip, and one ahead of the next clip (a spare) so that a song start does not
// wait for it to load.
#include "audio/decode_failure.h"
#include "audio/decode_run_internal.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <utility>

void DecodeRun::start_spawned(const QByteArray& request, const DecoderOptions& options) {
    // The process that decodes is the helper itself, or the program a test puts in its place.
    const QString program = options.child_program.isEmpty() ? options.helper_path : options.child_program;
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
// A process per clip: one helper started ahead for the next clip, so that a song start does not wait for
// the helper's program and libraries to load (about a hundred milliseconds). Under `spare_mutex`.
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

std::shared_ptr<DecodeRun> DecodeRun::take_spare(const QString& program) {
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

void DecodeRun::warm_spare(const QString& program) {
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

std::shared_ptr<DecodeRun> DecodeRun::start_spare(const QString& program) {
    std::shared_ptr<DecodeRun> run(new DecodeRun());
    run->helper_path_ = program;
    run->reader_ = std::thread([raw = run.get(), program] { raw->read_spawned(program); });
    return run;
}

void DecodeRun::assign(const QByteArray& request, int deadline_ms) {
    std::lock_guard<std::mutex> lock(mutex_);
    assigned_ = true;
    request_ = request;
    deadline_ms_ = deadline_ms;
    changed_.notify_all();
}

// The reading thread of a process per clip. It owns the QProcess: output, the deadline and a stop()
// are all handled here, between waits of at most STOP_POLL_MS.
void DecodeRun::read_spawned(const QString& program) {
    // On Windows QProcess watches the process through notifiers that need an event dispatcher in their
    // thread; a QEventLoop gives this plain thread one.
    const QEventLoop dispatcher;
    QProcess process;
    process.setProgram(program);
    int deadline_ms = 0;
    if (!hand_over_spawned(process, program, deadline_ms))
        return;
    HelperEnding ending;
    watch_spawned(process, deadline_ms, ending);
    ending.known = process.state() == QProcess::NotRunning;
    ending.signalled = ending.known && process.exitStatus() == QProcess::CrashExit;
    ending.code = ending.known ? process.exitCode() : 0;
#ifdef _WIN32
    // Qt calls only its own kill a crash there; an access violation and the like end the process with
    // an exception code (0xC0000005...) as its exit code.
    ending.signalled = ending.signalled || static_cast<unsigned>(ending.code) >= 0xC0000000u;
#endif
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pid_ = -1;
        ending.stopped = stop_requested_;
    }
    finish_with(ending, deadline_ms);
}

// Starts the helper and, once its clip is known, hands it the request. False when the run has ended
// here: a spare retired unused, or a helper that could not be started.
bool DecodeRun::hand_over_spawned(QProcess& process, const QString& program, int& deadline_ms) {
    bool ahead = false; // started before its clip was known
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ahead = !assigned_;
    }
    process.start(QIODevice::ReadWrite | QIODevice::Unbuffered);
    bool started = process.waitForStarted(STATUS_GRACE_MS);

    // A spare waits here for its clip; the helper waits for the request on its input meanwhile.
    QByteArray request;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return assigned_ || stop_requested_; });
        if (!assigned_) {
            lock.unlock();
            process.kill(); // retired unused
            process.waitForFinished(STATUS_GRACE_MS);
            finish(std::nullopt);
            return false;
        }
        request = request_;
        deadline_ms = deadline_ms_;
    }
    const auto hand_over = [&] {
        process.write(request);
        return process.waitForBytesWritten(STATUS_GRACE_MS);
    };
    bool handed = started && hand_over();
    // A spare's helper that ended while it waited (killed from outside) cannot take the request (its
    // input is closed): this clip gets a helper of its own. A helper started for the clip is never
    // started twice; how it ended is reported below.
    if (ahead && !handed) {
        if (process.state() != QProcess::NotRunning)
            process.kill();
        process.waitForFinished(STATUS_GRACE_MS);
        process.start(QIODevice::ReadWrite | QIODevice::Unbuffered);
        started = process.waitForStarted(STATUS_GRACE_MS);
        handed = started && hand_over();
    }
    if (!started) {
        finish(process.error() == QProcess::FailedToStart && !QFileInfo(program).isFile()
                   ? missing_helper_text(program)
                   : helper_start_failed_text(program, process.errorString()));
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pid_ = static_cast<int>(process.processId());
    }
    process.closeWriteChannel();
    return true;
}

// Takes the helper's output until it ends; a stop() or its deadline (plus the grace) kills it.
void DecodeRun::watch_spawned(QProcess& process, int deadline_ms, HelperEnding& ending) {
    using clock = std::chrono::steady_clock;
    const auto kill_at = clock::now() + std::chrono::milliseconds(deadline_ms + KILL_GRACE_MS);
    bool killed = false;
    const auto kill = [&] {
        if (!killed)
            process.kill();
        killed = true;
    };
    const auto drain = [&] {
        const QByteArray err = process.readAllStandardError();
        take_message(ending.said, err.constData(), static_cast<std::size_t>(err.size()));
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
        process.waitForReadyRead(STOP_POLL_MS); // back at once when output comes or the process ends
        drain();
    }
    drain();
}
