/*
 * Marks cards from played titles, builds the 12 lines once, and applies the win rules to the
 * marks; cells are numbered row-major, cell 5·r + c.
 */
#include "game/patterns.h"

#include <algorithm>

bool is_cell_marked(const QString& title, const QSet<QString>& played_titles) {
    return title == FREE_SPACE || played_titles.contains(title);
}

std::optional<CardMarks> mark_card(const QStringList& titles, const QSet<QString>& played_titles) {
    // Any other size gives nothing instead of reading beyond the list.
    if (titles.size() != CARD_CELLS)
        return std::nullopt;
    CardMarks marks{};
    for (int i = 0; i < CARD_CELLS; ++i)
        marks[static_cast<std::size_t>(i)] = is_cell_marked(titles[i], played_titles);
    return marks;
}

const std::array<CardLine, CARD_LINES>& card_lines() {
    // A function-local static: built once, on first call, and shared by every caller.
    static const std::array<CardLine, CARD_LINES> lines = [] {
        std::array<CardLine, CARD_LINES> out{};
        for (int r = 0; r < 5; ++r)
            for (int c = 0; c < 5; ++c)
                out[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] = 5 * r + c;
        for (int c = 0; c < 5; ++c)
            for (int r = 0; r < 5; ++r)
                out[static_cast<std::size_t>(5 + c)][static_cast<std::size_t>(r)] = 5 * r + c;
        for (int i = 0; i < 5; ++i) {
            // The diagonal holds cells 0, 6, 12, 18, 24; the anti-diagonal holds 4, 8, 12, 16, 20.
            out[10][static_cast<std::size_t>(i)] = 6 * i;
            out[11][static_cast<std::size_t>(i)] = 4 * (i + 1);
        }
        return out;
    }();
    return lines;
}

LineMarks get_lines(const CardMarks& marks) {
    LineMarks out{};
    const auto& lines = card_lines();
    for (std::size_t l = 0; l < lines.size(); ++l)
        for (std::size_t i = 0; i < 5; ++i)
            out[l][i] = marks[static_cast<std::size_t>(lines[l][i])];
    return out;
}

int complete_line_count(const CardMarks& marks) {
    const LineMarks lines = get_lines(marks);
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [](const std::array<bool, 5>& line) {
        return std::all_of(line.begin(), line.end(), [](bool m) { return m; });
    }));
}

bool is_winner(const CardMarks& marks, GameMode mode) {
    switch (mode) {
    case GameMode::Single:
        return complete_line_count(marks) >= 1;
    case GameMode::Double:
        return complete_line_count(marks) >= 2;
    case GameMode::Blackout:
        return std::all_of(marks.begin(), marks.end(), [](bool m) { return m; });
    }
    // Reached only for a value outside the three modes, which never wins.
    return false;
}
