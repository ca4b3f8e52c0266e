// The cloud game library: opening the dialog, the download worker and the merge into the library.
#include "library/library_file.h"
#include "library/titles.h"
#include "online/cloud_download.h"
#include "console/cloud_library_dialog.h"
#include "console/online_ops.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <thread>

void QELBingoApp::sync_cloud_library() {
    auto* dialog = new CloudLibraryDialog(*this, root);
    cloud_dialog = dialog;
    dialog->show();
    dialog->start_listing();
}

Status merge_cloud_game(QELBingoApp& app, const QString& gname, const std::vector<FetchedFile>& files) {
    PlaylistRef& playlist = app.games_library.get_or_insert(gname);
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
    Status saved = app.save_library();
    if (!saved)
        return saved;
    app.refresh_library_ui();
    return Status::success();
}

void start_cloud_download(QELBingoApp& app, CloudLibraryDialog* dialog, const QString& gname,
                          const QString& folder_id) {
    std::shared_ptr<UiChannel> channel = online_posts(app).channel;
    // Read on the UI thread only, inside the posts.
    auto dlg = std::make_shared<const QPointer<CloudLibraryDialog>>(dialog);
    QELBingoApp* a = &app;
    GameDownloadJob job;
    job.access = DriveAccess::from(app.settings, app.online_limits.drive_stall_ms);
    job.folder_id = folder_id;
    job.game_folder =
        QDir(app.data_folder()).filePath(QStringLiteral("Cloud_Playlists/") + safe_local_name(gname));
    // The tag reader flag is copied: the pool never reads the application object.
    job.title_of = [use_tags = app.components.tag_reader_ok](const QString& path,
                                                             const QString& listed_name) {
        return track_title(path, listed_name, use_tags);
    };

    auto status = [channel, dlg](QString text, int progress) {
        channel->post([dlg, text, progress] {
            if (CloudLibraryDialog* d = *dlg)
                d->update_status(text, progress);
        });
    };
    // Over the dialog while it is open, else over the main window; the dialog closes afterwards.
    auto box_then_close = [channel, dlg, a](QString kind, QString title, QString text) {
        channel->post([dlg, a, kind, title, text] {
            CloudLibraryDialog* d = *dlg;
            QWidget* parent = d ? static_cast<QWidget*>(d) : a->root;
            const auto& box = kind == QLatin1String("warning") ? a->dialogs.warning : a->dialogs.error;
            box(parent, title, text);
            if (CloudLibraryDialog* still = *dlg)
                still->close();
        });
    };

    std::thread([channel, dlg, a, job, gname, status, box_then_close] {
        GameDownloadCallbacks callbacks;
        callbacks.on_listing = [&] { status(QStringLiteral("Fetching files for %1...").arg(gname), 5); };
        callbacks.on_start = [&](int total) {
            status(QStringLiteral("Downloading %1 files...").arg(total), 10);
        };
        callbacks.on_file_done = [&](int done, int total) {
            status(QStringLiteral("Downloaded %1/%2 files...").arg(done).arg(total), 10 + 90 * done / total);
        };
        Result<GameDownloadResult> result = run_game_download(job, callbacks);
        if (!result) {
            box_then_close(QStringLiteral("error"), QStringLiteral("Sync Error"),
                           redact_secrets(result.error, {job.access.api_key}));
            return;
        }
        if (result->no_audio) {
            box_then_close(QStringLiteral("warning"), QStringLiteral("Empty"),
                           QStringLiteral("No audio files found in this folder."));
            return;
        }
        channel->post([dlg, a, gname, files = result->files] {
            Status merged = merge_cloud_game(*a, gname, files);
            CloudLibraryDialog* d = *dlg;
            if (!merged) {
                a->dialogs.error(d ? static_cast<QWidget*>(d) : a->root, QStringLiteral("Sync Error"),
                                 merged.error);
                if (CloudLibraryDialog* still = *dlg)
                    still->close();
                return;
            }
            if (d)
                d->close();
            QTimer::singleShot(500, Qt::PreciseTimer, a->online_target.get(), [a, gname] {
                a->dialogs.info(
                    a->root, QStringLiteral("Step 2: Add Library"),
                    QStringLiteral("Download Complete: %1\n\nNow Step 2 is Add Folder.\n\nClick the '+ "
                                   "ADD FOLDER' button.\n\nThe folder location will automatically open "
                                   "for you so you can easily select the game you just downloaded.")
                        .arg(gname));
            });
        });
    }).detach();
}
