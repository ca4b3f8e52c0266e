#pragma once
// Titles that the standard card fonts (WinAnsi only) cannot show print in an embedded TrueType font:
// which font, whether any font can show a title, and how such a title is wrapped and drawn. Titles that
// WinAnsi can show never come here, so their cards stay exactly as before.
#include "cards/card_layout.h"

#include <QString>
#include <utility>
#include <vector>

class PdfDocument;

// The code points a TrueType font has glyphs for, read from its cmap (formats 4 and 12).
struct FontCoverage {
    std::vector<std::pair<char32_t, char32_t>> ranges; // sorted, inclusive
    bool has(char32_t code_point) const;
    bool empty() const { return ranges.empty(); }
};

// Empty when the file is missing or is not a TrueType font with a Unicode cmap.
FontCoverage read_font_coverage(const QString& path);

// The embedded fonts found on this system, in the order they are tried: a Unicode sans bold first,
// a Japanese font after it. Looked up once; safe to call from any thread.
struct CardFontFile {
    QString path;
    FontCoverage coverage;
};
const std::vector<CardFontFile>& card_unicode_fonts();

// True when every character of `text` that would be printed has a WinAnsi byte (blanks and line breaks
// are not printed).
bool winansi_can_show(const QString& text);

// The index in `fonts` of the first font that has every printed character of `text`, or -1.
int unicode_font_for(const QString& text, const std::vector<CardFontFile>& fonts);

// The characters of `title`, as printed (upper-cased), that the font the title prints in cannot show,
// each once, in order of appearance: the title prints in WinAnsi, or else in one of `fonts` as a whole,
// so a character that only another font has prints badly too. Empty when the whole title prints.
QString unprintable_characters(const QString& title, const std::vector<CardFontFile>& fonts);

// Draws a cell's title in an embedded font when WinAnsi cannot show it: upper-cased, wrapped at
// `wrap_width_pt` with that font's widths, lines placed as for the standard font. Returns false, having
// drawn nothing, when the title is for the standard font (or no embedded font exists).
bool draw_title_in_unicode_font(PdfDocument& pdf, const QString& title, int font_size_pt, const PdfRect& cell,
                                double wrap_width_pt);

// One centred line (the game name) in an embedded font when WinAnsi cannot show it; false otherwise.
bool draw_line_in_unicode_font(PdfDocument& pdf, const QString& text, double size_pt, double centre_x,
                               double baseline_y);
