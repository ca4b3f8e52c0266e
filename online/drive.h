#pragma once
// The official game library on Drive: the calls, the listings, the choice list and safe local names.
// Pure functions; safe on any thread.
#include "base/build_settings.h"
#include "base/ordered_map.h"
#include "base/result.h"
#include "online/http_client.h"
#include "online/online_limits.h"
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

// Only what the calls need, copied from the settings so a worker never reads the application object.
struct DriveAccess {
    QString api_base;
    QString download_base;
    QString folder_id;
    QString api_key;
    QString extra_ca_file;
    // Every call fails once it has received no byte for this long (a stalled connection).
    int stall_limit_ms = DRIVE_STALL_LIMIT_MS;
    static DriveAccess from(const BuildSettings& s, int stall_limit_ms = DRIVE_STALL_LIMIT_MS);
};

struct CloudFolder {
    QString id;
    QString time; // "createdTime" as listed, or empty
    bool operator==(const CloudFolder&) const = default;
};
// Game name to folder, in listing order; a later folder of the same name takes the earlier's place.
using CloudMap = OrderedMap<QString, CloudFolder>;

struct DriveFile {
    QString id;
    QString name;
    QString mime_type;
};

HttpRequest game_listing_request(const DriveAccess& access);
HttpRequest file_listing_request(const DriveAccess& access, const QString& folder_id);
HttpRequest file_content_request(const DriveAccess& access, const QString& file_id);
HttpRequest fallback_content_request(const DriveAccess& access, const QString& file_id);

// A JSON object whose "files" (missing: none) holds entries with text "id" and "name".
Result<CloudMap> parse_game_listing(const QByteArray& body);
Result<std::vector<DriveFile>> parse_file_listing(const QByteArray& body);

inline const QString DRIVE_FOLDER_MIME = QStringLiteral("application/vnd.google-apps.folder");

// Audio by MIME type ("audio" in it) or by name (".mp3", ".m4a", ".wav", ".ogg" in any case). A
// folder is never audio, whatever its name ends with.
bool is_audio_entry(const DriveFile& file);
// The audio entries in listing order, one per local file: later entries whose safe name matches an
// earlier one's (letter case aside, as on the hosts' file systems) are left out.
std::vector<DriveFile> audio_files_to_fetch(const std::vector<DriveFile>& listing);

// The choice list for a search text and a sort order.
QStringList filter_and_sort_games(const CloudMap& games, const QString& search, bool newest_first);

// A listed name as exactly one file or folder name: separators and characters no file system takes
// become "_", and a name of dots only, or an empty one, becomes underscores.
QString safe_local_name(const QString& listed_name);
