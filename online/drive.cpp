/*
 * Builds the Drive calls and reads their answers for the official game library. Each request
 * starts from drive_request, which carries the trust file, the stall limit and the API key as a
 * text to hide from errors. Listing answers pass through listing_entries and text_member, so both
 * parsers reject the same malformed shapes. From a file listing, audio_files_to_fetch keeps one
 * audio entry per local name, using the same safe_local_name rule the download code uses for
 * paths. filter_and_sort_games turns a game map into the list the user picks from.
 */
#include "online/drive.h"
#include "base/json_text.h"
#include <QList>
#include <QSet>
#include <QUrl>
#include <algorithm>
#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;

namespace {
// Marking the API key as a secret makes every error text from the call show it as "***", even
// though the key also travels in the query.
HttpRequest drive_request(const DriveAccess& access, const QString& url) {
    HttpRequest r;
    r.url = url;
    r.extra_ca_file = access.extra_ca_file;
    r.secrets = QStringList{access.api_key};
    r.wait_limit_ms = access.stall_limit_ms;
    return r;
}

QString files_endpoint(const DriveAccess& access) {
    return access.api_base + QStringLiteral("/drive/v3/files");
}

// The "files" array of a listing answer; missing counts as empty.
Result<json> listing_entries(const QByteArray& body) {
    // Parsing with exceptions off turns bad JSON into a discarded value instead of a throw; an
    // answer with no "files" member is an empty listing, not an error.
    json doc = json::parse(body.begin(), body.end(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object())
        return Result<json>::fail(QStringLiteral("The listing answer is not a JSON object."));
    auto it = doc.find("files");
    if (it == doc.end())
        return Result<json>::ok(json::array());
    if (!it->is_array())
        return Result<json>::fail(QStringLiteral("The listing's \"files\" member is not a list."));
    return Result<json>::ok(std::move(*it));
}

// Gives nothing for a non-object entry, a missing member or a non-text one; the parsers treat a
// missing id or name as a broken listing.
std::optional<QString> text_member(const json& entry, const char* name) {
    if (!entry.is_object())
        return std::nullopt;
    auto it = entry.find(name);
    if (it == entry.end() || !it->is_string())
        return std::nullopt;
    return utf8_to_qstring(it->get_ref<const std::string&>());
}

// Names compare by character code, as the host's list shows them: every capital before any small letter.
bool code_point_less(const QString& a, const QString& b) {
    // Compares the lists of UCS-4 code points, so "Zoo" sorts before "apple" because 'Z' is 90 and
    // 'a' is 97; comparing UTF-16 units could order characters outside the basic plane
    // differently.
    return a.toUcs4() < b.toUcs4();
}
} // namespace

DriveAccess DriveAccess::from(const BuildSettings& s, int stall_limit_ms) {
    return DriveAccess{s.drive_api_base,       s.drive_download_base, s.drive_folder_id,
                       s.drive_api_key, s.extra_ca_file,       stall_limit_ms};
}

HttpRequest game_listing_request(const DriveAccess& access) {
    HttpRequest r = drive_request(access, files_endpoint(access));
    // Asks only for the child folders of the configured library folder, up to 1000 in one answer,
    // with only the id, name and creation time of each.
    r.query = {{QStringLiteral("q"),
                QStringLiteral("'%1' in parents and mimeType='application/vnd.google-apps.folder'")
                    .arg(access.folder_id)},
               {QStringLiteral("pageSize"), QStringLiteral("1000")},
               {QStringLiteral("fields"), QStringLiteral("files(id,name,createdTime)")},
               {QStringLiteral("key"), access.api_key}};
    return r;
}

HttpRequest file_listing_request(const DriveAccess& access, const QString& folder_id) {
    HttpRequest r = drive_request(access, files_endpoint(access));
    // Lists every child of one game folder, folders included; is_audio_entry later drops the
    // non-audio ones by MIME type or name.
    r.query = {{QStringLiteral("q"), QStringLiteral("'%1' in parents").arg(folder_id)},
               {QStringLiteral("fields"), QStringLiteral("files(id,name,mimeType)")},
               {QStringLiteral("pageSize"), QStringLiteral("1000")},
               {QStringLiteral("key"), access.api_key}};
    return r;
}

HttpRequest file_content_request(const DriveAccess& access, const QString& file_id) {
    // The file id is percent-encoded because it becomes a path segment; alt=media asks for the
    // content instead of the metadata.
    HttpRequest r = drive_request(access, files_endpoint(access) + QLatin1Char('/') +
                                              QString::fromLatin1(QUrl::toPercentEncoding(file_id)));
    r.query = {{QStringLiteral("alt"), QStringLiteral("media")}, {QStringLiteral("key"), access.api_key}};
    return r;
}

HttpRequest fallback_content_request(const DriveAccess& access, const QString& file_id) {
    // The second address a file is tried at, used when the content call answers with a status
    // other than 200; it carries no key.
    HttpRequest r = drive_request(access, access.download_base + QStringLiteral("/uc"));
    r.query = {{QStringLiteral("export"), QStringLiteral("download")}, {QStringLiteral("id"), file_id}};
    return r;
}

Result<CloudMap> parse_game_listing(const QByteArray& body) {
    auto entries = listing_entries(body);
    if (!entries)
        return Result<CloudMap>::fail(entries.error);
    CloudMap games;
    for (const json& entry : *entries) {
        const auto id = text_member(entry, "id");
        const auto name = text_member(entry, "name");
        if (!id || !name)
            return Result<CloudMap>::fail(QStringLiteral("A listed folder has no id or name."));
        // An entry without a createdTime keeps an empty time, which filter_and_sort_games puts
        // after all dated ones.
        games.set(*name, CloudFolder{*id, text_member(entry, "createdTime").value_or(QString())});
    }
    return Result<CloudMap>::ok(std::move(games));
}

Result<std::vector<DriveFile>> parse_file_listing(const QByteArray& body) {
    auto entries = listing_entries(body);
    if (!entries)
        return Result<std::vector<DriveFile>>::fail(entries.error);
    std::vector<DriveFile> files;
    for (const json& entry : *entries) {
        const auto id = text_member(entry, "id");
        const auto name = text_member(entry, "name");
        if (!id || !name)
            return Result<std::vector<DriveFile>>::fail(QStringLiteral("A listed file has no id or name."));
        // A missing MIME type becomes empty, leaving the audio test to the file name.
        files.push_back(DriveFile{*id, *name, text_member(entry, "mimeType").value_or(QString())});
    }
    return Result<std::vector<DriveFile>>::ok(std::move(files));
}

bool is_audio_entry(const DriveFile& file) {
    // The folder test comes first so that a folder named "Live.mp3" is not taken for a track.
    if (file.mime_type == DRIVE_FOLDER_MIME)
        return false;
    if (file.mime_type.contains(QLatin1String("audio")))
        return true;
    // Lower-casing first lets "Song.MP3" match ".mp3".
    const QString lower = file.name.toLower();
    for (const char* ext : {".mp3", ".m4a", ".wav", ".ogg"})
        if (lower.endsWith(QLatin1String(ext)))
            return true;
    return false;
}

std::vector<DriveFile> audio_files_to_fetch(const std::vector<DriveFile>& listing) {
    std::vector<DriveFile> out;
    QSet<QString> seen;
    for (const DriveFile& f : listing) {
        if (!is_audio_entry(f))
            continue;
        // Two names that end as the same local file collide: "Song?.mp3" and "song_.MP3" both give
        // the key "song_.mp3", so only the first is kept and no two workers write the same file.
        const QString key = safe_local_name(f.name).toCaseFolded();
        if (seen.contains(key))
            continue;
        seen.insert(key);
        out.push_back(f);
    }
    return out;
}

QStringList filter_and_sort_games(const CloudMap& games, const QString& search, bool newest_first) {
    // An empty or blank search keeps every game; otherwise the match is a case-blind substring, so
    // "ban" finds "Urban Hits".
    const QString wanted = search.trimmed().toLower();
    std::vector<std::pair<QString, QString>> picked; // name, time
    for (const auto& [name, folder] : games)
        if (wanted.isEmpty() || name.toLower().contains(wanted))
            picked.emplace_back(name, folder.time);
    if (newest_first) {
        // Dated entries come first, the greater time text first; undated ones go last, and since
        // the comparator is false both ways for two undated ones, stable_sort leaves them in
        // listing order.
        std::stable_sort(picked.begin(), picked.end(), [](const auto& a, const auto& b) {
            if (a.second.isEmpty() || b.second.isEmpty())
                return !a.second.isEmpty() && b.second.isEmpty();
            return b.second < a.second;
        });
    } else {
        std::stable_sort(picked.begin(), picked.end(),
                         [](const auto& a, const auto& b) { return code_point_less(a.first, b.first); });
    }
    QStringList names;
    for (const auto& p : picked)
        names << p.first;
    return names;
}

QString safe_local_name(const QString& listed_name) {
    QString out;
    out.reserve(listed_name.size());
    for (const QChar c : listed_name) {
        // Control characters, DEL, path separators and the characters Windows refuses all become
        // "_", so "AC/DC: Live" becomes "AC_DC_ Live".
        const bool refused =
            c.unicode() < 0x20 || c.unicode() == 0x7f || QStringLiteral("/\\:*?\"<>|").contains(c);
        out += refused ? QLatin1Char('_') : c;
    }
    bool only_dots = true;
    for (const QChar c : out)
        only_dots = only_dots && c == QLatin1Char('.');
    // A name of dots only would mean the folder itself or its parent, so ".." becomes "__"; an
    // empty name also passes this test and becomes one "_" through the max with 1.
    if (only_dots)
        out = QString(std::max<qsizetype>(1, out.size()), QLatin1Char('_'));
    return out;
}
