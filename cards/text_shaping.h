#pragma once
// Lines of text the standard card font cannot show, made ready to print: each character given to an
// embedded font that has it (a font per run of characters, not per title), put in visual order by the
// Unicode bidirectional algorithm (FriBidi) and shaped by HarfBuzz, so Arabic joins, right-to-left
// scripts run right to left and Devanagari and Thai get their conjuncts and marks. One shaper per
// document and thread.
#include "cards/card_fonts.h"

#include <QString>
#include <memory>
#include <vector>

// One glyph as drawn. Lengths are in thousandths of the font size, x to the right and y upwards.
struct ShapedGlyph {
    int font = 0;       // index into the shaper's fonts
    unsigned glyph = 0; // glyph id in that font; 0 is the font's empty box (.notdef)
    double advance = 0;
    double x_offset = 0, y_offset = 0;
    int cluster = 0;     // the first code point (index into ShapedLine::code_points) the glyph shows
    int cluster_end = 0; // after the last code point of its cluster
    QString text;        // the characters of its cluster
    bool right_to_left = false;
};

struct ShapedLine {
    std::vector<char32_t> code_points; // the line in logical order, as given
    std::vector<ShapedGlyph> glyphs;   // left to right
    double width_units = 0;
    double ascent_units = 0, descent_units = 0; // the ink above and below the baseline
    bool all_glyphs_real() const;
    QString text() const { return QString::fromUcs4(code_points.data(), qsizetype(code_points.size())); }
};

class TextShaper {
  public:
    // `fonts` (usually card_unicode_fonts()) outlives the shaper.
    explicit TextShaper(const std::vector<CardFontFile>& fonts);
    ~TextShaper();
    TextShaper(const TextShaper&) = delete;
    TextShaper& operator=(const TextShaper&) = delete;

    const std::vector<CardFontFile>& fonts() const { return fonts_; }
    ShapedLine shape(const QString& line);

    // The font's HarfBuzz face (hb_face_t*), loaded on first use; null when the file cannot be read.
    void* face(int font);
    // Thousandths of the size the glyph advances in the font's own metrics.
    double glyph_advance(int font, unsigned glyph);

  private:
    struct Loaded;
    Loaded& loaded(int font);
    const std::vector<CardFontFile>& fonts_;
    std::vector<std::unique_ptr<Loaded>> loaded_;
};
