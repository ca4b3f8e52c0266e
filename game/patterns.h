#pragma once
// The three game patterns as pure functions: which cells of a card are marked, the 12 lines, and
// whether a card wins in a mode.
#include "game/game_mode.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

// Counts as marked without being played. Exact text: "Free Space" is an ordinary title.
inline const QString FREE_SPACE = QStringLiteral("FREE SPACE");

inline constexpr int CARD_CELLS = 25;
inline constexpr int CARD_LINES = 12;

using CardMarks = std::array<bool, CARD_CELLS>;
using CardLine = std::array<int, 5>;
using LineMarks = std::array<std::array<bool, 5>, CARD_LINES>;

// A cell is marked when its title has been played (exact text) or is exactly "FREE SPACE".
bool is_cell_marked(const QString& title, const QSet<QString>& played_titles);

// The marks of a card's 25 cells in row-major order; nullopt when the card does not hold exactly 25
// titles, so that nothing reads past the end of a damaged card.
std::optional<CardMarks> mark_card(const QStringList& titles, const QSet<QString>& played_titles);

// The cells of the 12 lines in order: rows 1-5, columns 1-5, the diagonal, the anti-diagonal.
const std::array<CardLine, CARD_LINES>& card_lines();

// The 12 lines of a marked card, each as its 5 marks.
LineMarks get_lines(const CardMarks& marks);

int complete_line_count(const CardMarks& marks);

// SINGLE: at least one complete line; DOUBLE: at least two; BLACKOUT: all 25 cells.
bool is_winner(const CardMarks& marks, GameMode mode);
