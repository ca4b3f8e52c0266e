/*
 * Fetches the audio files of one game folder into a local folder. run_game_download lists the
 * folder, picks the files with audio_files_to_fetch and starts worker threads. The workers take
 * indexes from a shared counter and call download_drive_file, which writes through fetch_into to a
 * hidden partial name and renames it when done. The calling thread collects results from the Pool
 * in listing order, stops at the first failure and joins every worker before returning. Titles are
 * worked out only after that join, on the calling thread.
 */
#include "online/drive_download.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace {
// Sends one content call; the body goes to `path` only when the status is 200. Returns the status.
Result<long> fetch_into(const HttpRequest& request, const QString& path) {
    // The file is opened only from the head handler, so a non-200 answer neither creates nor
    // truncates the partial file.
    QFile out(path);
    auto head = http_get_streamed(
        request,
        [&](const HttpHead& h) -> Result<BodyAction> {
            // Skipping ends the transfer without an error and hands the status back, which lets
            // the caller try the fallback address.
            if (h.status != 200)
                return Result<BodyAction>::ok(BodyAction::skip);
            if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
                return Result<BodyAction>::fail(QStringLiteral("%1: %2").arg(path, out.errorString()));
            return Result<BodyAction>::ok(BodyAction::read);
        },
        [&](std::string_view piece) {
            // A short write, such as on a full disk, fails the transfer with the path and the
            // file's error text.
            if (out.write(piece.data(), static_cast<qint64>(piece.size())) !=
                static_cast<qint64>(piece.size()))
                return Status::failure(QStringLiteral("%1: %2").arg(path, out.errorString()));
            return Status::success();
        });
    if (!head)
        return Result<long>::fail(head.error);
    // Flushing before close is what reports a late write error; a file never opened because the
    // answer was skipped has nothing to flush.
    if (out.isOpen() && !out.flush())
        return Result<long>::fail(QStringLiteral("%1: %2").arg(path, out.errorString()));
    out.close();
    return Result<long>::ok(head->status);
}

// The pool's shared state. Results are taken in listing order by the collecting thread.
struct Pool {
    // Guards results; the collector waits on ready until its slot is filled.
    std::mutex mutex;
    std::condition_variable ready;
    // One slot per file to fetch, empty until a worker stores that file's outcome.
    std::vector<std::optional<Result<QString>>> results;
    // The next index to hand out; fetch_add gives each index to exactly one worker.
    std::atomic<std::size_t> next{0};
    // Set by the collector on a failure; workers check it before taking another index.
    std::atomic<bool> stop{false};
    std::atomic<int> completed{0};
    // Held while counting and calling on_file_done, so the callback sees 1, 2, 3 in order even
    // when two files finish together.
    std::mutex progress_mutex;
};
} // namespace

QString partial_download_path(const QString& final_path) {
    // For "games/Quiz/song.mp3" this gives "games/Quiz/.song.mp3.part".
    const QFileInfo info(final_path);
    return info.dir().filePath(QLatin1Char('.') + info.fileName() + QStringLiteral(".part"));
}

Result<QString> download_drive_file(const DriveAccess& access, const DriveFile& file,
                                    const QString& game_folder) {
    const QString path = QDir(game_folder).filePath(safe_local_name(file.name));
    const QFileInfo present(path);
    // A non-empty file already in place counts as downloaded, so a rerun after a cut fetches only
    // what is missing; an empty file is fetched again.
    if (present.exists() && present.isFile() && present.size() > 0)
        return Result<QString>::ok(path);
    // The body goes to a temporary name and gets the final one only once the transfer is complete,
    // so a cut transfer never leaves a file that counts as present; a leftover is simply rewritten.
    const QString partial = partial_download_path(path);
    auto status = fetch_into(file_content_request(access, file.id), partial);
    // The fallback runs only when the first call got an answer with another status; a network
    // failure ends this file at once.
    if (status && *status != 200)
        status = fetch_into(fallback_content_request(access, file.id), partial);
    if (!status) {
        QFile::remove(partial);
        return Result<QString>::fail(status.error);
    }
    if (*status == 200) {
        // QFile::rename does not overwrite an existing name, so whatever sits at the final path is
        // removed first.
        if (QFileInfo(path).isFile() || QFileInfo(path).isSymLink())
            QFile::remove(path); // an empty file, which counts as missing
        if (!QFile::rename(partial, path)) {
            QFile::remove(partial);
            return Result<QString>::fail(QStringLiteral("Could not create the file %1.").arg(path));
        }
    }
    // Both calls answered with a non-200 status; the message names the listed file and the last
    // status.
    if (*status != 200)
        return Result<QString>::fail(
            QStringLiteral("Failed to access file '%1'. (Code %2)\nEnsure files inside the "
                           "folder are set to 'Anyone with link can view'.")
                .arg(file.name)
                .arg(*status));
    return Result<QString>::ok(path);
}

Result<GameDownloadResult> run_game_download(const GameDownloadJob& job,
                                             const GameDownloadCallbacks& callbacks) {
    using R = Result<GameDownloadResult>;
    if (callbacks.on_listing)
        callbacks.on_listing();
    auto answer = http_get(file_listing_request(job.access, job.folder_id));
    if (!answer)
        return R::fail(answer.error);
    auto listing = parse_file_listing(answer->body);
    if (!listing)
        return R::fail(listing.error);
    const std::vector<DriveFile> files = audio_files_to_fetch(*listing);
    // No audio counts as success with no_audio set, and the game folder is not made.
    if (files.empty())
        return R::ok(GameDownloadResult{true, {}});
    if (!QDir().mkpath(job.game_folder))
        return R::fail(QStringLiteral("Could not create the folder %1.").arg(job.game_folder));
    const int total = static_cast<int>(files.size());
    if (callbacks.on_start)
        callbacks.on_start(total);

    Pool pool;
    pool.results.resize(files.size());
    auto work = [&] {
        for (;;) {
            // The stop check comes before taking an index, so after a failure each worker finishes
            // at most the file it already holds.
            if (pool.stop.load())
                return;
            const std::size_t i = pool.next.fetch_add(1);
            if (i >= files.size())
                return;
            Result<QString> r = download_drive_file(job.access, files[i], job.game_folder);
            // Progress counts only files that arrived; a failed file reaches the collector through
            // its slot alone.
            if (r) {
                std::lock_guard progress(pool.progress_mutex);
                const int done = pool.completed.fetch_add(1) + 1;
                if (callbacks.on_file_done)
                    callbacks.on_file_done(done, total);
            }
            std::lock_guard lock(pool.mutex);
            // Storing and notifying under the mutex means the collector cannot miss the wake-up
            // between its check and its wait.
            pool.results[i] = std::move(r);
            pool.ready.notify_all();
        }
    };
    std::vector<std::thread> workers;
    // One worker per file at most and never none: a pool size of 5 with 3 files starts 3 threads,
    // and a pool size of 0 starts 1.
    const int pool_size = std::max(1, std::min(job.pool_size, total));
    for (int w = 0; w < pool_size; ++w)
        workers.emplace_back(work);

    GameDownloadResult result;
    std::optional<QString> failure;
    for (std::size_t i = 0; i < files.size() && !failure; ++i) {
        std::unique_lock lock(pool.mutex);
        // Waiting on slot i in order means a later file's failure is reported only once every
        // earlier file has finished.
        pool.ready.wait(lock, [&] { return pool.results[i].has_value(); });
        const Result<QString>& r = *pool.results[i];
        if (!r) {
            // Files not yet started are dropped; those being fetched finish before the failure is told.
            failure = r.error;
            pool.stop.store(true);
            break;
        }
        result.files.push_back(FetchedFile{*r.value, files[i].name, QString()});
    }
    // Every worker is joined before returning because each one holds references to this frame's
    // files, job and pool.
    for (auto& t : workers)
        t.join();
    if (failure)
        return R::fail(*failure);
    // Titles are asked for only when every file succeeded, after the join, one file at a time.
    if (job.title_of)
        for (FetchedFile& f : result.files)
            f.title = job.title_of(f.local_path, f.listed_name);
    return R::ok(std::move(result));
}
