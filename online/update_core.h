#pragma once
// The update check's decisions and the download-and-unpack job, free of windows. Safe on any thread.
#include "base/result.h"
#include "online/http_client.h"
#include "online/online_limits.h"
#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

inline constexpr int UPDATE_CHECK_WAIT_MS = 5000;
inline constexpr std::size_t UPDATE_PIECE_BYTES = 8192;

struct UpdateManifest {
    QString version; // "0.0.0" when the manifest has none
    QString url;     // empty when the manifest has none
};

// Fails for a body that is not a JSON object or a "version" that is not text.
Result<UpdateManifest> parse_manifest(const QByteArray& body);

// The manifest's offer when it names a newer version than `current_version`; nothing otherwise,
// including every failure (the check is silent).
std::optional<UpdateManifest> offered_update(const HttpRequest& manifest_request,
                                             const QString& current_version);

QString update_archive_path(const QString& home);
// "QEL_Update_v{version}" on the Desktop. Fails for a version text that is not digits and dots, so a
// hostile version can never name a folder elsewhere.
Result<QString> update_folder_path(const QString& home, const QString& version);

struct UpdateJob {
    QString url;
    QString version;
    QString home;
    QString extra_ca_file;
    UnpackLimits unpack; // bounds of what the archive may unpack to
};

struct UpdateCallbacks {
    // The whole percentage, each time it changes, only while the archive's length is known.
    std::function<void(int percent)> on_percent;
    // The archive is complete on disk; unpacking follows.
    std::function<void()> on_archive_closed;
};

// Downloads the archive to the Desktop, unpacks it and deletes it. Returns the unpacked folder.
Result<QString> run_update_download(const UpdateJob& job, const UpdateCallbacks& callbacks);
