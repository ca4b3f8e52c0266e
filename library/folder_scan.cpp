/*
 * Finds audio files under a folder by name and turns each into a title. walk fills one vector
 * recursively, a folder's files before its subfolders; titles_of_files writes each title into the
 * slot of its file's index, so the output follows `files` whichever thread finishes first.
 */
#include "library/folder_scan.h"
#include "library/titles.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>

namespace {

QString join_path(const QString& folder, const QString& name) {
    // Avoids a doubled separator when the folder already ends in one, as with "C:/" plus "a.mp3".
    if (folder.endsWith(QLatin1Char('/')) || folder.endsWith(QDir::separator()))
        return folder + name;
    return folder + QDir::separator() + name;
}

void walk(const QString& folder, std::vector<AudioFile>& out, const std::function<void(int)>& found) {
    const QDir dir(folder);
    const QFileInfoList entries = dir.entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    // Subfolders wait until this folder's files are taken; an unreadable folder lists nothing and
    // adds nothing.
    QStringList subfolders;
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        if (entry.isDir()) {
            // Linked folders are not entered, so a link back to an ancestor cannot make the walk
            // loop.
            if (!entry.isSymLink())
                subfolders << join_path(folder, name);
            continue;
        }
        if (!entry.isFile() || !is_audio_file_name(name))
            continue;
        out.push_back({join_path(folder, name), name});
        // `found` gets the running total over all folders walked so far, not this folder's count.
        if (found)
            found(static_cast<int>(out.size()));
    }
    for (const QString& sub : subfolders)
        walk(sub, out, found);
}

} // namespace

bool is_audio_file_name(const QString& name) {
    const QString lower = name.toLower();
    for (const char* ext : {".mp3", ".m4a", ".wav", ".ogg"})
        if (lower.endsWith(QLatin1String(ext)))
            return true;
    return false;
}

std::vector<AudioFile> find_audio_files(const QString& folder, const std::function<void(int)>& found) {
    std::vector<AudioFile> out;
    walk(folder, out, found);
    return out;
}

QStringList titles_of_files(const std::vector<AudioFile>& files, bool use_tags,
                            const std::function<void(int)>& progress) {
    const int total = static_cast<int>(files.size());
    // Below this a second thread costs more to start than it saves.
    constexpr int FILES_FOR_THREADS = 256;
    // Files are handed out in small runs, so the threads finish together however the work is spread.
    constexpr int RUN = 8;
    std::vector<QString> titles(files.size());
    std::atomic<int> next{0};
    std::atomic<int> done{0};
    // Each worker claims RUN indices at once with fetch_add and stops when its claim starts past
    // total; claims never overlap, so each slot of `titles` is written by one thread only.
    auto work = [&](bool report) {
        while (true) {
            const int first = next.fetch_add(RUN, std::memory_order_relaxed);
            if (first >= total)
                return;
            const int last = std::min(total, first + RUN);
            for (int i = first; i < last; ++i) {
                const AudioFile& file = files[static_cast<std::size_t>(i)];
                titles[static_cast<std::size_t>(i)] = track_title(file.path, file.name, use_tags);
                // `done` counts across all threads, so the caller's reports jump by whatever the
                // helpers finished meanwhile.
                const int count = done.fetch_add(1, std::memory_order_relaxed) + 1;
                if (report)
                    progress(count);
            }
        }
    };
    std::vector<std::thread> helpers;
    if (total > FILES_FOR_THREADS) {
        // hardware_concurrency may report 0; the caller is one worker, so cores minus one helpers
        // start.
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        try {
            for (unsigned i = 1; i < cores; ++i)
                helpers.emplace_back(work, false);
        } catch (const std::system_error&) {
            // No thread to be had: the calling thread reads them all.
        }
    }
    // The calling thread always works too, and reports only when `progress` was given.
    work(static_cast<bool>(progress));
    for (std::thread& helper : helpers)
        helper.join();
    // The caller's last report may fall short of total when helpers did the final files, so total
    // is reported after joining.
    if (progress && !helpers.empty())
        progress(total); // the helpers may have done the last ones
    QStringList out;
    out.reserve(total);
    for (QString& title : titles)
        out.push_back(std::move(title));
    return out;
}
