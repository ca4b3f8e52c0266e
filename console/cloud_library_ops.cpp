// The cloud game library: opening the dialog, the download worker and the merge into the library.
#include "base/post_box.h"
#include "base/run_detached.h"
#include "console/cloud_library_dialog.h"
#include "console/game_store.h"
#include "console/online.h"
#include "console/qel_bingo_app.h"
#include "library/library_file.h"
#include "library/titles.h"
#include "online/cloud_download.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSet>
#include <QTimer>

// The dialog is parented to the main window and deletes itself on close. It is shown before the
// listing starts, so the host sees "Loading folders..." while the worker runs.
void Online::sync_cloud_library() {
    auto* dialog = new CloudLibraryDialog(app_, app_.root());
    cloud_dialog_ = dialog;
    dialog->show();
    dialog->start_listing();
}

// Adds the downloaded files to the named game, creating the game if the library lacks it. A file
// is skipped when its normalised path is already in the game, either from before or earlier in
// this batch, or when no file exists there. For example, a game holding a.mp3 and files a.mp3 and
// b.mp3 appends only b.mp3.
Status Online::merge_cloud_game(const QString& gname, const std::vector<FetchedFile>& files) {
    PlaylistRef& playlist = app_.games().library().get_or_insert(gname);
    if (!playlist)
        playlist = std::make_shared<Playlist>();
    QSet<QString> present;
    for (const SongEntry& e : *playlist)
        present.insert(normalised_path(e.file));
    for (const FetchedFile& f : files) {
        const QString key = normalised_path(f.local_path);
        if (present.contains(key) || !QFileInfo::exists(key))
            continue;
        present.insert(key);
        playlist->push_back(SongEntry{f.local_path, f.title});
    }
    // The library is saved even when no file was added. A failed save returns its status before
    // the library UI is refreshed.
    Status saved = app_.games().save_library();
    if (!saved)
        return saved;
    app_.games().refresh_library_ui();
    return Status::success();
}

// Builds the download job on the UI thread and makes three posting callbacks, for progress,
// failure and success. It then runs the download on a detached worker that reaches the UI only
// through those posts.
void Online::start_download(CloudLibraryDialog* dialog, const QString& gname, const QString& folder_id) {
    GameDownloadJob job;
    job.access = DriveAccess::from(app_.build_settings(), limits_.drive_stall_ms);
    job.folder_id = folder_id;
    job.game_folder =
        QDir(app_.data_folder()).filePath(QStringLiteral("Cloud_Playlists/") + safe_local_name(gname));
    // The tag reader flag is copied: the pool never reads the application object.
    job.title_of = [use_tags = app_.components().tag_reader_ok](const QString& path,
                                                                const QString& listed_name) {
        return track_title(path, listed_name, use_tags);
    };
    // The dialog may close before any post arrives, so each post checks this pointer before it
    // uses the dialog.
    const QPointer<CloudLibraryDialog> dlg(dialog);
    auto status = posting<QString, int>(box(), [dlg](const QString& text, int progress) {
        if (dlg)
            dlg->update_status(text, progress);
    });
    // Over the dialog while it is open, else over the main window; the dialog closes afterwards.
    auto box_then_close = posting<QString, QString, QString>(
        box(), [this, dlg](const QString& kind, const QString& title, const QString& text) {
            QWidget* parent = dlg ? static_cast<QWidget*>(dlg.data()) : app_.root();
            // Only the kind "warning" picks the warning box; any other kind shows an error.
            const auto& box =
                kind == QLatin1String("warning") ? app_.dialogs().warning : app_.dialogs().error;
            box(parent, title, text);
            if (dlg)
                dlg->close();
        });
    auto fetched =
        posting<std::vector<FetchedFile>>(box(), [this, dlg, gname](const std::vector<FetchedFile>& files) {
            // A failed merge shows its error over the dialog if it is still open, else over the
            // main window, and then closes the dialog without showing the follow-up message.
            Status merged = merge_cloud_game(gname, files);
            if (!merged) {
                app_.dialogs().error(dlg ? static_cast<QWidget*>(dlg.data()) : app_.root(),
                                     QStringLiteral("Sync Error"), merged.error);
                if (dlg)
                    dlg->close();
                return;
            }
            if (dlg)
                dlg->close();
            // The follow-up message appears 500 ms after the dialog closes. posts() is the timer's
            // context, so the message is dropped if that object is destroyed first.
            QTimer::singleShot(500, Qt::PreciseTimer, &posts(), [this, gname] {
                app_.dialogs().info(
                    app_.root(), QStringLiteral("Step 2: Add Library"),
                    QStringLiteral("Download Complete: %1\n\nNow Step 2 is Add Folder.\n\nClick the '+ "
                                   "ADD FOLDER' button.\n\nThe folder location will automatically open "
                                   "for you so you can easily select the game you just downloaded.")
                        .arg(gname));
            });
        });

    run_detached([job, gname, status, box_then_close, fetched] {
        GameDownloadCallbacks callbacks;
        // Progress goes 5 for the listing, then 10 at the start, then 10 + 90 * done / total in
        // integer arithmetic. For example, 3 of 8 files gives 10 + 270 / 8 = 43, and 8 of 8 gives
        // 100.
        callbacks.on_listing = [&] { status(QStringLiteral("Fetching files for %1...").arg(gname), 5); };
        callbacks.on_start = [&](int total) {
            status(QStringLiteral("Downloading %1 files...").arg(total), 10);
        };
        callbacks.on_file_done = [&](int done, int total) {
            status(QStringLiteral("Downloaded %1/%2 files...").arg(done).arg(total), 10 + 90 * done / total);
        };
        Result<GameDownloadResult> result = run_game_download(job, callbacks);
        if (!result) {
            // The API key is blanked out of the error before it reaches the screen.
            box_then_close(QStringLiteral("error"), QStringLiteral("Sync Error"),
                           redact_secrets(result.error, {job.access.api_key}));
            return;
        }
        // A folder with no audio gives a warning, not an error, and nothing is merged.
        if (result->no_audio) {
            box_then_close(QStringLiteral("warning"), QStringLiteral("Empty"),
                           QStringLiteral("No audio files found in this folder."));
            return;
        }
        // The fetched list is moved into the post, and the merge then runs on the UI thread.
        fetched(std::move(result->files));
    });
}
