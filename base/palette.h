#pragma once
// The program's colours and fonts.
#include <QFont>
#include <QString>
#include <QStringList>

inline const QString QEL_NAVY = QStringLiteral("#0f172a");
inline const QString QEL_PURPLE = QStringLiteral("#9333EA");
inline const QString QEL_PINK = QStringLiteral("#EC4899");
inline const QString QEL_GREEN = QStringLiteral("#00ff00");
inline const QString QEL_RED = QStringLiteral("#ff0000");
inline const QString QEL_BLUE = QStringLiteral("#00ffff");
inline const QString QEL_YELLOW = QStringLiteral("#ffff00");
inline const QString QEL_ORANGE = QStringLiteral("#ff9900");
inline const QString LIGHT_HEADER = QStringLiteral("#e2e8f0");

// Arial where the system has it, else the metric-compatible Liberation Sans, else any sans-serif.
QFont arial(int point_size, bool bold = false, bool italic = false);
// Section headings of the main window: Helvetica 16 bold (same fallbacks).
QFont header_font();
