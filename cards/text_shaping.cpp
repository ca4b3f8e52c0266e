/*
 * Turns a line of text into positioned glyphs from the embedded fonts. shape converts the line to
 * code points and takes FriBidi embedding levels. It then cuts the line into runs of one font and
 * one level and reorders those runs visually. Each run is shaped by HarfBuzz with the whole line
 * as context, and every glyph's advance, offsets and ink are kept in thousandths of the font size.
 * Fonts are loaded per index on first use and kept until the shaper is destroyed, and a final pass
 * gives each glyph the characters of its cluster.
 */
#include "cards/text_shaping.h"
#include "cards/font_runs.h"

#include <QFile>
#include <algorithm>
#include <fribidi.h>
#include <hb.h>

struct TextShaper::Loaded {
    hb_blob_t* blob = nullptr;
    hb_face_t* face = nullptr;
    hb_font_t* font = nullptr;
    // A font with 2048 units per em gets 1000 / 2048, about 0.49.
    double units = 1; // thousandths of the size per font unit
    ~Loaded() {
        hb_font_destroy(font);
        hb_face_destroy(face);
        hb_blob_destroy(blob);
    }
};

namespace {
struct Run {
    int start = 0, length = 0;
    // -1 when no font has the characters; shape skips such runs.
    int font = -1;
    FriBidiLevel level = 0;
};

// The line's characters cut where the embedding level or the font changes, in logical order.
std::vector<Run> level_and_font_runs(const std::vector<char32_t>& cps, const std::vector<CardFontFile>& fonts,
                                     const std::vector<FriBidiLevel>& levels) {
    std::vector<Run> out;
    for (const FontRun& f : font_runs(cps, fonts)) {
        // A character extends the last run only when it has the same font and level and directly
        // follows it.
        for (int i = f.start; i < f.start + f.length; ++i) {
            if (!out.empty() && out.back().font == f.font && out.back().level == levels[std::size_t(i)] &&
                out.back().start + out.back().length == i) {
                ++out.back().length;
                continue;
            }
            out.push_back({i, 1, f.font, levels[std::size_t(i)]});
        }
    }
    return out;
}

// Rule L2 of the bidirectional algorithm on whole runs: from the highest level down to the lowest odd
// one, every stretch of runs at that level or higher is reversed.
void reorder_visually(std::vector<Run>& runs) {
    if (runs.empty())
        return;
    // lowest_odd starts above any level, so a line with no odd level reverses nothing.
    FriBidiLevel highest = 0, lowest_odd = 255;
    for (const Run& r : runs) {
        highest = std::max(highest, r.level);
        if (r.level % 2 == 1)
            lowest_odd = std::min(lowest_odd, r.level);
    }
    // Runs A, B and C at levels 0, 1 and 2: level 2 reverses C alone and level 1 reverses B C,
    // giving A C B.
    for (int level = highest; level >= lowest_odd && level > 0; --level) {
        for (auto it = runs.begin(); it != runs.end();) {
            if (it->level < level) {
                ++it;
                continue;
            }
            auto end = std::find_if(it, runs.end(), [level](const Run& r) { return r.level < level; });
            std::reverse(it, end);
            it = end;
        }
    }
}

std::vector<FriBidiLevel> embedding_levels(const std::vector<char32_t>& cps) {
    const auto n = static_cast<FriBidiStrIndex>(cps.size());
    std::vector<FriBidiChar> text(cps.begin(), cps.end());
    std::vector<FriBidiCharType> types(cps.size());
    std::vector<FriBidiBracketType> brackets(cps.size());
    std::vector<FriBidiLevel> levels(cps.size(), 0);
    fribidi_get_bidi_types(text.data(), n, types.data());
    fribidi_get_bracket_types(text.data(), n, types.data(), brackets.data());
    FriBidiParType direction = FRIBIDI_PAR_ON; // the line's first strong character decides
    // When FriBidi fails, every level is 0 and the line is shaped left to right.
    if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), n, &direction, levels.data()) == 0)
        std::fill(levels.begin(), levels.end(), FriBidiLevel(0));
    return levels;
}
// Each glyph's cluster runs up to the next cluster of the line in logical order.
void set_cluster_texts(ShapedLine& line) {
    std::vector<int> starts;
    for (const ShapedGlyph& g : line.glyphs)
        starts.push_back(g.cluster);
    std::sort(starts.begin(), starts.end());
    for (ShapedGlyph& g : line.glyphs) {
        const auto next = std::upper_bound(starts.begin(), starts.end(), g.cluster);
        g.cluster_end = next == starts.end() ? static_cast<int>(line.code_points.size()) : *next;
        g.text = QString::fromUcs4(line.code_points.data() + g.cluster, g.cluster_end - g.cluster);
    }
}
} // namespace

bool ShapedLine::all_glyphs_real() const {
    return std::none_of(glyphs.begin(), glyphs.end(), [](const ShapedGlyph& g) { return g.glyph == 0; });
}

TextShaper::TextShaper(const std::vector<CardFontFile>& fonts) : fonts_(fonts) {
    loaded_.resize(fonts_.size());
}

TextShaper::~TextShaper() = default;

TextShaper::Loaded& TextShaper::loaded(int font) {
    auto& slot = loaded_[static_cast<std::size_t>(font)];
    if (!slot) {
        slot = std::make_unique<Loaded>();
        const QByteArray path = QFile::encodeName(fonts_[static_cast<std::size_t>(font)].path);
        slot->blob = hb_blob_create_from_file(path.constData());
        slot->face = hb_face_create(slot->blob, 0);
        slot->font = hb_font_create(slot->face);
        const unsigned upem = hb_face_get_upem(slot->face);
        // The max keeps a face that reports zero units per em from causing a division by zero.
        slot->units = 1000.0 / std::max(1u, upem);
    }
    return *slot;
}

void* TextShaper::face(int font) {
    if (font < 0 || static_cast<std::size_t>(font) >= fonts_.size())
        return nullptr;
    hb_face_t* f = loaded(font).face;
    // A face with no glyphs is treated as unreadable.
    return hb_face_get_glyph_count(f) > 0 ? f : nullptr;
}

double TextShaper::glyph_advance(int font, unsigned glyph) {
    Loaded& l = loaded(font);
    return hb_font_get_glyph_h_advance(l.font, glyph) * l.units;
}

ShapedLine TextShaper::shape(const QString& line) {
    ShapedLine out;
    const QList<uint> ucs4 = line.toUcs4();
    out.code_points.assign(ucs4.begin(), ucs4.end());
    // An empty line comes back with no glyphs and zero width and ink.
    if (out.code_points.empty())
        return out;
    std::vector<Run> runs = level_and_font_runs(out.code_points, fonts_, embedding_levels(out.code_points));
    reorder_visually(runs);
    // One buffer serves every run and is cleared before each.
    hb_buffer_t* buffer = hb_buffer_create();
    const auto* text = reinterpret_cast<const uint32_t*>(out.code_points.data());
    for (const Run& run : runs) {
        if (run.font < 0)
            continue; // characters no font has are left out rather than drawn as boxes
        Loaded& l = loaded(run.font);
        hb_buffer_clear_contents(buffer);
        // The whole line is the context, so letters join across a change of font or direction.
        hb_buffer_add_utf32(buffer, text, static_cast<int>(out.code_points.size()),
                            static_cast<unsigned>(run.start), run.length);
        // Odd levels run right to left; the guess fills in script and language but keeps this
        // direction.
        hb_buffer_set_direction(buffer, run.level % 2 ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
        hb_buffer_guess_segment_properties(buffer);
        hb_shape(l.font, buffer, nullptr, 0);
        unsigned count = 0;
        const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
        const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
        for (unsigned i = 0; i < count; ++i) {
            if (infos[i].codepoint == 0)
                continue; // a character this font lacks after all: nothing rather than an empty box
            ShapedGlyph g;
            g.font = run.font;
            g.glyph = infos[i].codepoint;
            // HarfBuzz positions are in font units; multiplied by units they become thousandths of
            // the size.
            g.advance = positions[i].x_advance * l.units;
            g.x_offset = positions[i].x_offset * l.units;
            g.y_offset = positions[i].y_offset * l.units;
            g.cluster = static_cast<int>(infos[i].cluster);
            g.right_to_left = run.level % 2 == 1;
            hb_glyph_extents_t ink{};
            // HarfBuzz's y_bearing is the ink's top, and its height runs downwards as a negative
            // number: 700 and -900 give a top of 700 and a descent of 200. Glyphs with no height,
            // such as spaces, leave the ink unchanged.
            if (hb_font_get_glyph_extents(l.font, g.glyph, &ink) && ink.height != 0) {
                const double top = g.y_offset + ink.y_bearing * l.units;
                out.ascent_units = std::max(out.ascent_units, top);
                out.descent_units = std::max(out.descent_units, -(top + ink.height * l.units));
            }
            // The width sums advances only; offsets move a glyph without widening the line.
            out.width_units += g.advance;
            out.glyphs.push_back(g);
        }
    }
    hb_buffer_destroy(buffer);
    // Cluster texts are set once all runs are in, since clusters index the whole line's code
    // points.
    set_cluster_texts(out);
    return out;
}
