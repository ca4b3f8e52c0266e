// Cleaning a file name into a title. The patterns are matched by hand on code points so that \d and
// \s are Unicode-aware while [A-Z] stays the 26 ASCII capitals, and so no regex engine's idea of
// "whitespace" or "." (which skips line breaks) decides a title.
#include "library/titles.h"

#include <QChar>
#include <string>

namespace {

using Text = std::u32string;

bool is_space(char32_t c) {
    // Unicode white space as the title rule means it; the information separators U+001C..U+001F count
    // too, as they do for most "strip" functions.
    return QChar::isSpace(c) || (c >= 0x1C && c <= 0x1F);
}
bool is_digit(char32_t c) {
    return QChar::category(c) == QChar::Number_DecimalDigit;
}
bool is_capital(char32_t c) {
    return c >= U'A' && c <= U'Z';
}

Text strip(const Text& t) {
    std::size_t b = 0, e = t.size();
    while (b < e && is_space(t[b]))
        ++b;
    while (e > b && is_space(t[e - 1]))
        --e;
    return t.substr(b, e - b);
}

// Each helper takes a position and returns the position after the piece, or npos when it is absent.
constexpr std::size_t NONE = Text::npos;

std::size_t skip_spaces(const Text& t, std::size_t i) {
    while (i < t.size() && is_space(t[i]))
        ++i;
    return i;
}
std::size_t digits(const Text& t, std::size_t i) {
    const std::size_t start = i;
    while (i < t.size() && is_digit(t[i]))
        ++i;
    return i == start ? NONE : i;
}
std::size_t capitals_1_or_2(const Text& t, std::size_t i) {
    std::size_t n = 0;
    while (n < 2 && i + n < t.size() && is_capital(t[i + n]))
        ++n;
    return n == 0 ? NONE : i + n;
}
// \s*-\s*
std::size_t spaced_hyphen(const Text& t, std::size_t i) {
    i = skip_spaces(t, i);
    if (i >= t.size() || t[i] != U'-')
        return NONE;
    return skip_spaces(t, i + 1);
}
// (\s*-\s*)?
std::size_t optional_spaced_hyphen(const Text& t, std::size_t i) {
    const std::size_t after = spaced_hyphen(t, i);
    return after == NONE ? i : after;
}

// ^\d+[A-Z]{1,2}\s*-\s*\d+(\s*-\s*)?
std::size_t code_letters_first(const Text& t) {
    std::size_t i = digits(t, 0);
    if (i != NONE)
        i = capitals_1_or_2(t, i);
    if (i != NONE)
        i = spaced_hyphen(t, i);
    if (i != NONE)
        i = digits(t, i);
    return i == NONE ? NONE : optional_spaced_hyphen(t, i);
}

// ^\d+\s*-\s*\d+[A-Z]{1,2}(\s*-\s*)?
std::size_t code_letters_last(const Text& t) {
    std::size_t i = digits(t, 0);
    if (i != NONE)
        i = spaced_hyphen(t, i);
    if (i != NONE)
        i = digits(t, i);
    if (i != NONE)
        i = capitals_1_or_2(t, i);
    return i == NONE ? NONE : optional_spaced_hyphen(t, i);
}

// ^\d+[\s.-]+
std::size_t track_number(const Text& t) {
    std::size_t i = digits(t, 0);
    if (i == NONE)
        return NONE;
    const std::size_t start = i;
    while (i < t.size() && (is_space(t[i]) || t[i] == U'.' || t[i] == U'-'))
        ++i;
    return i == start ? NONE : i;
}

Text drop_prefix(const Text& t, std::size_t end) {
    return end == NONE ? t : t.substr(end);
}

// \[.*?\]|\(.*?\), removed left to right; an opener without its closer stays.
Text drop_bracketed_groups(const Text& t) {
    Text out;
    out.reserve(t.size());
    std::size_t i = 0;
    while (i < t.size()) {
        const char32_t c = t[i];
        if (c == U'[' || c == U'(') {
            const std::size_t close = t.find(c == U'[' ? U']' : U')', i + 1);
            if (close != Text::npos) {
                i = close + 1;
                continue;
            }
        }
        out.push_back(c);
        ++i;
    }
    return out;
}

Text without_extension(const Text& name) {
    std::size_t leading_dots = 0;
    while (leading_dots < name.size() && name[leading_dots] == U'.')
        ++leading_dots;
    const std::size_t dot = name.rfind(U'.');
    if (dot == Text::npos || dot < leading_dots)
        return name;
    return name.substr(0, dot);
}

// QString::fromStdU32String would drop a leading U+FEFF, which is no white space and stays in a title.
QString to_qstring(const Text& t) {
    QString out;
    out.reserve(static_cast<qsizetype>(t.size()));
    for (const char32_t c : t) {
        if (QChar::requiresSurrogates(c)) {
            out += QChar(QChar::highSurrogate(c));
            out += QChar(QChar::lowSurrogate(c));
        } else {
            out += QChar(static_cast<char16_t>(c));
        }
    }
    return out;
}

} // namespace

QString clean_filename_text(const QString& file_name) {
    Text t = strip(without_extension(file_name.toStdU32String()));
    t = drop_prefix(t, code_letters_first(t));
    t = drop_prefix(t, code_letters_last(t));
    t = drop_prefix(t, track_number(t));
    const std::size_t split = t.find(U" - ");
    if (split != Text::npos)
        t = t.substr(split + 3);
    t = drop_bracketed_groups(t);
    for (char32_t& c : t)
        if (c == U'_')
            c = U' ';
    return to_qstring(strip(t));
}
