/*
 * Reads and writes the library as JSON. Reading feeds the parser's events into LibraryReader, a
 * depth-tracking state machine that builds the library directly and keeps a readable error;
 * library_from_stored_json retries once with the bytes re-decoded when the first parse fails.
 * load_library_file adds the file checks and moves a bad file aside, and saving builds the text by
 * hand for write_file_atomically.
 */
#include "library/library_file.h"
#include "base/json_text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace {

QString decode_text(const QByteArray& bytes) {
    // A UTF-16 or UTF-32 byte-order mark picks the decoder; UTF-8 text, with or without its mark,
    // goes to the strict check below.
    if (auto bom = QStringConverter::encodingForData(bytes); bom && *bom != QStringConverter::Utf8) {
        QStringDecoder decoder(*bom);
        return decoder.decode(bytes);
    }
    QStringDecoder utf8(QStringConverter::Utf8);
    const QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    // Latin-1 maps every byte to a character, so this fallback always yields text.
    return QString::fromLatin1(bytes);
}

// Builds the library straight from the parser's events: a JSON tree of 10,000 tracks costs more than
// the library itself. Accepts exactly what a tree check would: an object of games, each an array of
// objects with string "file" and "title" (other members are skipped, not kept); a repeated name
// keeps its first place and its last value.
class LibraryReader : public nlohmann::json_sax<nlohmann::ordered_json> {
  public:
    GamesLibrary library;
    // Set by the failing handler just before it returns false, which stops the parse.
    QString error;

    // Every non-string value goes through value_seen, which allows it only in a skipped member or
    // an unknown track key.
    bool null() override { return value_seen(); }
    bool boolean(bool) override { return value_seen(); }
    bool number_integer(number_integer_t) override { return value_seen(); }
    bool number_unsigned(number_unsigned_t) override { return value_seen(); }
    bool number_float(number_float_t, const string_t&) override { return value_seen(); }
    bool binary(binary_t&) override { return value_seen(); }

    bool string(string_t& val) override {
        // Inside a track, a string under "file" or "title" fills that field (a repeat overwrites
        // it); a string under any other key is ignored.
        if (skip_depth_ == 0 && depth_ == 3) {
            if (key_ == Key::file) {
                track_.file = to_qstring(val);
                has_file_ = true;
            } else if (key_ == Key::title) {
                track_.title = to_qstring(val);
                has_title_ = true;
            }
            return true;
        }
        return value_seen();
    }

    bool start_object(std::size_t) override {
        // Objects nested in a track or a skipped member are skipped by counting, except one given
        // as "file" or "title", which fails the track.
        if (skip_depth_ > 0 || (depth_ == 3)) {
            if (depth_ == 3 && (key_ == Key::file || key_ == Key::title))
                return track_fails();
            ++skip_depth_;
            return true;
        }
        if (depth_ == 0) {
            depth_ = 1;
            return true;
        }
        // Per-track state is reset so one track's fields and flags never carry into the next.
        if (depth_ == 2) {
            depth_ = 3;
            track_ = {};
            has_file_ = has_title_ = false;
            key_ = Key::other;
            return true;
        }
        // An object where a game's list of tracks should be fails with the game's name.
        return depth_ == 1 ? game_fails() : shape_fails();
    }

    bool end_object() override {
        if (skip_depth_ > 0) {
            --skip_depth_;
            return true;
        }
        if (depth_ == 3) {
            // A track lacking either string fails the whole read rather than being dropped.
            if (!has_file_ || !has_title_)
                return track_fails();
            playlist_->push_back(std::move(track_));
            depth_ = 2;
            return true;
        }
        // Only the outer games object closes here.
        depth_ = 0;
        return true;
    }

    bool start_array(std::size_t) override {
        if (skip_depth_ > 0 || depth_ == 3) {
            if (depth_ == 3 && (key_ == Key::file || key_ == Key::title))
                return track_fails();
            ++skip_depth_;
            return true;
        }
        if (depth_ == 1) {
            depth_ = 2;
            // Each game gets a fresh playlist, which the array's end hands to the library.
            playlist_ = std::make_shared<Playlist>();
            return true;
        }
        // Inside a game's array, an array in place of a track object fails the track.
        return depth_ == 2 ? track_fails() : shape_fails();
    }

    bool end_array() override {
        if (skip_depth_ > 0) {
            --skip_depth_;
            return true;
        }
        // Stored under the game name keyed last at depth 1; the playlist is moved out, leaving the
        // member empty for the next game.
        library.set(game_, std::move(playlist_));
        depth_ = 1;
        return true;
    }

    bool key(string_t& val) override {
        if (skip_depth_ > 0)
            return true;
        // At depth 1 a key names a game; inside a track it decides which field the next value
        // fills, and is reset for every key.
        if (depth_ == 1)
            game_ = to_qstring(val);
        else
            key_ = val == "file" ? Key::file : (val == "title" ? Key::title : Key::other);
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
        // The parser's own message, with its position, becomes the error.
        error = QString::fromUtf8(e.what());
        return false;
    }

  private:
    enum class Key { file, title, other };

    static QString to_qstring(const std::string& s) { return utf8_to_qstring(s); }
    // A value that is not a string: fine inside a skipped member, wrong anywhere else.
    bool value_seen() {
        if (skip_depth_ > 0 || (depth_ == 3 && key_ == Key::other))
            return true;
        if (depth_ == 3)
            return track_fails();
        // A scalar as a game's value or as a track fails; at depth 0 the top level was no object.
        return depth_ == 1 ? game_fails() : (depth_ == 2 ? track_fails() : shape_fails());
    }
    bool shape_fails() {
        error = QStringLiteral("the file does not hold a JSON object of games");
        return false;
    }
    bool game_fails() {
        error = QStringLiteral("the game \"%1\" does not hold a list of tracks").arg(game_);
        return false;
    }
    bool track_fails() {
        error = QStringLiteral("a track of the game \"%1\" is not a file and a title").arg(game_);
        return false;
    }

    int depth_ = 0;      // 1 in the games object, 2 in a game's array, 3 in a track
    int skip_depth_ = 0; // nesting inside a member that is not ours
    QString game_;
    PlaylistRef playlist_;
    SongEntry track_;
    Key key_ = Key::other;
    bool has_file_ = false, has_title_ = false;
};

Result<GamesLibrary> read_library(const QByteArray& bytes) {
    QByteArrayView text(bytes);
    // The UTF-8 byte-order mark is cut so the parser starts at the JSON text.
    if (text.startsWith("\xEF\xBB\xBF"))
        text = text.sliced(3);
    LibraryReader reader;
    bool ok = false;
    try {
        ok = nlohmann::ordered_json::sax_parse(text.begin(), text.end(), &reader);
    } catch (const std::exception& e) {
        return Result<GamesLibrary>::fail(QString::fromUtf8(e.what()));
    }
    if (!ok)
        return Result<GamesLibrary>::fail(reader.error.isEmpty() ? QStringLiteral("not JSON") : reader.error);
    return Result<GamesLibrary>::ok(std::move(reader.library));
}

} // namespace

QByteArray library_to_stored_json(const GamesLibrary& library) {
    // Written straight from the library: a JSON tree of 10,000 tracks would cost more than the file.
    QByteArray out;
    out.reserve(4096);
    out.append('{');
    bool first_game = true;
    // Games are written in library order, and a reader of this text keeps that order.
    for (const auto& [name, playlist] : library) {
        if (!first_game)
            out.append(", ");
        first_game = false;
        append_stored_string(out, name);
        out.append(": [");
        bool first_track = true;
        // A null playlist is written as an empty array.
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
    auto library = read_library(bytes);
    if (library)
        return library;
    // Not UTF-8: a hand edit saved in another encoding. Parse its text re-encoded.
    const QByteArray utf8 = decode_text(bytes).toUtf8();
    // When re-decoding gives back the same bytes, the text was UTF-8 already and a second parse
    // would fail the same way, so the first error stands.
    if (utf8 == bytes)
        return library;
    return read_library(utf8);
}

LibraryLoad load_library_file(const QString& path) {
    LibraryLoad load;
    const QFileInfo info(path);
    // Nothing at the path, not even a dangling link: the outcome stays missing with an empty
    // library.
    if (!info.exists() && !info.isSymLink())
        return load;
    load.outcome = LibraryLoad::Outcome::unreadable;
    QFile file(path);
    // Starts as a failure so that an open or read error falls to the unreadable path.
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
    // A folder at the path is not moved aside, and kept_aside_as stays empty.
    if (!info.isDir())
        load.kept_aside_as = keep_unreadable_file_aside(path);
    return load;
}

Status save_library_file(const QString& path, const GamesLibrary& library) {
    return write_file_atomically(path, library_to_stored_json(library));
}

QString normalised_path(const QString& path) {
    // An empty path is returned as it is.
    if (path.isEmpty())
        return path;
    return QDir::toNativeSeparators(QDir::cleanPath(QDir::fromNativeSeparators(path)));
}
