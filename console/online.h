#pragma once
// The console's online side: the cloud game library and the software update. Its workers hold a post
// box, never this part, and what they post is dropped once the part has gone. Part of the
// application (QELBingoApp::online()); UI thread only.
#include "base/result.h"
#include "online/online_limits.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <memory>
#include <vector>

class CloudLibraryDialog;
class PostTarget;
class QDialog;
class QELBingoApp;
struct FetchedFile;
struct PostBox;

class Online {
  public:
    explicit Online(QELBingoApp& app);
    ~Online();
    Online(const Online&) = delete;
    Online& operator=(const Online&) = delete;

    // ---- the cloud game library (console/cloud_library_ops.cpp) ----
    // Opens the dialog, which lists the official games.
    void sync_cloud_library();
    // DOWNLOAD SELECTED: fetches the game's files on a worker while `dialog` shows the progress.
    void start_download(CloudLibraryDialog* dialog, const QString& game_name, const QString& folder_id);
    // Adds the fetched files that are not in the game yet to it (made if new) and saves the library.
    Status merge_cloud_game(const QString& game_name, const std::vector<FetchedFile>& files);

    // ---- the software update (console/update_ops.cpp) ----
    // Starts the update check on its own worker thread and returns at once.
    void check_for_updates();
    void prompt_update(const QString& latest_version, const QString& download_url);
    void download_update(const QString& download_url, const QString& latest_version);
    void on_success(const QString& folder);

    // Where the online workers post: goes with this part.
    const std::shared_ptr<PostBox>& box();
    // The open cloud library dialog and "Downloading Update" window, if any.
    QDialog* cloud_dialog() const { return cloud_dialog_.data(); }
    QDialog* update_window() const { return update_window_.data(); }
    // Stall and unpacking bounds; tests make them small.
    OnlineLimits& limits() { return limits_; }

  private:
    PostTarget& posts();

    QELBingoApp& app_;
    std::unique_ptr<PostTarget> posts_; // made at first use
    QPointer<QDialog> cloud_dialog_;
    QPointer<QDialog> update_window_;
    OnlineLimits limits_;
};
