#pragma once
// Which embedded font draws each character of a line: the font made for the character's script when
// it has the character, else the first font that has it. Characters of no script of their own (spaces,
// digits, punctuation, marks, emoji) stay with the run beside them when its font has them, so a line
// changes font only where it must.
#include "cards/card_fonts.h"

#include <vector>

struct FontRun {
    int start = 0;  // index of the first code point
    int length = 0; // in code points
    int font = -1;  // index into the fonts; -1 when no font has the characters
};

std::vector<FontRun> font_runs(const std::vector<char32_t>& code_points,
                               const std::vector<CardFontFile>& fonts);

// The font for one character on its own: -1 when no font has it.
int font_for_character(char32_t c, const std::vector<CardFontFile>& fonts);
