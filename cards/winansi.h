#pragma once
// Text for the standard PDF fonts, which show the WinAnsi (Windows code page 1252) character set only.
#include <QByteArray>
#include <QString>

// Printed in place of every character that WinAnsi cannot show, so the host sees on the sheet that a
// title held something the card fonts lack.
inline constexpr char WINANSI_REPLACEMENT = '?';

// The CP1252 byte of one Unicode code point, or 0 when WinAnsi has no such character. Control
// characters have no printable byte either.
unsigned char winansi_byte(char32_t code_point);

// The text in CP1252, composed first (so "E" + combining acute is one É), one replacement byte for
// each code point that WinAnsi lacks. Never holds a zero byte.
QByteArray to_winansi(const QString& text);
