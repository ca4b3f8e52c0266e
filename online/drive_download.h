#pragma once
// Downloading one game's audio files from Drive with a pool of workers. Runs on a worker thread and
// touches nothing but its arguments; the callbacks run on the worker and pool threads.
#include "base/result.h"
#include "online/drive.h"
#include <QString>
#include <functional>
#include <vector>

inline constexpr int GAME_DOWNLOAD_POOL_SIZE = 5;

struct FetchedFile {
    QString local_path;
    QString listed_name;
    QString title; // by the track title rule, when the job has a title function
};

struct GameDownloadJob {
    DriveAccess access;
    QString folder_id;
    QString game_folder; // data_folder/Cloud_Playlists/{safe game name}
    int pool_size = GAME_DOWNLOAD_POOL_SIZE;
    // The title a new track gets, from its local path and its listed name. Must be safe on any thread.
    std::function<QString(const QString& local_path, const QString& listed_name)> title_of;
};

struct GameDownloadCallbacks {
    // The file list is being fetched.
    std::function<void()> on_listing;
    // The folder is made and `total` files are about to be fetched.
    std::function<void(int total)> on_start;
    // One more file is present; called in increasing order of `completed`.
    std::function<void(int completed, int total)> on_file_done;
};

struct GameDownloadResult {
    bool no_audio = false;          // the folder lists no audio file: nothing was made
    std::vector<FetchedFile> files; // in listing order
};

// One file: fetched unless a file with a size above 0 is already there. The body is written to
// partial_download_path and renamed when complete. Returns the local path.
// The temporary name a file is written under while it arrives: hidden, beside the final name.
QString partial_download_path(const QString& final_path);

Result<QString> download_drive_file(const DriveAccess& access, const DriveFile& file,
                                    const QString& game_folder);

Result<GameDownloadResult> run_game_download(const GameDownloadJob& job,
                                             const GameDownloadCallbacks& callbacks);
