/*
 * Converts text for the standard PDF fonts to WinAnsi bytes. to_winansi composes the text to NFC
 * and passes each code point through winansi_byte. That function keeps printable ASCII and Latin-1
 * at their own value, searches the table for the rest, and returns 0 for anything missing, which
 * to_winansi replaces.
 */
#include "cards/winansi.h"

#include <QList>
#include <array>
#include <utility>

namespace {
// The 27 characters that CP1252 keeps in 0x80..0x9F; the other five codes there are unassigned.
constexpr std::array<std::pair<char32_t, unsigned char>, 27> HIGH_CONTROLS{{
    {0x20AC, 0x80}, {0x201A, 0x82}, {0x0192, 0x83}, {0x201E, 0x84}, {0x2026, 0x85}, {0x2020, 0x86},
    {0x2021, 0x87}, {0x02C6, 0x88}, {0x2030, 0x89}, {0x0160, 0x8A}, {0x2039, 0x8B}, {0x0152, 0x8C},
    {0x017D, 0x8E}, {0x2018, 0x91}, {0x2019, 0x92}, {0x201C, 0x93}, {0x201D, 0x94}, {0x2022, 0x95},
    {0x2013, 0x96}, {0x2014, 0x97}, {0x02DC, 0x98}, {0x2122, 0x99}, {0x0161, 0x9A}, {0x203A, 0x9B},
    {0x0153, 0x9C}, {0x017E, 0x9E}, {0x0178, 0x9F},
}};
} // namespace

unsigned char winansi_byte(char32_t code_point) {
    // Only in these two ranges does a code point keep its own value as its byte: U+00E9 gives
    // 0xE9. U+0009 (tab) matches neither range nor any table entry, so it gives 0.
    if ((code_point >= 0x20 && code_point < 0x7F) || (code_point >= 0xA0 && code_point <= 0xFF))
        return static_cast<unsigned char>(code_point);
    for (const auto& [cp, byte] : HIGH_CONTROLS)
        if (cp == code_point)
            return byte;
    return 0;
}

QByteArray to_winansi(const QString& text) {
    const QString composed = text.normalized(QString::NormalizationForm_C);
    QByteArray out;
    out.reserve(composed.size());
    for (const char32_t cp : composed.toUcs4()) {
        const unsigned char byte = winansi_byte(cp);
        out.append(byte ? static_cast<char>(byte) : WINANSI_REPLACEMENT);
    }
    return out;
}
