/*
 * Embeds TrueType fonts in a libharu PDF as Type0 fonts with Identity-H encoding, so content shows
 * glyph ids straight from the shaper. used() creates a font's dictionaries the first time it is
 * drawn. make_line_operators turns a shaped line into per-font operator parts and records each
 * glyph's text. line_operators caches those parts, and line_content adds the font names. Lines go
 * straight into a page stream (draw_line) or into a reusable form (add_block, then place_block).
 * finish must follow all drawing: it subsets each font to the recorded glyphs and adds outlines,
 * ToUnicode map, metrics and widths.
 */
#include "cards/pdf_glyph_fonts.h"

#include <QChar>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <hb-subset.h>
#include <hb.h>
#include <hpdf.h>
#include <hpdf_doc.h>
#include <hpdf_objects.h>
#include <hpdf_pages.h>
#include <hpdf_streams.h>
#include <utility>

namespace {
HPDF_Doc as_doc(void* p) {
    return static_cast<HPDF_Doc>(p);
}
HPDF_Dict as_dict(void* p) {
    return static_cast<HPDF_Dict>(p);
}

// Lengths in the content are kept to a thousandth of a thousandth of the size: exact for any printer.
double rounded(double v) {
    // For example, 12.34567 becomes 12.346.
    return std::round(v * 1000.0) / 1000.0;
}
// Formats with three decimals, then trims trailing zeros and a bare point: 12.5 gives "12.500",
// which becomes "12.5". A tiny negative that rounds to "-0.000" trims to "-0" and is written as
// "0".
QByteArray number(double v) {
    // Every title on every card passes through here: formatted in place, without the allocations of
    // formatting to a string and trimming it.
    char buffer[48];
    const auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, rounded(v), std::chars_format::fixed, 3);
    // Only a value too long for the buffer fails, and it is written as 0.
    if (error != std::errc())
        return QByteArrayLiteral("0");
    const char* last = end;
    while (last > buffer && last[-1] == '0')
        --last;
    if (last > buffer && last[-1] == '.')
        --last;
    const qsizetype length = last - buffer;
    if (length == 0 || (length == 2 && buffer[0] == '-' && buffer[1] == '0'))
        return QByteArrayLiteral("0");
    return QByteArray(buffer, length);
}

// Each UTF-16 unit becomes four capital hex digits: adding 0x10000 and dropping the leading 1 pads
// it, so 'A' (0x41) becomes "0041". A character outside the BMP comes out as its two surrogates.
QByteArray utf16_hex(const QString& text) {
    QByteArray out;
    for (const QChar c : text)
        out += QByteArray::number(c.unicode() + 0x10000, 16).mid(1).toUpper();
    return out;
}

QByteArray glyph_hex(unsigned glyph) {
    // Same padding as utf16_hex: glyph 7 becomes "0007".
    return QByteArray::number(glyph + 0x10000, 16).mid(1).toUpper();
}

// The characters of the word whose first glyph on the page (from the left) is glyph `first`, in logical
// order: every cluster up to the next space or the next right-to-left glyph.
QString word_text(const ShapedLine& line, std::size_t first) {
    // Glyphs can come in a different order from the characters, so the span runs from the lowest
    // cluster met to the highest cluster end met.
    int lowest = line.glyphs[first].cluster, end = line.glyphs[first].cluster_end;
    for (std::size_t i = first; i < line.glyphs.size(); ++i) {
        const int c = line.glyphs[i].cluster;
        if (QChar::isSpace(line.code_points[static_cast<std::size_t>(c)]) || line.glyphs[i].right_to_left)
            break;
        lowest = std::min(lowest, c);
        end = std::max(end, line.glyphs[i].cluster_end);
    }
    return QString::fromUcs4(line.code_points.data() + lowest, end - lowest);
}

// The font's PostScript name may hold anything, so only printable ASCII without PDF delimiters is
// kept, making it usable as a PDF name.
QByteArray postscript_name(hb_face_t* face, int font) {
    char name[128] = {};
    unsigned size = sizeof(name);
    hb_ot_name_get_utf8(face, HB_OT_NAME_ID_POSTSCRIPT_NAME, HB_LANGUAGE_INVALID, &size, name);
    QByteArray out;
    for (const char c : QByteArray(name))
        if (c > 0x20 && c < 0x7F && c != '/' && c != '(' && c != ')' && c != '[' && c != ']' && c != '<' &&
            c != '>' && c != '{' && c != '}' && c != '%')
            out += c;
    // Subset fonts are named with a tag of six capitals; one per font of the document is enough.
    QByteArray tag = "QELAA";
    // The last letter comes from the font index, for example font 2 becomes "QELAAC". Fonts 26
    // apart get the same tag.
    tag += char('A' + font % 26);
    return tag + '+' + (out.isEmpty() ? QByteArray("Font") + QByteArray::number(font) : out);
}

// Builds a ToUnicode CMap that maps each two-byte glyph code to its recorded text, so viewers can
// copy and search the text.
QByteArray to_unicode_cmap(const std::map<unsigned, QString>& glyphs) {
    QByteArray cmap = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
                      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    // Glyphs with no recorded text get no entry.
    std::vector<std::pair<unsigned, QString>> mapped;
    for (const auto& [glyph, text] : glyphs)
        if (!text.isEmpty())
            mapped.emplace_back(glyph, text);
    // A bfchar block may hold at most 100 entries, so 250 mappings are written as blocks of 100,
    // 100 and 50.
    for (std::size_t i = 0; i < mapped.size(); i += 100) {
        const std::size_t n = std::min<std::size_t>(100, mapped.size() - i);
        cmap += QByteArray::number(qulonglong(n)) + " beginbfchar\n";
        for (std::size_t k = i; k < i + n; ++k)
            cmap += '<' + glyph_hex(mapped[k].first) + "> <" + utf16_hex(mapped[k].second) + ">\n";
        cmap += "endbfchar\n";
    }
    cmap += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    return cmap;
}

HPDF_Dict new_stream(HPDF_Doc doc, const QByteArray& bytes) {
    HPDF_Dict stream = HPDF_DictStream_New(doc->mmgr, doc->xref);
    if (!stream)
        return nullptr;
    // The stream is marked for Flate; the bytes written are the uncompressed data.
    stream->filter = HPDF_STREAM_FILTER_FLATE_DECODE;
    HPDF_Stream_Write(stream->stream, reinterpret_cast<const HPDF_BYTE*>(bytes.constData()),
                      static_cast<HPDF_UINT>(bytes.size()));
    return stream;
}
} // namespace

PdfGlyphFonts::PdfGlyphFonts(void* doc, TextShaper& shaper) : doc_(doc), shaper_(shaper) {}

PdfGlyphFonts::Used& PdfGlyphFonts::used(int font) {
    auto found = used_.find(font);
    if (found != used_.end())
        return found->second;
    // The entry is made before the dictionaries are built, so a failure below leaves a cached
    // entry with a null type0. Callers check for it, and the font is not tried again.
    Used& u = used_[font];
    HPDF_Doc doc = as_doc(doc_);
    HPDF_Dict type0 = HPDF_Dict_New(doc->mmgr);
    HPDF_Dict cid = HPDF_Dict_New(doc->mmgr);
    HPDF_Dict descriptor = HPDF_Dict_New(doc->mmgr);
    if (!type0 || !cid || !descriptor || HPDF_Xref_Add(doc->xref, type0) != HPDF_OK ||
        HPDF_Xref_Add(doc->xref, cid) != HPDF_OK || HPDF_Xref_Add(doc->xref, descriptor) != HPDF_OK)
        return u;
    const QByteArray name = postscript_name(static_cast<hb_face_t*>(shaper_.face(font)), font);
    HPDF_Dict_AddName(type0, "Type", "Font");
    HPDF_Dict_AddName(type0, "Subtype", "Type0");
    HPDF_Dict_AddName(type0, "BaseFont", name.constData());
    // Identity-H reads each two-byte code as a CID. Together with the Identity CIDToGIDMap below,
    // the hex in the content is the glyph id itself.
    HPDF_Dict_AddName(type0, "Encoding", "Identity-H");
    HPDF_Array descendants = HPDF_Array_New(doc->mmgr);
    HPDF_Dict_Add(type0, "DescendantFonts", descendants);
    HPDF_Array_Add(descendants, cid);
    HPDF_Dict_AddName(cid, "Type", "Font");
    HPDF_Dict_AddName(cid, "Subtype", "CIDFontType2");
    HPDF_Dict_AddName(cid, "BaseFont", name.constData());
    HPDF_Dict_AddName(cid, "CIDToGIDMap", "Identity");
    HPDF_Dict system = HPDF_Dict_New(doc->mmgr);
    HPDF_Dict_Add(cid, "CIDSystemInfo", system);
    HPDF_Dict_Add(system, "Registry", HPDF_String_New(doc->mmgr, "Adobe", nullptr));
    HPDF_Dict_Add(system, "Ordering", HPDF_String_New(doc->mmgr, "Identity", nullptr));
    HPDF_Dict_AddNumber(system, "Supplement", 0);
    // The descriptor gets its outlines and metrics only in finish_font.
    HPDF_Dict_Add(cid, "FontDescriptor", descriptor);
    HPDF_Dict_AddName(descriptor, "Type", "FontDescriptor");
    HPDF_Dict_AddName(descriptor, "FontName", name.constData());
    u.type0 = type0;
    u.cid_font = cid;
    u.descriptor = descriptor;
    return u;
}

const char* PdfGlyphFonts::resource_name(void* page, int font) {
    Used& u = used(font);
    // A null name tells line_content to leave this font's glyphs out.
    return u.type0 ? HPDF_Page_GetLocalFontName(static_cast<HPDF_Page>(page), static_cast<HPDF_Font>(u.type0))
                   : nullptr;
}

PdfGlyphFonts::LineOperators PdfGlyphFonts::make_line_operators(const ShapedLine& line, double size_pt) {
    const auto is_space = [&](const ShapedGlyph& g) {
        return QChar::isSpace(line.code_points[static_cast<std::size_t>(g.cluster)]);
    };
    LineOperators ops;
    // The first part carries no font: it holds what comes before the first font change, such as a
    // span opening.
    ops.parts.emplace_back(-1, QByteArray());
    QByteArray shown;
    int font = -1;
    double rise = 0;
    bool in_word = false, span_open = false;
    // Operators always go to the last part, the one for the current font.
    const auto out = [&]() -> QByteArray& { return ops.parts.back().second; };
    // Glyphs with nothing between them go in one hex string: a third fewer bytes to write and compress.
    bool hex_open = false;
    const auto close_hex = [&] {
        if (std::exchange(hex_open, false))
            shown += '>';
    };
    const auto flush = [&] {
        close_hex();
        if (!shown.isEmpty())
            out() += '[' + shown + "] TJ\n";
        shown.clear();
    };
    for (std::size_t i = 0; i < line.glyphs.size(); ++i) {
        const ShapedGlyph& g = line.glyphs[i];
        // A word left to right whose glyphs do not show its characters one after the other (a
        // Devanagari vowel sign drawn before its consonant) carries them in logical order. Readers take
        // a right-to-left word's glyphs from right to left by themselves, each glyph's characters from
        // the fonts' maps.
        if (!is_space(g) && !in_word && !g.right_to_left) {
            flush();
            in_word = true;
            span_open = !glyphs_spell_word(line, i);
            if (span_open)
                out() += "/Span <</ActualText <FEFF" + utf16_hex(word_text(line, i)) + ">>> BDC\n";
        } else if ((is_space(g) || g.right_to_left) && in_word) {
            flush();
            if (std::exchange(span_open, false))
                out() += "EMC\n";
            in_word = false;
        }
        if (g.font != font) {
            if (!used(g.font).type0)
                continue; // the font could not be added: its glyphs are left out, never drawn as others
            flush();
            font = g.font;
            // Each font's operators are kept apart without a name. line_content adds the page's or
            // the block's own name, so cached parts serve both.
            ops.parts.emplace_back(font, QByteArray());
        }
        // Offsets are in thousandths of the size: a y offset of 200 at 10 pt rises 2 pt.
        const double wanted_rise = rounded(g.y_offset * size_pt / 1000.0);
        if (wanted_rise != rise) {
            flush();
            rise = wanted_rise;
            out() += number(rise) + " Ts\n";
        }
        // A number in TJ moves the next glyph left by that many thousandths of the size.
        const double width = rounded(shaper_.glyph_advance(g.font, g.glyph));
        if (g.x_offset != 0) {
            close_hex();
            // A negative number moves right, so the glyph is shifted right by its x offset.
            shown += ' ' + number(-g.x_offset) + ' ';
        }
        if (!std::exchange(hex_open, true))
            shown += '<';
        shown += glyph_hex(g.glyph);
        // After the glyph the viewer stands at x_offset + width, and the shaper wants advance.
        // With width 500, advance 480 and no offset, 20 is pulled back.
        const double back = rounded(g.x_offset + width - g.advance);
        if (back != 0) {
            close_hex();
            shown += ' ' + number(back) + ' ';
        }
        // The first text seen for a glyph is the one kept. A glyph met later with other text makes
        // glyphs_spell_word fail, and its word gets an ActualText span.
        used(g.font).glyphs.try_emplace(g.glyph, g.text);
    }
    flush();
    if (span_open)
        out() += "EMC\n";
    // The rise is reset so text drawn after this line sits on its baseline.
    if (rise != 0)
        out() += "0 Ts\n";
    return ops;
}

const PdfGlyphFonts::LineOperators& PdfGlyphFonts::line_operators(const ShapedLine& line, double size_pt) {
    // The same characters at the same size shape the same in one document, and a glyph's characters,
    // once mapped, stay mapped: the operators made the first time hold for every later drawing.
    QByteArray key = number(size_pt) + '|';
    // The key is the formatted size plus the raw code points, so sizes equal to the thousandth
    // share operators.
    key.append(reinterpret_cast<const char*>(line.code_points.data()),
               qsizetype(line.code_points.size() * sizeof(char32_t)));
    auto found = line_operators_.constFind(key);
    if (found == line_operators_.constEnd())
        found = line_operators_.insert(key, make_line_operators(line, size_pt));
    return *found;
}

bool PdfGlyphFonts::glyphs_spell_word(const ShapedLine& line, std::size_t first) {
    // Each glyph of its own cluster, in the characters' order, and mapped to that cluster's characters.
    int previous = -1;
    for (std::size_t i = first; i < line.glyphs.size(); ++i) {
        const ShapedGlyph& g = line.glyphs[i];
        if (QChar::isSpace(line.code_points[static_cast<std::size_t>(g.cluster)]) || g.right_to_left)
            break;
        // A cluster that does not grow means the glyphs are reordered or several glyphs share one
        // cluster: clusters 0, 2, 1 fail at the third glyph.
        if (g.cluster <= previous)
            return false;
        previous = g.cluster;
        const auto& mapped = used(g.font).glyphs;
        const auto known = mapped.find(g.glyph);
        // A glyph recorded with other text would show the wrong characters from the map.
        if (known != mapped.end() && known->second != g.text)
            return false;
    }
    return true;
}

QByteArray PdfGlyphFonts::line_content(const ShapedLine& line, double left_x, double baseline_y,
                                       double size_pt, const std::function<QByteArray(int font)>& font_name) {
    // The text matrix places the line's left end on its baseline; operators after it are relative
    // to that point.
    QByteArray content = "BT\n1 0 0 1 " + number(left_x) + ' ' + number(baseline_y) + " Tm\n";
    for (const auto& [font, operators] : line_operators(line, size_pt).parts) {
        if (font >= 0) {
            const QByteArray name = font_name(font);
            // Skipping the name also skips that part's glyphs.
            if (name.isEmpty())
                continue; // never drawn in another font than its own
            content += '/' + name + ' ' + number(size_pt) + " Tf\n";
        }
        content += operators;
    }
    return content + "ET\n";
}

void PdfGlyphFonts::draw_line(void* page, const ShapedLine& line, double left_x, double baseline_y,
                              double size_pt) {
    if (line.glyphs.empty())
        return;
    // resource_name registers the font with this page's resources as a side effect.
    const QByteArray content = line_content(line, left_x, baseline_y, size_pt, [&](int font) {
        const char* name = resource_name(page, font);
        return name ? QByteArray(name) : QByteArray();
    });
    // The operators go into the page's content stream, bypassing libharu's own text state.
    auto* attr = static_cast<HPDF_PageAttr>(static_cast<HPDF_Page>(page)->attr);
    HPDF_Stream_Write(attr->stream, reinterpret_cast<const HPDF_BYTE*>(content.constData()),
                      static_cast<HPDF_UINT>(content.size()));
}

void* PdfGlyphFonts::make_block(const std::vector<ShapedLine>& lines,
                                const std::vector<std::pair<double, double>>& starts, double size_pt) {
    HPDF_Doc doc = as_doc(doc_);
    HPDF_Dict form = HPDF_DictStream_New(doc->mmgr, doc->xref);
    if (!form)
        return nullptr;
    if (doc->compression_mode & HPDF_COMP_TEXT)
        form->filter = HPDF_STREAM_FILTER_FLATE_DECODE;
    HPDF_Dict_AddName(form, "Type", "XObject");
    HPDF_Dict_AddName(form, "Subtype", "Form");
    // Room all round: the block's ink stays within its cell, and nothing of it may be cut.
    HPDF_Array box = HPDF_Array_New(doc->mmgr);
    HPDF_Dict_Add(form, "BBox", box);
    // The bounding box reaches 1000 pt from the block's origin in every direction.
    for (const double v : {-1000.0, -1000.0, 1000.0, 1000.0})
        HPDF_Array_AddReal(box, static_cast<HPDF_REAL>(v));
    HPDF_Dict resources = HPDF_Dict_New(doc->mmgr);
    HPDF_Dict fonts = HPDF_Dict_New(doc->mmgr);
    HPDF_Dict_Add(form, "Resources", resources);
    HPDF_Dict_Add(resources, "Font", fonts);
    // The block's own names for its fonts: G and the font's number.
    const auto font_name = [&](int font) {
        const QByteArray name = "G" + QByteArray::number(font);
        if (!HPDF_Dict_GetItem(fonts, name.constData(), HPDF_OCLASS_DICT))
            HPDF_Dict_Add(fonts, name.constData(), as_dict(used(font).type0));
        return name;
    };
    QByteArray content;
    // Each line pairs with a start (x, baseline) relative to the block's origin, and extra entries
    // in the longer list are ignored.
    for (std::size_t i = 0; i < lines.size() && i < starts.size(); ++i)
        if (!lines[i].glyphs.empty())
            content += line_content(lines[i], starts[i].first, starts[i].second, size_pt, font_name);
    HPDF_Stream_Write(form->stream, reinterpret_cast<const HPDF_BYTE*>(content.constData()),
                      static_cast<HPDF_UINT>(content.size()));
    return form;
}

bool PdfGlyphFonts::add_block(const QString& key, const std::vector<ShapedLine>& lines,
                              const std::vector<std::pair<double, double>>& starts, double size_pt) {
    void* form = make_block(lines, starts, size_pt);
    // A failed block is stored as null and replaces any earlier block with this key, so placing it
    // later fails.
    blocks_.insert(key, form);
    return form != nullptr;
}

bool PdfGlyphFonts::place_block(void* page, const QString& key, double origin_x, double origin_y) {
    const auto found = blocks_.constFind(key);
    if (found == blocks_.constEnd() || !*found)
        return false;
    const char* name = HPDF_Page_GetXObjectName(static_cast<HPDF_Page>(page), as_dict(*found));
    if (!name)
        return false;
    const QByteArray content =
        "q\n1 0 0 1 " + number(origin_x) + ' ' + number(origin_y) + " cm\n/" + QByteArray(name) + " Do\nQ\n";
    auto* attr = static_cast<HPDF_PageAttr>(static_cast<HPDF_Page>(page)->attr);
    HPDF_Stream_Write(attr->stream, reinterpret_cast<const HPDF_BYTE*>(content.constData()),
                      static_cast<HPDF_UINT>(content.size()));
    return true;
}

bool PdfGlyphFonts::finish_font(int font, Used& u) {
    auto* face = static_cast<hb_face_t*>(shaper_.face(font));
    if (!face || !u.type0)
        return false;
    hb_subset_input_t* input = hb_subset_input_create_or_fail();
    if (!input)
        return false;
    hb_set_t* glyph_set = hb_subset_input_glyph_set(input);
    // Glyph 0 is kept in every subset along with the recorded glyphs.
    hb_set_add(glyph_set, 0);
    for (const auto& entry : u.glyphs)
        hb_set_add(glyph_set, entry.first);
    // The ids stay as the shaper gave them, so a glyph id is its character code in the page.
    hb_subset_input_set_flags(input, HB_SUBSET_FLAGS_RETAIN_GIDS);
    hb_set_t* dropped = hb_subset_input_set(input, HB_SUBSET_SETS_DROP_TABLE_TAG);
    // The content already places each glyph, so the subset does not need these shaping and layout
    // tables.
    for (const char* tag : {"GSUB", "GPOS", "GDEF", "kern", "morx", "BASE", "JSTF", "MATH"})
        hb_set_add(dropped, hb_tag_from_string(tag, 4));
    hb_face_t* subset = hb_subset_or_fail(face, input);
    hb_subset_input_destroy(input);
    if (!subset)
        return false;
    hb_blob_t* blob = hb_face_reference_blob(subset);
    unsigned length = 0;
    const char* data = hb_blob_get_data(blob, &length);
    // The data is copied before the blob and the subset face are destroyed.
    const QByteArray outlines(data, static_cast<qsizetype>(length));
    hb_blob_destroy(blob);
    hb_face_destroy(subset);

    HPDF_Doc doc = as_doc(doc_);
    HPDF_Dict file = new_stream(doc, outlines);
    HPDF_Dict map = new_stream(doc, to_unicode_cmap(u.glyphs));
    if (!file || !map)
        return false;
    // Length1 gives the TrueType data's uncompressed length, as FontFile2 requires.
    HPDF_Dict_AddNumber(file, "Length1", static_cast<HPDF_INT32>(outlines.size()));
    HPDF_Dict_Add(as_dict(u.type0), "ToUnicode", map);
    HPDF_Dict descriptor = as_dict(u.descriptor);
    HPDF_Dict_Add(descriptor, "FontFile2", file);
    hb_font_t* metrics = hb_font_create(face);
    // Scales font units to thousandths of the size. With 2048 units per em, an ascender of 1900
    // becomes about 927.7. The max guards against a face that reports 0.
    const double units = 1000.0 / std::max(1u, hb_face_get_upem(face));
    hb_font_extents_t extents{};
    hb_font_get_h_extents(metrics, &extents);
    hb_font_destroy(metrics);
    const auto ascent = static_cast<HPDF_REAL>(extents.ascender * units);
    const auto descent = static_cast<HPDF_REAL>(extents.descender * units);
    HPDF_Dict_AddNumber(descriptor, "Flags", 4); // symbolic: the glyphs are reached by id, not by name
    HPDF_Array box = HPDF_Array_New(doc->mmgr);
    HPDF_Dict_Add(descriptor, "FontBBox", box);
    // A fixed horizontal extent from -1000 to 2000 is paired with the font's own descent and
    // ascent.
    for (const HPDF_REAL v : {HPDF_REAL(-1000), descent, HPDF_REAL(2000), ascent})
        HPDF_Array_AddReal(box, v);
    HPDF_Dict_AddNumber(descriptor, "ItalicAngle", 0);
    HPDF_Dict_AddReal(descriptor, "Ascent", ascent);
    HPDF_Dict_AddReal(descriptor, "Descent", descent);
    // The ascent stands in for the cap height.
    HPDF_Dict_AddReal(descriptor, "CapHeight", ascent);
    HPDF_Dict_AddNumber(descriptor, "StemV", 80);
    HPDF_Array widths = HPDF_Array_New(doc->mmgr);
    HPDF_Dict_Add(as_dict(u.cid_font), "W", widths);
    for (const auto& entry : u.glyphs) {
        // Each glyph is written as "id [width]" with the same rounded advance used for the TJ
        // corrections.
        HPDF_Array_AddNumber(widths, static_cast<HPDF_INT32>(entry.first));
        HPDF_Array one = HPDF_Array_New(doc->mmgr);
        HPDF_Array_AddReal(one, static_cast<HPDF_REAL>(rounded(shaper_.glyph_advance(font, entry.first))));
        HPDF_Array_Add(widths, one);
    }
    return true;
}

bool PdfGlyphFonts::finish() {
    // A second call does nothing more and reports success.
    if (std::exchange(finished_, true))
        return true;
    bool ok = true;
    for (auto& [font, u] : used_)
        ok = finish_font(font, u) && ok;
    return ok;
}
