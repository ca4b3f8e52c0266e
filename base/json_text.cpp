#include "base/json_text.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <charconv>
#include <cmath>

namespace {

constexpr char HEX_DIGITS[] = "0123456789abcdef";

void append_u_escape(QByteArray& out, unsigned unit) {
    out.append("\\u");
    out.append(HEX_DIGITS[(unit >> 12) & 0xF]);
    out.append(HEX_DIGITS[(unit >> 8) & 0xF]);
    out.append(HEX_DIGITS[(unit >> 4) & 0xF]);
    out.append(HEX_DIGITS[unit & 0xF]);
}

// Decodes one UTF-8 sequence at `i`, advancing `i`. A malformed sequence yields U+FFFD and skips one
// byte, so the writer never emits bytes outside ASCII whatever the input holds.
char32_t next_code_point(const std::string& s, std::size_t& i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    int extra = 0;
    char32_t cp = 0;
    char32_t min_cp = 0;
    // The lead byte sets how many continuation bytes follow and the smallest code point that
    // length may encode. The check after the loop uses that minimum to reject overlong forms.
    if ((lead & 0xE0) == 0xC0) {
        extra = 1, cp = lead & 0x1F, min_cp = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2, cp = lead & 0x0F, min_cp = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3, cp = lead & 0x07, min_cp = 0x10000;
    } else {
        // A stray continuation byte, or a lead byte of F8 or above.
        ++i;
        return 0xFFFD;
    }
    // The last continuation byte would sit at i+extra, so that index must lie inside the string.
    if (i + static_cast<std::size_t>(extra) >= s.size()) {
        ++i;
        return 0xFFFD;
    }
    for (int k = 1; k <= extra; ++k) {
        const unsigned char c = byte(i + k);
        // On any failure only the lead byte is skipped, so the following bytes are read again and
        // a valid character after a broken one is kept.
        if ((c & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (c & 0x3F);
    }
    // Rejects overlong forms (E0 80 80 decodes to 0, below 0x800), values past U+10FFFF and
    // surrogate halves encoded directly.
    if (cp < min_cp || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return 0xFFFD;
    }
    i += extra + 1;
    return cp;
}

// The two-character escapes; false for every other character.
bool append_short_escape(QByteArray& out, char32_t c) {
    switch (c) {
    case '"':
        out.append("\\\"");
        return true;
    case '\\':
        out.append("\\\\");
        return true;
    case '\b':
        out.append("\\b");
        return true;
    case '\f':
        out.append("\\f");
        return true;
    case '\n':
        out.append("\\n");
        return true;
    case '\r':
        out.append("\\r");
        return true;
    case '\t':
        out.append("\\t");
        return true;
    default:
        return false;
    }
}

void write_string(QByteArray& out, const std::string& s) {
    out.append('"');
    std::size_t i = 0;
    while (i < s.size()) {
        const char32_t cp = next_code_point(s, i);
        if (append_short_escape(out, cp))
            continue;
        if (cp >= 0x20 && cp <= 0x7E) {
            out.append(static_cast<char>(cp));
        } else if (cp <= 0xFFFF) {
            append_u_escape(out, static_cast<unsigned>(cp));
        } else {
            // Above U+FFFF a surrogate pair is written. U+1F600 gives v = 0xF600, high 0xD800+0x3D
            // = 0xD83D and low 0xDC00+0x200 = 0xDE00.
            const char32_t v = cp - 0x10000;
            append_u_escape(out, 0xD800 + static_cast<unsigned>(v >> 10));
            append_u_escape(out, 0xDC00 + static_cast<unsigned>(v & 0x3FF));
        }
    }
    out.append('"');
}

void write_float(QByteArray& out, double v) {
    if (!std::isfinite(v)) {
        out.append("null"); // JSON has no form for these
        return;
    }
    char buf[64];
    // std::to_chars without a format gives the shortest text that reads back as the same double.
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    std::string text(buf, res.ptr);
    // A whole value would print as "2", so ".0" is added and it reads back as a float rather than
    // an integer. Text with an exponent, such as 1e+20, is left as is.
    if (text.find_first_of(".eEn") == std::string::npos)
        text += ".0";
    out.append(text.data(), static_cast<qsizetype>(text.size()));
}

// Object members are written in the ordered_json's own order. Binary and discarded values have no
// JSON form and are written as null.
void write_value(QByteArray& out, const nlohmann::ordered_json& v) {
    using T = nlohmann::ordered_json::value_t;
    switch (v.type()) {
    case T::object: {
        out.append('{');
        bool first = true;
        for (const auto& [key, member] : v.items()) {
            if (!first)
                out.append(", ");
            first = false;
            write_string(out, key);
            out.append(": ");
            write_value(out, member);
        }
        out.append('}');
        return;
    }
    case T::array: {
        out.append('[');
        bool first = true;
        for (const auto& element : v) {
            if (!first)
                out.append(", ");
            first = false;
            write_value(out, element);
        }
        out.append(']');
        return;
    }
    case T::string:
        write_string(out, v.get_ref<const std::string&>());
        return;
    case T::boolean:
        out.append(v.get<bool>() ? "true" : "false");
        return;
    case T::number_integer:
        // Integers keep all their digits and never get ".0", so they read back as integers.
        out.append(QByteArray::number(static_cast<qlonglong>(v.get<std::int64_t>())));
        return;
    case T::number_unsigned:
        out.append(QByteArray::number(static_cast<qulonglong>(v.get<std::uint64_t>())));
        return;
    case T::number_float:
        write_float(out, v.get<double>());
        return;
    case T::null:
    case T::discarded:
    case T::binary:
        out.append("null");
        return;
    }
}

} // namespace

// Works on UTF-16 units rather than decoded code points. A valid pair is written as the same two
// units that write_string derives from the code point, so the output matches.
void append_stored_string(QByteArray& out, const QString& text) {
    out.append('"');
    const qsizetype n = text.size();
    const QChar* data = text.constData();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t unit = data[i].unicode();
        // Quote and backslash are excluded here so that they reach the short escapes below.
        if (unit >= 0x20 && unit <= 0x7E && unit != '"' && unit != '\\') {
            out.append(static_cast<char>(unit));
            continue;
        }
        if (append_short_escape(out, unit))
            continue;
        // A surrogate pair is written as its two units; a lone surrogate cannot be stored as text and
        // becomes U+FFFD, as it would through UTF-8.
        if (QChar::isHighSurrogate(unit) && i + 1 < n && data[i + 1].isLowSurrogate()) {
            append_u_escape(out, unit);
            append_u_escape(out, data[++i].unicode());
        } else if (QChar::isSurrogate(unit)) {
            append_u_escape(out, 0xFFFD);
        } else {
            append_u_escape(out, unit);
        }
    }
    out.append('"');
}

QByteArray to_stored_json(const nlohmann::ordered_json& value) {
    QByteArray out;
    write_value(out, value);
    return out;
}

Result<nlohmann::ordered_json> parse_stored_json(const QByteArray& bytes) {
    try {
        // nlohmann throws on malformed text, and its message, which names the position, becomes
        // the failure text.
        return Result<nlohmann::ordered_json>::ok(
            nlohmann::ordered_json::parse(bytes.constData(), bytes.constData() + bytes.size()));
    } catch (const nlohmann::json::exception& e) {
        return Result<nlohmann::ordered_json>::fail(QString::fromUtf8(e.what()));
    }
}

Status write_file_atomically(const QString& path, const QByteArray& bytes) {
    const auto failed = [&](const QString& why) {
        return Status::failure(
            QStringLiteral("Could not write \"%1\": %2").arg(QDir::toNativeSeparators(path), why));
    };
    // QSaveFile writes to a temporary file beside path, and commit renames it over path.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return failed(file.errorString());
    if (file.write(bytes) != bytes.size()) {
        const QString why = file.errorString();
        // cancelWriting discards the temporary file, so a short write leaves the old file
        // untouched.
        file.cancelWriting();
        return failed(why);
    }
    // The rename can still fail, and it is reported the same way.
    if (!file.commit())
        return failed(file.errorString());
    return Status::success();
}

QString keep_unreadable_file_aside(const QString& path) {
    // The stamp is local time to the second. Two files set aside in the same second get -2, -3 and
    // so on.
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString base = path + QStringLiteral(".unreadable-") + stamp;
    QString target = base;
    // A dangling symbolic link counts as taken: exists follows links and would call that name
    // free.
    for (int n = 2; QFileInfo::exists(target) || QFileInfo(target).isSymLink(); ++n)
        target = base + QStringLiteral("-%1").arg(n);
    // On failure an empty text is returned and the damaged file stays where it was.
    if (!QFile::rename(path, target))
        return {};
    return target;
}

QString utf8_to_qstring(std::string_view utf8) {
    // ConvertInitialBom: the first U+FEFF is text, not a byte-order mark. Stateless: each call stands
    // alone, so the decoder is made per call and shared by no thread.
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(QByteArrayView(utf8.data(), static_cast<qsizetype>(utf8.size())));
}

QStringList remove_save_leftovers(const QString& folder, const QStringList& data_file_names) {
    // QSaveFile names its temporary file "<final name>." plus six random letters and digits.
    const auto is_leftover_of = [](const QString& name, const QString& data_name) {
        // The name must be the data name, a dot and six more characters:
        // "qel_loudness.json.Ab3xY9" can match, "qel_loudness.json.backup" cannot.
        if (name.size() != data_name.size() + 7 || !name.startsWith(data_name) ||
            name[data_name.size()] != QLatin1Char('.'))
            return false;
        bool only_small_letters = true;
        for (qsizetype i = data_name.size() + 1; i < name.size(); ++i) {
            const char16_t c = name[i].unicode();
            const bool small = c >= u'a' && c <= u'z';
            if (!(small || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')))
                return false;
            only_small_letters = only_small_letters && small;
        }
        // Six small letters read as a word a person chose ("backup", "before"): such a copy is the
        // host's, and the rare leftover named so by chance stays.
        return !only_small_letters;
    };
    QStringList removed;
    const QDir dir(folder);
    for (const QFileInfo& entry : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
        // Only plain files the save could have made: never a link, whatever it is named.
        if (entry.isSymLink() || !entry.isFile())
            continue;
        const QString name = entry.fileName();
        for (const QString& data_name : data_file_names) {
            if (is_leftover_of(name, data_name)) {
                // A failed removal is not reported, and the name is listed only once the file is
                // gone. The fixed length lets at most one data name match, hence the break.
                if (QFile::remove(entry.absoluteFilePath()))
                    removed << name;
                break;
            }
        }
    }
    return removed;
}
