// What both ways of running a clip share: the options, the request, the answer's PCM as it grows, and
// the end of the run.
#include "audio/decode_failure.h"
#include "audio/decode_run_internal.h"
#include "audio/decoder/decoder_protocol.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>
#include <utility>

#if BINGO_DECODER_LAUNCHER
#include <unistd.h>
#endif

namespace {
// Bytes of helper error output that take_message keeps; anything past this is dropped.
constexpr std::size_t MAX_ERROR_TEXT = 4096;
} // namespace

QString decoder_helper_name() {
#ifdef _WIN32
    return QStringLiteral("qel_music_bingo_decoder.exe");
#else
    return QStringLiteral("qel_music_bingo_decoder");
#endif
}

// A non-empty QEL_DECODER_PATH overrides the helper's location; otherwise the helper is looked for
// beside the application, or by bare name when no QCoreApplication exists yet.
DecoderOptions DecoderOptions::current() {
    DecoderOptions o;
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
    o.child_program = qEnvironmentVariable("QEL_DECODER_CHILD");
    o.launcher =
        decoder_launcher_available() && qEnvironmentVariable("QEL_DECODER_LAUNCHER") != QStringLiteral("0");
    bool ok = false;
    const int deadline = qEnvironmentVariableIntValue("QEL_DECODER_DEADLINE_MS", &ok);
    if (ok && deadline > 0) {
        o.deadline_ms = deadline;
        // A positive QEL_DECODER_DEADLINE_MS also caps the start wait, so a 300 ms deadline cuts
        // any longer start wait to 300.
        o.start_wait_ms = std::min(o.start_wait_ms, deadline);
    }
    return o;
}

// Without a launcher, a spare helper process is started for the next clip; otherwise the launcher
// is started and awaited for at most `wait_ms`.
void warm_decoder_helper(const DecoderOptions& options, int wait_ms) {
    if (!options.launcher || !decoder_launcher_available()) {
        DecodeRun::warm_spare(options.helper_path);
        return;
    }
    warm_launcher(options.helper_path, wait_ms);
}

// start measures this wrapped form even for runs without a launcher, so the same path is too long
// in both ways of running.
QByteArray launcher_request(const DecoderOptions& options, const QByteArray& clip_request) {
    return QByteArray::fromStdString(decoder::encode_launcher_request(
        {QFile::encodeName(options.child_program).toStdString(), clip_request.toStdString()}));
}

std::shared_ptr<DecodeRun> DecodeRun::start(const QString& path, double start_s, double length_s,
                                            const DecoderOptions& options) {
    // The clip length is clamped to [0, MAX_CLIP_S] and a negative start becomes 0.
    const double clip_s = std::clamp(length_s, 0.0, decoder::MAX_CLIP_S);
    decoder::ClipRequestMessage message;
    message.start_s = std::max(0.0, start_s);
    message.length_s = clip_s;
    message.deadline_ms = options.deadline_ms;
    message.niceness = std::max(0, options.niceness);
    message.path = QFile::encodeName(QFileInfo(path).absoluteFilePath()).toStdString();
    const QByteArray request = QByteArray::fromStdString(decoder::encode_clip_request(message));
    const bool launched = options.launcher && decoder_launcher_available();
    // Checked before a spare is taken, so an over-long path leaves the waiting spare for the next
    // clip.
    const bool too_long = launcher_request(options, request).size() > decoder::MAX_REQUEST_BYTES;
    // A spare only ever runs the real helper; a test's stand-in starts afresh.
    const bool spares = !launched && options.child_program.isEmpty();
    // take_spare hands back the spare only if it runs the same program; a spare for another
    // program is stopped and this run gets a fresh process.
    std::shared_ptr<DecodeRun> run = spares && !too_long ? take_spare(options.helper_path) : nullptr;
    const bool from_spare = run != nullptr;
    if (!run)
        run.reset(new DecodeRun());
    {
        // A spare's reading thread reads these once the clip is assigned below.
        std::lock_guard<std::mutex> lock(run->mutex_);
        run->path_ = path;
        run->helper_path_ = options.helper_path;
        // The reserved capacity is the limit take_output fills up to: 44100 × 4 bytes per second,
        // so a 2.5 s clip reserves 441000 bytes.
        run->pcm_.reserve(static_cast<std::size_t>(std::ceil(clip_s * 44100.0)) * 4);
    }
    // No process is started; the run is already finished when the caller gets it.
    if (too_long) {
        run->finish(path_too_long_text(path));
        return run;
    }
    if (launched)
        run->start_launched(request, options);
    else if (from_spare)
        run->assign(request, options.deadline_ms);
    else
        run->start_spawned(request, options);
    // Done after this clip's start, so the next clip finds a spare already loaded.
    if (spares)
        warm_spare(options.helper_path); // for the clip after this one
    return run;
}

// The reading thread uses this object and polls wake_fd_, so it is stopped and joined before the
// eventfd is closed.
DecodeRun::~DecodeRun() {
    stop();
    if (reader_.joinable())
        reader_.join();
#if BINGO_DECODER_LAUNCHER
    if (wake_fd_ >= 0)
        ::close(wake_fd_);
#endif
}

// Wakes every waiter: a spare blocked in hand_over_spawned, a known helper through its kill, and a
// launcher run's poll through the eventfd.
void DecodeRun::stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_requested_ = true;
    changed_.notify_all(); // a spare waiting for its clip
    kill_helper_locked();
#if BINGO_DECODER_LAUNCHER
    // No wake-up after finish, since no reading thread still polls.
    if (wake_fd_ >= 0 && !finished_) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto w = ::write(wake_fd_, &one, sizeof one);
    }
#endif
}

// An empty `failure` marks success; waiters in wait_for and wait_finished are released.
void DecodeRun::finish(std::optional<QString> failure) {
    std::lock_guard<std::mutex> lock(mutex_);
    failure_ = std::move(failure);
    finished_ = true;
    changed_.notify_all();
}

// Returning false means a bad header, and the callers then mark a bad answer and kill the helper;
// extra PCM past capacity is dropped silently.
bool DecodeRun::take_output(const char* data, std::size_t n) {
    std::size_t from = 0;
    // The header may arrive split across reads: each call copies what it can, and bytes after the
    // header in the same read are treated as PCM.
    if (header_got_ < sizeof header_) {
        const std::size_t take = std::min(sizeof header_ - header_got_, n);
        std::memcpy(header_ + header_got_, data, take);
        header_got_ += take;
        from = take;
        if (header_got_ < sizeof header_)
            return true;
        const auto header = decoder::parse_answer_header(std::string_view(header_, sizeof header_));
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
            const std::size_t take = std::min(pcm_.capacity() - pcm_.size(), n - from);
            pcm_.insert(pcm_.end(), data + from, data + from + take);
        }
        // Waiters are woken even when the buffer is full and nothing was added.
        changed_.notify_all();
    }
    return true;
}

void DecodeRun::take_message(std::string& said, const char* data, std::size_t n) {
    if (said.size() < MAX_ERROR_TEXT)
        said.append(data, std::min(n, MAX_ERROR_TEXT - said.size()));
}

// judge_ending runs without the lock; cut_short_ is set before finish so a waiter woken by it
// reads the final value.
void DecodeRun::finish_with(const HelperEnding& ending, int deadline_ms) {
    bool had_header = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        had_header = header_seen_;
    }
    EndingVerdict verdict = judge_ending(ending, had_header, path_, helper_path_, deadline_ms);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        cut_short_ = verdict.cut_short;
    }
    finish(std::move(verdict.failure));
}

// True once the run has finished or `pcm_bytes` are buffered; false when the timeout passes first.
bool DecodeRun::wait_for(std::size_t pcm_bytes, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return finished_ || pcm_.size() >= pcm_bytes; });
}

void DecodeRun::wait_finished() const {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return finished_; });
}

// Returns the bytes copied: with 120 buffered, offset 100 and n 50 give 20; an offset at or past
// the end gives 0.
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

// Bytes are read as native-order 16-bit samples, and a trailing odd byte is left out.
std::vector<std::int16_t> DecodeRun::samples() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::int16_t> out(pcm_.size() / 2);
    std::memcpy(out.data(), pcm_.data(), out.size() * 2);
    return out;
}
