#include "library/library_file.h"
#include "library/json_text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace {

QString decode_text(const QByteArray& bytes) {
    if (auto bom = QStringConverter::encodingForData(bytes); bom && *bom != QStringConverter::Utf8) {
        QStringDecoder decoder(*bom);
        return decoder.decode(bytes);
    }
    QStringDecoder utf8(QStringConverter::Utf8);
    const QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    return QString::fromLatin1(bytes);
}

QString json_string(const nlohmann::ordered_json& value) {
    const auto& s = value.get_ref<const std::string&>();
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

Result<GamesLibrary> library_from_json(const nlohmann::ordered_json& root) {
    using R = Result<GamesLibrary>;
    if (!root.is_object())
        return R::fail(QStringLiteral("the file does not hold a JSON object of games"));
    GamesLibrary library;
    for (const auto& [name, tracks] : root.items()) {
        const QString game = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
        if (!tracks.is_array())
            return R::fail(QStringLiteral("the game \"%1\" does not hold a list of tracks").arg(game));
        auto playlist = std::make_shared<Playlist>();
        playlist->reserve(tracks.size());
        for (const auto& track : tracks) {
            // Other members than these two are not ours; they are not kept.
            if (!track.is_object() || !track.contains("file") || !track.contains("title") ||
                !track["file"].is_string() || !track["title"].is_string())
                return R::fail(
                    QStringLiteral("a track of the game \"%1\" is not a file and a title").arg(game));
            playlist->push_back({json_string(track["file"]), json_string(track["title"])});
        }
        library.set(game, std::move(playlist));
    }
    return R::ok(std::move(library));
}

} // namespace

QByteArray library_to_stored_json(const GamesLibrary& library) {
    // Written straight from the library: a JSON tree of 10,000 tracks would cost more than the file.
    QByteArray out;
    out.reserve(4096);
    out.append('{');
    bool first_game = true;
    for (const auto& [name, playlist] : library) {
        if (!first_game)
            out.append(", ");
        first_game = false;
        append_stored_string(out, name);
        out.append(": [");
        bool first_track = true;
        if (playlist)
            for (const SongEntry& song : *playlist) {
                out.append(first_track ? "{\"file\": " : ", {\"file\": ");
                first_track = false;
                append_stored_string(out, song.file);
                out.append(", \"title\": ");
                append_stored_string(out, song.title);
                out.append('}');
            }
        out.append(']');
    }
    out.append('}');
    return out;
}

Result<GamesLibrary> library_from_stored_json(const QByteArray& bytes) {
    auto parsed = parse_stored_json(bytes);
    if (!parsed) {
        // Not UTF-8: a hand edit saved in another encoding. Parse its text re-encoded.
        const QByteArray utf8 = decode_text(bytes).toUtf8();
        if (utf8 == bytes)
            return Result<GamesLibrary>::fail(parsed.error);
        parsed = parse_stored_json(utf8);
        if (!parsed)
            return Result<GamesLibrary>::fail(parsed.error);
    }
    return library_from_json(*parsed);
}

LibraryLoad load_library_file(const QString& path) {
    LibraryLoad load;
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return load;
    load.outcome = LibraryLoad::Outcome::unreadable;
    QFile file(path);
    Result<GamesLibrary> library = Result<GamesLibrary>::fail({});
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        if (file.error() == QFileDevice::NoError)
            library = library_from_stored_json(bytes);
        file.close();
    }
    if (library) {
        load.outcome = LibraryLoad::Outcome::loaded;
        load.library = std::move(*library);
        return load;
    }
    if (!info.isDir())
        load.kept_aside_as = keep_unreadable_file_aside(path);
    return load;
}

Status save_library_file(const QString& path, const GamesLibrary& library) {
    return write_file_atomically(path, library_to_stored_json(library));
}

QString normalised_path(const QString& path) {
    if (path.isEmpty())
        return path;
    return QDir::toNativeSeparators(QDir::cleanPath(QDir::fromNativeSeparators(path)));
}
