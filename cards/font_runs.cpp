#include "cards/font_runs.h"

#include <QChar>
#include <algorithm>

namespace {
// Characters that belong to no script of their own take the font of their neighbours.
bool is_neutral(char32_t c) {
    const QChar::Script script = QChar::script(c);
    return script == QChar::Script_Common || script == QChar::Script_Inherited ||
           script == QChar::Script_Unknown;
}

// Joiners and variation selectors draw nothing of their own: they go with the run they sit in.
bool is_invisible(char32_t c) {
    return c == 0x200C || c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF);
}

bool font_has(const std::vector<CardFontFile>& fonts, int font, char32_t c) {
    return font >= 0 && fonts[static_cast<std::size_t>(font)].coverage.has(c);
}
} // namespace

int font_for_character(char32_t c, const std::vector<CardFontFile>& fonts) {
    // Some fonts map control characters to a glyph; on a card they are no text at all.
    if (QChar::category(c) == QChar::Other_Control)
        return -1;
    const QChar::Script script = QChar::script(c);
    for (std::size_t i = 0; i < fonts.size(); ++i) {
        const auto& made_for = fonts[i].scripts;
        if (std::find(made_for.begin(), made_for.end(), script) != made_for.end() && fonts[i].coverage.has(c))
            return static_cast<int>(i);
    }
    for (std::size_t i = 0; i < fonts.size(); ++i)
        if (fonts[i].coverage.has(c))
            return static_cast<int>(i);
    return -1;
}

std::vector<FontRun> font_runs(const std::vector<char32_t>& cps, const std::vector<CardFontFile>& fonts) {
    const int n = static_cast<int>(cps.size());
    constexpr int undecided = -2;
    std::vector<int> chosen(cps.size(), undecided);
    for (int i = 0; i < n; ++i)
        if (!is_neutral(cps[i]) || QChar::category(cps[i]) == QChar::Other_Control)
            chosen[i] = font_for_character(cps[i], fonts);
    // A neutral character keeps the font before it, else takes the one after it, when that font has it.
    int before = undecided;
    for (int i = 0; i < n; ++i) {
        if (chosen[i] != undecided) {
            before = chosen[i];
            continue;
        }
        if (is_invisible(cps[i]) && before != undecided) {
            chosen[i] = before;
            continue;
        }
        if (font_has(fonts, before, cps[i])) {
            chosen[i] = before;
            continue;
        }
        int after = undecided;
        for (int j = i + 1; j < n && after == undecided; ++j)
            if (!is_neutral(cps[j]))
                after = chosen[j];
        chosen[i] = font_has(fonts, after, cps[i]) ? after : font_for_character(cps[i], fonts);
        // A mark no font beside it has still goes with its base rather than alone.
        if (chosen[i] < 0 && before != undecided && QChar::script(cps[i]) == QChar::Script_Inherited)
            chosen[i] = before;
        before = chosen[i];
    }
    std::vector<FontRun> runs;
    for (int i = 0; i < n; ++i) {
        if (!runs.empty() && runs.back().font == chosen[i]) {
            ++runs.back().length;
            continue;
        }
        runs.push_back({i, 1, chosen[i]});
    }
    return runs;
}
