#pragma once
// Titles outside WinAnsi on a card: upper-cased, wrapped with their shaped widths, set smaller when
// they would cross their cell's edges (as titles in the standard font are), and drawn a font per run.
#include "cards/card_layout.h"
#include "cards/text_shaping.h"

#include <QString>
#include <limits>
#include <vector>

class PdfDocument;

struct ShapedTitle {
    double size_pt = 0;
    std::vector<ShapedLine> lines;
    bool fits = true;  // false: too big for its cell even at the smallest size
    QString block_key; // the same for the same title fitted into a cell of the same size
};

// The title as printed and fitted into a cell of `cell`'s size at `font_size_pt` or smaller.
ShapedTitle fit_shaped_title(TextShaper& shaper, const QString& title, int font_size_pt, const PdfRect& cell,
                             double wrap_width_pt);

// Draws a fitted title centred in `cell` as the standard font's titles stand.
void draw_shaped_title(PdfDocument& pdf, const ShapedTitle& title, const PdfRect& cell);

// One centred line (the game name) in the embedded fonts when WinAnsi cannot show it; false, having
// drawn nothing, otherwise.
bool draw_line_in_unicode_font(PdfDocument& pdf, const QString& text, double size_pt, double centre_x,
                               double baseline_y,
                               double max_width_pt = std::numeric_limits<double>::infinity());

// `size_pt`, or the largest half-point size below it at which a line `width_units` wide (in thousandths of
// its size) is at most `max_width_pt`; never below the titles' floor.
double size_within(double width_units, double size_pt, double max_width_pt);

// False when `title` runs over its card cell at `font_size_pt` even set at the smallest size. The
// shaper is used only for a title outside WinAnsi.
bool title_fits_card_cell(const QString& title, int font_size_pt, TextShaper& shaper);
