#pragma once
// Glyph widths of the standard PDF fonts Helvetica and Helvetica-Bold, in font units (1/1000 of the
// font size), for WinAnsi-encoded text. These are the fonts' published metrics, the same that the PDF
// writer and every viewer use, so a width computed here is the width on paper.
#include <QByteArrayView>

// Sum of the glyph widths of `winansi` in font units; exact, no rounding.
long long helvetica_bold_width_units(QByteArrayView winansi);
long long helvetica_width_units(QByteArrayView winansi);
