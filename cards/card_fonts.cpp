/*
 * Reads the cmap tables of TrueType fonts to learn which code points each font covers, builds the
 * ordered list of fonts for cards, and finds title characters that cannot print.
 * read_font_coverage finds the cmap and glyf tables, picks a Unicode subtable, and turns it into
 * merged, sorted ranges; FontCoverage::has searches those ranges. card_unicode_fonts builds its
 * list once: each named font from the application's fonts folder or the system one, then any
 * further Noto Sans faces. winansi_can_show and unprintable_characters both work on the
 * upper-cased, composed code points from printed_code_points.
 */
#include "cards/card_fonts.h"
#include "cards/card_layout.h"
#include "cards/font_runs.h"
#include "cards/winansi.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cmath>

namespace {
// Big-endian reads with a bounds check: any read past the buffer gives 0, so a truncated file
// gives empty or short results.
quint32 be16(const QByteArray& b, qsizetype at) {
    if (at < 0 || at + 2 > b.size())
        return 0;
    return (quint32(uchar(b[at])) << 8) | uchar(b[at + 1]);
}
quint32 be32(const QByteArray& b, qsizetype at) {
    if (at < 0 || at + 4 > b.size())
        return 0;
    return (be16(b, at) << 16) | be16(b, at + 2);
}

void add_range(std::vector<std::pair<char32_t, char32_t>>& out, char32_t first, char32_t last) {
    // Merges a range that touches or overlaps the last one, e.g. (0x41,0x41) then (0x42,0x42)
    // become (0x41,0x42); the list stays sorted only when ranges are added in ascending order.
    if (!out.empty() && out.back().second + 1 >= first) {
        out.back().second = std::max(out.back().second, last);
        return;
    }
    out.emplace_back(first, last);
}

std::vector<std::pair<char32_t, char32_t>> read_format4(const QByteArray& b, qsizetype at) {
    std::vector<std::pair<char32_t, char32_t>> out;
    // Format 4 stores the segment count doubled at byte 6, and its end codes start at byte 14. A
    // 2-byte pad precedes the start codes, then come the deltas and range offsets, each array
    // seg_count entries long.
    const qsizetype seg_count = be16(b, at + 6) / 2;
    const qsizetype ends = at + 14;
    const qsizetype starts = ends + 2 * seg_count + 2;
    const qsizetype deltas = starts + 2 * seg_count;
    const qsizetype range_offsets = deltas + 2 * seg_count;
    for (qsizetype s = 0; s < seg_count; ++s) {
        const quint32 end = be16(b, ends + 2 * s);
        const quint32 start = be16(b, starts + 2 * s);
        const quint32 delta = be16(b, deltas + 2 * s);
        const quint32 range_offset = be16(b, range_offsets + 2 * s);
        // Reversed segments, and the closing segment that starts at 0xFFFF, map nothing.
        if (start > end || start == 0xFFFF)
            continue;
        for (quint32 c = start; c <= end; ++c) {
            quint32 glyph = 0;
            if (range_offset == 0) {
                // The delta adds modulo 65536.
                glyph = (c + delta) & 0xFFFF;
            } else {
                // The offset counts from the idRangeOffset entry itself into glyphIdArray.
                const qsizetype where = range_offsets + 2 * s + range_offset + 2 * (c - start);
                glyph = be16(b, where);
                if (glyph != 0)
                    glyph = (glyph + delta) & 0xFFFF;
            }
            // Glyph 0 is the missing-glyph box, so it does not count as coverage.
            if (glyph != 0)
                add_range(out, c, c);
        }
    }
    return out;
}

std::vector<std::pair<char32_t, char32_t>> read_format12(const QByteArray& b, qsizetype at) {
    std::vector<std::pair<char32_t, char32_t>> out;
    const quint32 groups = be32(b, at + 12);
    // Groups are 12 bytes each, starting at byte 16; the loop also stops at the end of the file if
    // the count overstates it.
    for (quint32 g = 0; g < groups && at + 16 + 12 * qsizetype(g) + 12 <= b.size(); ++g) {
        const qsizetype rec = at + 16 + 12 * qsizetype(g);
        const char32_t first = be32(b, rec);
        const char32_t last = be32(b, rec + 4);
        // Reversed groups and groups beyond U+10FFFF are dropped; the glyph ids are not read, so a
        // whole group counts as covered.
        if (first <= last && last <= 0x10FFFF)
            add_range(out, first, last);
    }
    return out;
}

bool is_blank(char32_t c) {
    // The characters the wrapping removes or breaks at: they are never printed.
    return QChar::isSpace(c) || (c >= 0x1C && c <= 0x1F) || c == 0x0B || c == 0x0C || c == 0x85 ||
           c == 0x2028 || c == 0x2029;
}

// Joiners, direction marks and variation selectors steer the drawing of their neighbours and show
// nothing themselves, so no font needs them.
bool is_invisible(char32_t c) {
    return (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x2064) ||
           (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF || (c >= 0xE0100 && c <= 0xE01EF);
}

// After the chosen fonts, every other Noto Sans face installed, bold ones first, for the scripts the
// chosen ones lack (Armenian, Georgian, Ethiopic, Tamil, ...): a character any of them has prints.
void add_further_fonts(std::vector<CardFontFile>& found, const QStringList& folders) {
    // For each folder, Bold files come before Regular ones, each sorted by name.
    QStringList files;
    for (const QString& folder : folders) {
        const QDir noto(QDir(folder).filePath(QStringLiteral("noto")));
        for (const QString& weight : {QStringLiteral("Bold"), QStringLiteral("Regular")})
            for (const QString& name :
                 noto.entryList({QStringLiteral("NotoSans*-%1.ttf").arg(weight)}, QDir::Files, QDir::Name))
                files << noto.filePath(name);
    }
    for (const QString& path : files) {
        // Only file names are compared, so the same font in another folder is not added twice.
        const bool chosen = std::any_of(found.begin(), found.end(), [&](const CardFontFile& f) {
            return QFileInfo(f.path).fileName() == QFileInfo(path).fileName();
        });
        if (chosen)
            continue;
        FontCoverage coverage = read_font_coverage(path);
        if (!coverage.empty())
            found.push_back({path, std::move(coverage), {}});
    }
}
} // namespace

std::vector<char32_t> printed_code_points(const QString& text) {
    // Upper-casing comes before composing: a decomposed "e" plus combining acute becomes the
    // single code point U+00C9.
    const QList<uint> ucs4 = text.toUpper().normalized(QString::NormalizationForm_C).toUcs4();
    return std::vector<char32_t>(ucs4.begin(), ucs4.end());
}

bool FontCoverage::has(char32_t code_point) const {
    // upper_bound finds the first range starting after the code point, so only the range before it
    // can hold it: with (0x20,0x7E) and (0xA0,0xFF), 0x80 checks (0x20,0x7E) and fails.
    auto it = std::upper_bound(ranges.begin(), ranges.end(), code_point,
                               [](char32_t c, const auto& range) { return c < range.first; });
    return it != ranges.begin() && code_point <= std::prev(it)->second;
}

FontCoverage read_font_coverage(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Mapped, not read: only the table directory and the cmap are touched.
    const uchar* mapped = file.map(0, file.size());
    if (!mapped)
        return {};
    // No copy is made, so b is valid only while file is open; the returned ranges are copies, so
    // they outlive it.
    const QByteArray b = QByteArray::fromRawData(reinterpret_cast<const char*>(mapped), file.size());
    // A collection lists its fonts' table directories; their tables' offsets count from the file's start.
    const qsizetype directory = b.startsWith("ttcf") ? be32(b, 12) : 0;
    // The table count is at byte 4 of the directory, and the 16-byte table records follow at byte
    // 12: tag, checksum, offset, length.
    const quint32 tables = be16(b, directory + 4);
    qsizetype cmap = -1;
    bool glyf = false;
    for (quint32 t = 0; t < tables; ++t) {
        const qsizetype rec = directory + 12 + 16 * qsizetype(t);
        if (b.mid(rec, 4) == "cmap")
            cmap = be32(b, rec + 8);
        glyf = glyf || b.mid(rec, 4) == "glyf";
    }
    // Fonts without a glyf table, such as CFF-outline fonts, are rejected.
    if (cmap < 0 || !glyf)
        return {};
    // Prefer the full Unicode table (format 12) and fall back to the Basic Multilingual Plane one.
    qsizetype best = -1;
    int best_rank = 0;
    const quint32 subtables = be16(b, cmap + 2);
    for (quint32 s = 0; s < subtables; ++s) {
        const qsizetype rec = cmap + 4 + 8 * qsizetype(s);
        const quint32 platform = be16(b, rec);
        const quint32 encoding = be16(b, rec + 2);
        // Subtable offsets count from the start of the cmap table.
        const qsizetype at = cmap + be32(b, rec + 4);
        const quint32 format = be16(b, at);
        // Platform 0 is Unicode; platform 3 is Windows, where encoding 1 covers the BMP and
        // encoding 10 the full range.
        const bool unicode = platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10));
        if (!unicode)
            continue;
        // Other formats rank 0 and are never chosen; because the test is strict, the first
        // subtable of the best rank wins.
        const int rank = format == 12 ? 2 : format == 4 ? 1 : 0;
        if (rank > best_rank) {
            best_rank = rank;
            best = at;
        }
    }
    if (best < 0)
        return {};
    return FontCoverage{best_rank == 2 ? read_format12(b, best) : read_format4(b, best)};
}

const std::vector<CardFontFile>& card_unicode_fonts() {
    // A function-local static: C++ runs the initializer once, and concurrent first calls wait for
    // it to finish.
    static const std::vector<CardFontFile> fonts = [] {
        using S = QChar::Script;
        struct Wanted {
            QString name;
            std::vector<QChar::Script> scripts;
        };
        // Bold faces where the script has one. The Japanese font comes before the Chinese one, so a
        // Japanese title keeps its own forms of the Han characters; Chinese ones it lacks come from the next.
        const std::vector<Wanted> wanted{
            {QStringLiteral("dejavu/DejaVuSans-Bold.ttf"),
             {S::Script_Latin, S::Script_Greek, S::Script_Cyrillic}},
            {QStringLiteral("liberation2/LiberationSans-Bold.ttf"), {}},
            {QStringLiteral("vlgothic/VL-PGothic-Regular.ttf"),
             {S::Script_Han, S::Script_Hiragana, S::Script_Katakana}},
            {QStringLiteral("wqy/wqy-zenhei.ttc"), {S::Script_Han, S::Script_Bopomofo}},
            {QStringLiteral("nanum/NanumGothicBold.ttf"), {S::Script_Hangul}},
            {QStringLiteral("noto/NotoSansArabic-Bold.ttf"), {S::Script_Arabic}},
            {QStringLiteral("noto/NotoSansHebrew-Bold.ttf"), {S::Script_Hebrew}},
            {QStringLiteral("noto/NotoSansDevanagari-Bold.ttf"), {S::Script_Devanagari}},
            {QStringLiteral("noto/NotoSansThai-Bold.ttf"), {S::Script_Thai}},
            {QStringLiteral("ancient-scripts/Symbola_hint.ttf"), {}},
        };
        QStringList folders;
        // applicationDirPath needs an application object, so without one only the system folder is
        // searched.
        if (QCoreApplication::instance())
            folders << QCoreApplication::applicationDirPath() + QStringLiteral("/fonts");
        folders << QStringLiteral("/usr/share/fonts/truetype");
        std::vector<CardFontFile> found;
        for (const Wanted& font : wanted) {
            for (const QString& folder : folders) {
                const QString path = QDir(folder).filePath(font.name);
                // The font is also accepted directly in the folder, without its subfolder.
                const QString flat = QDir(folder).filePath(QFileInfo(font.name).fileName());
                const QString existing = QFileInfo::exists(path)   ? path
                                         : QFileInfo::exists(flat) ? flat
                                                                   : QString();
                if (existing.isEmpty())
                    continue;
                FontCoverage coverage = read_font_coverage(existing);
                // A file with no usable coverage falls through to the next folder; the first
                // usable one ends the search for that font.
                if (!coverage.empty()) {
                    found.push_back({existing, std::move(coverage), font.scripts});
                    break;
                }
            }
        }
        // The further fonts come after the named ones, so the named fonts are always tried first.
        add_further_fonts(found, folders);
        return found;
    }();
    return fonts;
}

bool winansi_can_show(const QString& text) {
    // Plain ASCII, the usual case on every card, needs no upper-casing or composing to decide.
    const bool ascii = std::all_of(text.cbegin(), text.cend(), [](QChar c) {
        // Printable ASCII plus tab, newline and carriage return.
        return (c.unicode() >= 0x20 && c.unicode() < 0x7F) || c == u'\n' || c == u'\t' || c == u'\r';
    });
    if (ascii)
        return true;
    for (const char32_t c : printed_code_points(text))
        if (!is_blank(c) && winansi_byte(c) == 0)
            return false;
    return true;
}

QString unprintable_characters(const QString& title, const std::vector<CardFontFile>& fonts) {
    if (winansi_can_show(title))
        return {};
    // Each character prints in a font that has it; without embedded fonts, those outside WinAnsi print
    // as the replacement.
    QList<char32_t> missing;
    for (const char32_t c : printed_code_points(title)) {
        // Invisible characters are skipped only when embedded fonts exist; without them they are
        // tested against WinAnsi like any other character. missing.contains keeps each character
        // once.
        if (is_blank(c) || (is_invisible(c) && !fonts.empty()) || missing.contains(c))
            continue;
        // With no embedded fonts only WinAnsi can print a character; otherwise any font that has
        // it will do.
        const bool printed = fonts.empty() ? winansi_byte(c) != 0 : font_for_character(c, fonts) >= 0;
        if (!printed)
            missing.push_back(c);
    }
    return QString::fromUcs4(missing.constData(), missing.size());
}
