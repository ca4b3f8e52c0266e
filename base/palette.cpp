/*
 * Builds the program's fonts through one helper that takes font families in order of preference
 * and sets the sans-serif style hint as the final fallback.
 */
#include "base/palette.h"

namespace {
QFont sans(const QStringList& families, int point_size, bool bold, bool italic) {
    QFont f;
    f.setFamilies(families);
    f.setStyleHint(QFont::SansSerif);
    f.setPointSize(point_size);
    f.setBold(bold);
    f.setItalic(italic);
    return f;
}
} // namespace

QFont arial(int point_size, bool bold, bool italic) {
    return sans({QStringLiteral("Arial"), QStringLiteral("Liberation Sans"), QStringLiteral("Helvetica")},
                point_size, bold, italic);
}

QFont header_font() {
    // Helvetica comes first here, unlike in arial(), so headings use it wherever it is installed.
    return sans({QStringLiteral("Helvetica"), QStringLiteral("Arial"), QStringLiteral("Liberation Sans")}, 16, true,
                false);
}
