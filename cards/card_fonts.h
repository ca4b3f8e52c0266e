#pragma once
// Titles that the standard card fonts (WinAnsi only) cannot show print in embedded TrueType fonts, a
// font per run of characters: which fonts there are, what no font can print, and how such a title is
// wrapped, fitted and drawn. Titles that WinAnsi can show never come here, so their cards stay exactly
// as before.
#include "cards/card_layout.h"

#include <QChar>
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

// Empty when the file is missing or is not a TrueType font (outlines in 'glyf', as a PDF embeds them)
// with a Unicode cmap. Of a font collection (.ttc), its first font.
FontCoverage read_font_coverage(const QString& path);

// The embedded fonts found on this system, in the order they are tried: a bold sans for Latin, Greek
// and Cyrillic first, then Japanese, Chinese, Korean, Arabic, Hebrew, Devanagari, Thai, and a
// monochrome emoji and symbol font. Looked up once; safe to call from any thread.
struct CardFontFile {
    QString path;
    FontCoverage coverage;
    std::vector<QChar::Script> scripts; // the scripts it is chosen for before any earlier font
};
const std::vector<CardFontFile>& card_unicode_fonts();

// True when every character of `text` that would be printed has a WinAnsi byte (blanks and line breaks
// are not printed).
bool winansi_can_show(const QString& text);

// The characters of `title`, as printed (upper-cased), that no font can draw, each once, in order of
// appearance: a title outside WinAnsi prints a font per run of characters, so only a character that
// none of `fonts` has prints badly (without embedded fonts, any character outside WinAnsi). Empty when
// the whole title prints.
QString unprintable_characters(const QString& title, const std::vector<CardFontFile>& fonts);

// The printed form of a title: upper-cased and composed.
std::vector<char32_t> printed_code_points(const QString& text);
