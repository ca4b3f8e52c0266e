#pragma once
// Shaped text in a libharu document. libharu places text through character codes that it maps to
// glyphs itself, so it cannot draw the glyphs a shaper chose (Arabic joining forms, Devanagari
// conjuncts, marks placed by the font) nor embed a font per run. Here each embedded font is a Type 0
// font with Identity-H encoding (a glyph id is its character code) over its TrueType outlines, subset
// to the glyphs the document uses with their ids kept. The text stays text: every line is marked with
// its own characters in logical order (ActualText), and the fonts carry a ToUnicode map, so copying or
// extracting a title gives the title. Fonts are added to the document only once a line uses them.
#include "cards/text_shaping.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <functional>
#include <map>
#include <utility>
#include <vector>

class PdfGlyphFonts {
  public:
    // `doc` is the HPDF_Doc the fonts go into; both it and `shaper` outlive this object.
    PdfGlyphFonts(void* doc, TextShaper& shaper);

    // Appends the line to the content of `page` (an HPDF_Page outside any text object), its left end at
    // `left_x` on `baseline_y`.
    void draw_line(void* page, const ShapedLine& line, double left_x, double baseline_y, double size_pt);

    // A block is lines made once per document under a key and placed again wherever the same key is
    // drawn: a title is on many cards of a printing, and its block costs each card a few bytes.
    // Places the block `key` with its origin at (`origin_x`, `origin_y`); false when there is none.
    bool place_block(void* page, const QString& key, double origin_x, double origin_y);
    // Makes the block `key` of `lines`, whose left ends on their baselines are `starts` from its origin.
    // False when it could not be made (the lines are then to be drawn on the page as they are).
    bool add_block(const QString& key, const std::vector<ShapedLine>& lines,
                   const std::vector<std::pair<double, double>>& starts, double size_pt);

    // Puts the used fonts' outlines, widths and maps into the document; once, before it is saved.
    // False when a font could not be subset.
    bool finish();

  private:
    struct Used {
        void* type0 = nullptr;              // the font dictionary pages refer to (HPDF_Dict)
        void* cid_font = nullptr;           // its descendant (HPDF_Dict)
        void* descriptor = nullptr;         // HPDF_Dict
        std::map<unsigned, QString> glyphs; // glyph id -> the characters it shows
    };
    Used& used(int font);
    const char* resource_name(void* page, int font);
    // A line's operators with the font switches left open: the fonts' names differ from page to page,
    // the rest is the same wherever the line is drawn again (a title is on many cards of a sheet run).
    struct LineOperators {
        std::vector<std::pair<int, QByteArray>> parts; // the font to switch to (-1: none), then operators
    };
    const LineOperators& line_operators(const ShapedLine& line, double size_pt);
    LineOperators make_line_operators(const ShapedLine& line, double size_pt);
    // A text object drawing `line` with its left end at (`left_x`, `baseline_y`); `font_name` names each
    // font where the line is drawn (a page's or a block's resources), empty when it has none.
    QByteArray line_content(const ShapedLine& line, double left_x, double baseline_y, double size_pt,
                            const std::function<QByteArray(int font)>& font_name);
    bool glyphs_spell_word(const ShapedLine& line, std::size_t first);
    bool finish_font(int font, Used& u);

    void* doc_;
    TextShaper& shaper_;
    std::map<int, Used> used_;
    QHash<QByteArray, LineOperators> line_operators_; // by size and the line's characters
    void* make_block(const std::vector<ShapedLine>& lines,
                     const std::vector<std::pair<double, double>>& starts, double size_pt);
    QHash<QString, void*> blocks_; // key -> the block's form (HPDF_Dict)
    bool finished_ = false;
};
