/*
 * Decides whether a fetched manifest offers a newer version, and carries out the job of
 * downloading and unpacking it. offered_update fetches the manifest with http_get, parses it with
 * parse_manifest and compares versions with is_newer_version, turning every failure into no offer.
 * run_update_download streams the response body into a fixed archive on the Desktop and reports
 * whole percentages. It then closes the archive, creates the versioned folder named by
 * update_folder_path and unpacks into it with extract_zip. The archive is deleted only after it
 * unpacks successfully.
 */
#include "online/update_core.h"
#include "base/json_text.h"
#include "online/archive.h"
#include "online/version.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;

Result<UpdateManifest> parse_manifest(const QByteArray& body) {
    // Exceptions are turned off here, so malformed text gives a discarded value instead of
    // throwing.
    const json doc = json::parse(body.begin(), body.end(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object())
        return Result<UpdateManifest>::fail(QStringLiteral("The manifest is not a JSON object."));
    // A missing "version" leaves "0.0.0" and a missing "url" leaves it empty. Only a "version"
    // that is present but not text fails the parse.
    UpdateManifest m{QStringLiteral("0.0.0"), QString()};
    if (auto it = doc.find("version"); it != doc.end()) {
        if (!it->is_string())
            return Result<UpdateManifest>::fail(QStringLiteral("The manifest's version is not text."));
        m.version = utf8_to_qstring(it->get_ref<const std::string&>());
    }
    // A "url" that is not text is ignored rather than failing, which leaves the URL empty.
    if (auto it = doc.find("url"); it != doc.end() && it->is_string())
        m.url = utf8_to_qstring(it->get_ref<const std::string&>());
    return Result<UpdateManifest>::ok(m);
}

std::optional<UpdateManifest> offered_update(const HttpRequest& manifest_request,
                                             const QString& current_version) {
    auto answer = http_get(manifest_request);
    // A transport failure and a status other than 200 both mean no offer.
    if (!answer || answer->head.status != 200)
        return std::nullopt;
    auto manifest = parse_manifest(answer->body);
    if (!manifest)
        return std::nullopt;
    const auto newer = is_newer_version(manifest->version, current_version);
    // The result is nullopt when either version fails to parse and false when the offer is not
    // newer; both give no offer. Example: manifest "1.10" against current "1.9" gives true, so the
    // manifest is returned.
    if (!newer || !*newer)
        return std::nullopt;
    return *manifest;
}

QString update_archive_path(const QString& home) {
    return QDir(home).filePath(QStringLiteral("Desktop/QEL_Music_Bingo_Update.zip"));
}

Result<QString> update_folder_path(const QString& home, const QString& version) {
    if (!parse_version(version))
        return Result<QString>::fail(
            QStringLiteral("The version \"%1\" is not a version number.").arg(version));
    // Example: version "2.3" gives home/Desktop/QEL_Update_v2.3.
    return Result<QString>::ok(QDir(home).filePath(QStringLiteral("Desktop/QEL_Update_v") + version));
}

Result<QString> run_update_download(const UpdateJob& job, const UpdateCallbacks& callbacks) {
    const QString archive_path = update_archive_path(job.home);
    auto folder = update_folder_path(job.home, job.version);
    // An invalid version fails before any request is made or the archive file is touched.
    if (!folder)
        return folder;
    HttpRequest request;
    request.url = job.url;
    request.extra_ca_file = job.extra_ca_file;
    request.max_piece_bytes = UPDATE_PIECE_BYTES;

    QFile archive(archive_path);
    // total stays 0 when the head carries no Content-Length, and that turns percentage reporting
    // off.
    long long total = 0, written = 0;
    int shown_percent = -1;
    auto head = http_get_streamed(
        request,
        [&](const HttpHead& h) -> Result<BodyAction> {
            // The status is not examined: whatever body arrives is written and judged by unpacking.
            total = h.content_length().value_or(0);
            // The Desktop folder may not exist yet. The result of mkpath is not checked, because a
            // failed open below reports the problem.
            QDir().mkpath(QFileInfo(archive_path).absolutePath());
            // Truncate overwrites an archive left behind by an earlier run.
            if (!archive.open(QIODevice::WriteOnly | QIODevice::Truncate))
                return Result<BodyAction>::fail(
                    QStringLiteral("%1: %2").arg(archive_path, archive.errorString()));
            return Result<BodyAction>::ok(BodyAction::read);
        },
        [&](std::string_view piece) {
            // A short write stops the transfer with the file's error.
            if (archive.write(piece.data(), static_cast<qint64>(piece.size())) !=
                static_cast<qint64>(piece.size()))
                return Status::failure(QStringLiteral("%1: %2").arg(archive_path, archive.errorString()));
            written += static_cast<long long>(piece.size());
            if (total > 0) {
                // The value is truncated toward zero. Example: 4096 of 16384 bytes written gives
                // 25.
                const int p =
                    static_cast<int>(static_cast<double>(written) / static_cast<double>(total) * 100.0);
                // Many pieces that fall within the same percent produce a single call.
                if (p != shown_percent && callbacks.on_percent) {
                    shown_percent = p;
                    callbacks.on_percent(p);
                }
            }
            return Status::success();
        });
    if (!head)
        return Result<QString>::fail(head.error);
    // Flushing first makes a failed write surface here, before close.
    if (!archive.flush())
        return Result<QString>::fail(QStringLiteral("%1: %2").arg(archive_path, archive.errorString()));
    archive.close();
    if (callbacks.on_archive_closed)
        callbacks.on_archive_closed();
    if (!QDir().mkpath(*folder))
        return Result<QString>::fail(QStringLiteral("Could not create the folder %1.").arg(*folder));
    Status unpacked = extract_zip(archive_path, *folder, job.unpack);
    if (!unpacked)
        return Result<QString>::fail(unpacked.error);
    // The result of the removal is ignored, and the unpacked folder is returned either way.
    QFile::remove(archive_path);
    return folder;
}
