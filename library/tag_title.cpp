// Reading the title tag. TagLib's FileRef guesses the format from the file name and takes an M4A or
// Ogg file named ".mp3" for a valid MP3 without tags, so the format is recognised here from the first
// bytes and the matching format class is opened directly.
//
// A folder of a few thousand files spends most of its time in system calls, not in TagLib: each file
// is opened once, read-only, its first bytes are read once, and TagLib reads them from memory. Only
// what lies past them (a large cover picture, a title at the end of a WAV or behind an M4A's media)
// is read from the file, a window at a time, however often TagLib seeks back and forth.
#include "base/json_text.h"
#include "library/titles.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <taglib/aifffile.h>
#include <taglib/flacfile.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/oggflacfile.h>
#include <taglib/opusfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tiostream.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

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

// Not fromStdWString: it drops a leading U+FEFF, which belongs to the title.
QString to_qstring(const TagLib::String& s) {
    return utf8_to_qstring(s.to8Bit(true));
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

// The file, opened once and read-only. Only regular files: opening a pipe named like audio would wait
// for a writer for ever (O_NONBLOCK lets the open return, and the type check turns the pipe away).
class ReadOnlyFile {
  public:
    explicit ReadOnlyFile(const QString& path) {
#ifdef _WIN32
        if (!QFileInfo(path).isFile())
            return;
        file_.setFileName(path);
        if (!file_.open(QIODevice::ReadOnly))
            return;
        size_ = file_.size();
        open_ = true;
#else
        fd_ = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        struct stat info {};
        if (fd_ < 0 || ::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode))
            return;
        size_ = static_cast<long long>(info.st_size);
        open_ = true;
#endif
    }
    ~ReadOnlyFile() {
#ifndef _WIN32
        if (fd_ >= 0)
            ::close(fd_);
#endif
    }
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    bool is_open() const {
        return open_;
    }
    long long size() const {
        return size_;
    }

    // Up to `n` bytes at `offset`; returns how many were read (0 at the end or on an error).
    long long read_at(long long offset, char* out, long long n) {
        long long done = 0;
#ifdef _WIN32
        if (!file_.seek(offset))
            return 0;
        while (done < n) {
            const qint64 got = file_.read(out + done, n - done);
            if (got <= 0)
                break;
            done += got;
        }
#else
        while (done < n) {
            const ssize_t got = ::pread(fd_, out + done, static_cast<size_t>(n - done), offset + done);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            done += got;
        }
#endif
        return done;
    }

  private:
    bool open_ = false;
    long long size_ = 0;
#ifdef _WIN32
    QFile file_;
#else
    int fd_ = -1;
#endif
};

// The first bytes of every file: enough for the tags of most files, and the amount a plain read of
// a folder would take anyway.
constexpr long long HEAD_BYTES = 64 * 1024;
// The most one read hands TagLib. A title needs a few bytes, but a damaged or crafted file may claim a
// chunk or a tag of gigabytes, which TagLib would read in one piece: cut short, the read gives TagLib
// a truncated block, which it parses as far as it goes. A title behind more than this much other tag
// data is not found, and the file name gives the title.
constexpr long long MAX_BLOCK_BYTES = 4 * 1024 * 1024;
// What one read past the head fetches, so that TagLib's many small reads of atom and chunk headers
// cost one system call per window rather than one per header.
constexpr long long WINDOW_BYTES = 64 * 1024;

// The file as TagLib sees it: read-only, positioned like a FileStream, served from the head and a
// window. TagLib's FileStream semantics are kept where a parser could notice them: a seek before the
// start is ignored, and a read past the end comes back short.
class HeadFirstStream : public TagLib::IOStream {
  public:
    HeadFirstStream(ReadOnlyFile& file, const char* head, long long head_size, std::vector<char>& window,
                    TagLib::FileName name)
        : file_(file), head_(head), head_size_(head_size), window_(window), name_(name) {}

    TagLib::FileName name() const override { return name_; }

    TagLib::ByteVector readBlock(unsigned long length) override {
        const long long size = file_.size();
        if (length == 0 || pos_ >= size)
            return {};
        const long long n = std::min({static_cast<long long>(length), size - pos_, MAX_BLOCK_BYTES});
        TagLib::ByteVector out(static_cast<unsigned int>(n), '\0');
        const long long got = read_at(pos_, out.data(), n);
        if (got < n)
            out.resize(static_cast<unsigned int>(got));
        pos_ += got;
        return out;
    }

    // Never called on a stream opened only to read; refusing keeps the file untouched regardless.
    void writeBlock(const TagLib::ByteVector&) override {}
    void insert(const TagLib::ByteVector&, unsigned long, unsigned long) override {}
    void removeBlock(unsigned long, unsigned long) override {}
    void truncate(long) override {}
    bool readOnly() const override { return true; }
    bool isOpen() const override { return true; }

    void seek(long offset, Position p) override {
        long long to = offset;
        if (p == Current)
            to += pos_;
        else if (p == End)
            to += file_.size();
        if (to >= 0)
            pos_ = to;
    }
    long tell() const override { return static_cast<long>(pos_); }
    long length() override { return static_cast<long>(file_.size()); }

  private:
    long long read_at(long long offset, char* out, long long n) {
        long long done = 0;
        if (offset < head_size_) {
            done = std::min(n, head_size_ - offset);
            std::memcpy(out, head_ + offset, static_cast<size_t>(done));
        }
        while (done < n) {
            const long long at = offset + done;
            const long long want = n - done;
            if (at >= window_start_ && at + want <= window_end_) {
                std::memcpy(out + done, window_.data() + (at - window_start_), static_cast<size_t>(want));
                return n;
            }
            if (want > WINDOW_BYTES) // a cover picture or a whole atom: straight into place, once
                return done + file_.read_at(at, out + done, want);
            window_.resize(static_cast<size_t>(WINDOW_BYTES));
            const long long got = file_.read_at(at, window_.data(), WINDOW_BYTES);
            window_start_ = at;
            window_end_ = at + got;
            if (got < want) {
                std::memcpy(out + done, window_.data(), static_cast<size_t>(got));
                return done + got;
            }
        }
        return done;
    }

    ReadOnlyFile& file_;
    const char* head_;
    long long head_size_;
    std::vector<char>& window_;
    long long window_start_ = 0, window_end_ = 0;
    TagLib::FileName name_;
    long long pos_ = 0;
};

std::optional<QString> read_title(TagLib::IOStream* stream, Format format) {
    constexpr bool no_properties = false;
    switch (format) {
    case Format::mpeg: {
        TagLib::MPEG::File file(stream, TagLib::ID3v2::FrameFactory::instance(), no_properties);
        if (!file.isOpen())
            return std::nullopt;
        if (file.hasID3v2Tag())
            if (auto title = id3v2_title(file.ID3v2Tag()))
                return title;
        return file.hasID3v1Tag() ? id3v1_title(file.ID3v1Tag()) : std::nullopt;
    }
    case Format::wav: {
        TagLib::RIFF::WAV::File file(stream, no_properties);
        if (!file.isValid() || !file.hasID3v2Tag())
            return std::nullopt;
        return id3v2_title(file.ID3v2Tag());
    }
    case Format::aiff: {
        TagLib::RIFF::AIFF::File file(stream, no_properties);
        if (!file.isValid() || !file.hasID3v2Tag())
            return std::nullopt;
        return id3v2_title(file.tag());
    }
    case Format::mp4: {
        TagLib::MP4::File file(stream, no_properties);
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
        TagLib::Ogg::Vorbis::File file(stream, no_properties);
        return file.isValid() ? xiph_title(file.tag()) : std::nullopt;
    }
    case Format::ogg_opus: {
        TagLib::Ogg::Opus::File file(stream, no_properties);
        return file.isValid() ? xiph_title(file.tag()) : std::nullopt;
    }
    case Format::ogg_flac: {
        TagLib::Ogg::FLAC::File file(stream, no_properties);
        return file.isValid() ? xiph_title(file.tag()) : std::nullopt;
    }
    case Format::flac: {
        TagLib::FLAC::File file(stream, TagLib::ID3v2::FrameFactory::instance(), no_properties);
        return file.isValid() && file.hasXiphComment() ? xiph_title(file.xiphComment()) : std::nullopt;
    }
    case Format::unknown:
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

std::optional<QString> read_tag_title(const QString& path) {
    ReadOnlyFile file(path);
    if (!file.is_open())
        return std::nullopt;
    // Kept per thread: a folder's files are read one after another, often on several threads at once.
    thread_local std::vector<char> head(static_cast<size_t>(HEAD_BYTES));
    thread_local std::vector<char> window;
    const long long head_size = file.read_at(0, head.data(), std::min(HEAD_BYTES, file.size()));
    const Format format =
        sniff_format(QByteArray::fromRawData(head.data(), static_cast<qsizetype>(head_size)));
    if (format == Format::unknown)
        return std::nullopt;
        // TagLib keeps the name only to report it; nothing opens it again.
#ifdef _WIN32
    const TagLib::FileName name(L"");
#else
    const TagLib::FileName name("");
#endif
    try {
        HeadFirstStream stream(file, head.data(), head_size, window, name);
        return read_title(&stream, format);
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
