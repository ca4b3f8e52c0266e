// Reading the title tag. TagLib's FileRef guesses the format from the file name and takes an M4A or
// Ogg file named ".mp3" for a valid MP3 without tags, so the format is recognised here from the first
// bytes and the matching format class is opened directly.
#include "library/titles.h"

#include <QFile>
#include <QFileInfo>
#include <taglib/aifffile.h>
#include <taglib/flacfile.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/oggflacfile.h>
#include <taglib/opusfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

namespace {

enum class Format { mpeg, mp4, wav, aiff, ogg_vorbis, ogg_opus, ogg_flac, flac, unknown };

Format sniff_format(const QByteArray& head) {
    const auto at = [&](qsizetype pos, const char* magic) {
        return head.mid(pos, qstrlen(magic)) == QByteArray(magic);
    };
    if (at(4, "ftyp"))
        return Format::mp4;
    if (at(0, "RIFF") && at(8, "WAVE"))
        return Format::wav;
    if (at(0, "FORM") && (at(8, "AIFF") || at(8, "AIFC")))
        return Format::aiff;
    if (at(0, "fLaC"))
        return Format::flac;
    if (at(0, "OggS")) {
        // The first page holds the codec's identification header.
        const qsizetype segments = head.size() > 26 ? static_cast<unsigned char>(head[26]) : 0;
        const qsizetype packet = 27 + segments;
        if (at(packet, "\x01vorbis"))
            return Format::ogg_vorbis;
        if (at(packet, "OpusHead"))
            return Format::ogg_opus;
        if (at(packet, "\x7F"
                       "FLAC"))
            return Format::ogg_flac;
        return Format::unknown;
    }
    if (at(0, "ID3"))
        return Format::mpeg;
    // An MPEG audio frame header: 11 sync bits and a layer other than the reserved 0 (which is ADTS AAC).
    if (head.size() >= 2 && static_cast<unsigned char>(head[0]) == 0xFF &&
        (static_cast<unsigned char>(head[1]) & 0xE0) == 0xE0 &&
        (static_cast<unsigned char>(head[1]) & 0x06) != 0)
        return Format::mpeg;
    return Format::unknown;
}

QString to_qstring(const TagLib::String& s) {
    const std::wstring w = s.toWString();
    return QString::fromStdWString(w);
}

// A frame holding several strings gives them joined with " / ", the usual way tag editors show them.
std::optional<QString> id3v2_title(TagLib::ID3v2::Tag* tag) {
    if (!tag)
        return std::nullopt;
    const TagLib::ID3v2::FrameList frames = tag->frameList("TIT2");
    if (frames.isEmpty())
        return std::nullopt;
    if (const auto* text = dynamic_cast<const TagLib::ID3v2::TextIdentificationFrame*>(frames.front())) {
        QStringList parts;
        for (const auto& s : text->fieldList())
            parts << to_qstring(s);
        return parts.join(QStringLiteral(" / ")).trimmed();
    }
    return to_qstring(frames.front()->toString()).trimmed();
}

// ID3v1 only speaks when the file has no ID3v2 title; its field is padded with NULs or blanks.
std::optional<QString> id3v1_title(TagLib::ID3v1::Tag* tag) {
    if (!tag)
        return std::nullopt;
    const QString title = to_qstring(tag->title()).trimmed();
    if (title.isEmpty())
        return std::nullopt;
    return title;
}

std::optional<QString> xiph_title(TagLib::Ogg::XiphComment* comment) {
    if (!comment)
        return std::nullopt;
    // Field names are case-insensitive; TagLib keeps them upper-cased.
    const auto fields = comment->fieldListMap();
    const auto it = fields.find("TITLE");
    if (it == fields.end() || it->second.isEmpty())
        return std::nullopt;
    return to_qstring(it->second.front()).trimmed();
}

#ifdef _WIN32
TagLib::FileName native_name(const QString& path) {
    return reinterpret_cast<const wchar_t*>(path.utf16());
}
#else
struct NativeName {
    QByteArray bytes;
    operator TagLib::FileName() const { return bytes.constData(); }
};
NativeName native_name(const QString& path) {
    return {QFile::encodeName(path)};
}
#endif

std::optional<QString> read_title(const QString& path, Format format) {
    const auto name = native_name(path);
    constexpr bool no_properties = false;
    switch (format) {
    case Format::mpeg: {
        TagLib::MPEG::File file(name, no_properties);
        if (!file.isOpen())
            return std::nullopt;
        if (file.hasID3v2Tag())
            if (auto title = id3v2_title(file.ID3v2Tag()))
                return title;
        return file.hasID3v1Tag() ? id3v1_title(file.ID3v1Tag()) : std::nullopt;
    }
    case Format::wav: {
        TagLib::RIFF::WAV::File file(name, no_properties);
        if (!file.isValid() || !file.hasID3v2Tag())
            return std::nullopt;
        return id3v2_title(file.ID3v2Tag());
    }
    case Format::aiff: {
        TagLib::RIFF::AIFF::File file(name, no_properties);
        if (!file.isValid() || !file.hasID3v2Tag())
            return std::nullopt;
        return id3v2_title(file.tag());
    }
    case Format::mp4: {
        TagLib::MP4::File file(name, no_properties);
        if (!file.isValid() || !file.tag())
            return std::nullopt;
        const TagLib::String key("\251nam", TagLib::String::Latin1);
        if (!file.tag()->contains(key))
            return std::nullopt;
        const TagLib::StringList values = file.tag()->item(key).toStringList();
        if (values.isEmpty())
            return std::nullopt;
        return to_qstring(values.front()).trimmed();
    }
    case Format::ogg_vorbis: {
        TagLib::Ogg::Vorbis::File file(name, no_properties);
        return file.isValid() ? xiph_title(file.tag()) : std::nullopt;
    }
    case Format::ogg_opus: {
        TagLib::Ogg::Opus::File file(name, no_properties);
        return file.isValid() ? xiph_title(file.tag()) : std::nullopt;
    }
    case Format::ogg_flac: {
        TagLib::Ogg::FLAC::File file(name, no_properties);
        return file.isValid() ? xiph_title(file.tag()) : std::nullopt;
    }
    case Format::flac: {
        TagLib::FLAC::File file(name, no_properties);
        return file.isValid() && file.hasXiphComment() ? xiph_title(file.xiphComment()) : std::nullopt;
    }
    case Format::unknown:
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

std::optional<QString> read_tag_title(const QString& path) {
    // Only regular files: opening a pipe named like audio would wait for a writer for ever.
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray head = file.read(512);
    file.close();
    try {
        return read_title(path, sniff_format(head));
    } catch (...) {
        return std::nullopt; // a damaged file is no title, never a crash
    }
}

QString track_title(const QString& path, const QString& file_name, bool use_tags) {
    if (use_tags)
        if (const auto title = read_tag_title(path); title && !title->isEmpty())
            return *title;
    return clean_filename_text(file_name);
}
