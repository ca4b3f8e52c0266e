// The pattern test as a table: which cards win in which mode.
#include "game/patterns.h"

#include <gtest/gtest.h>
#include <set>

namespace {
// Builds a 25-title card "T0" to "T24" with every title distinct, so each cell index maps to
// exactly one title and back.
QStringList plain_card() {
    QStringList titles;
    for (int i = 0; i < 25; ++i)
        titles.push_back(QStringLiteral("T%1").arg(i));
    return titles;
}

// Turns cell indices into the titles held at those cells. Indices must lie within the card, and a
// repeated index adds nothing because the result is a set.
QSet<QString> played_cells(const QStringList& card, const std::set<int>& cells) {
    QSet<QString> played;
    for (int i : cells)
        played.insert(card[i]);
    return played;
}

// Returns every index from 0 to 24 except `missing`. Passing -1, which lies outside that range,
// keeps all 25 cells for the full-card case.
std::set<int> all_but(int missing) {
    std::set<int> cells;
    for (int i = 0; i < 25; ++i)
        if (i != missing)
            cells.insert(i);
    return cells;
}
} // namespace

// Pins both the contents and the order of the twelve lines returned by card_lines: the five rows,
// the five columns, then the main diagonal and the anti-diagonal.
TEST(Patterns, TheTwelveLinesInTheirOrder) {
    const std::array<CardLine, 12> expected{{
        {0, 1, 2, 3, 4},
        {5, 6, 7, 8, 9},
        {10, 11, 12, 13, 14},
        {15, 16, 17, 18, 19},
        {20, 21, 22, 23, 24},
        {0, 5, 10, 15, 20},
        {1, 6, 11, 16, 21},
        {2, 7, 12, 17, 22},
        {3, 8, 13, 18, 23},
        {4, 9, 14, 19, 24},
        {0, 6, 12, 18, 24},
        {4, 8, 12, 16, 20},
    }};
    EXPECT_EQ(card_lines(), expected);
    CardMarks marks{};
    marks[12] = true; // the centre lies on four lines
    // get_lines gives each of the twelve lines its own five flags. Counting every true flag shows
    // how many lines pass through cell 12: row 2, column 2 and both diagonals make 4, while a cell
    // off the diagonals would give 2.
    const LineMarks lines = get_lines(marks);
    int touching = 0;
    for (const auto& line : lines)
        touching += std::count(line.begin(), line.end(), true);
    EXPECT_EQ(touching, 4);
}

TEST(Patterns, WinsByMode) {
    struct Case {
        const char* name;
        std::set<int> cells;
        bool single, dbl, blackout;
    };
    // Single needs one complete line, Double needs two and Blackout needs all 25 cells. The second
    // case fills columns 0 to 3 of rows 0 to 2, so no row reaches cell 4, no column reaches rows 3
    // and 4, and the diagonal stops at 12. In the crossing case, nine cells give two lines because
    // both lines share cell 12. Leaving out cell 13 still leaves two full lines, so Double wins
    // while Blackout does not.
    const Case cases[] = {
        {"nothing played", {}, false, false, false},
        {"four of every row's first cells", {0, 1, 2, 3, 5, 6, 7, 8, 10, 11, 12, 13}, false, false, false},
        {"row 1", {0, 1, 2, 3, 4}, true, false, false},
        {"column 5", {4, 9, 14, 19, 24}, true, false, false},
        {"anti-diagonal only", {4, 8, 12, 16, 20}, true, false, false},
        {"diagonal only", {0, 6, 12, 18, 24}, true, false, false},
        {"crossing row and column", {10, 11, 12, 13, 14, 2, 7, 17, 22}, true, true, false},
        {"two rows", {0, 1, 2, 3, 4, 20, 21, 22, 23, 24}, true, true, false},
        {"both diagonals", {0, 6, 12, 18, 24, 4, 8, 16, 20}, true, true, false},
        {"24 of 25", all_but(13), true, true, false},
        {"24 of 25, corner missing", all_but(0), true, true, false},
        {"all 25", all_but(-1), true, true, true},
    };
    const QStringList card = plain_card();
    for (const Case& c : cases) {
        const auto marks = mark_card(card, played_cells(card, c.cells));
        // A card of 25 titles must always be accepted. If mark_card returns nothing, this stops
        // the test before that result is dereferenced.
        ASSERT_TRUE(marks);
        EXPECT_EQ(is_winner(*marks, GameMode::Single), c.single) << c.name;
        EXPECT_EQ(is_winner(*marks, GameMode::Double), c.dbl) << c.name;
        EXPECT_EQ(is_winner(*marks, GameMode::Blackout), c.blackout) << c.name;
    }
}

// The one text of each mode, as the buttons, the popup, the Guest Screen and the settings file show it;
// any other text is no mode.
TEST(Patterns, EachModeHasOneExactText) {
    // Each pair is checked in both directions, so the text and the mode must round-trip exactly.
    const std::pair<GameMode, const char*> texts[] = {{GameMode::Single, "SINGLE BINGO"},
                                                      {GameMode::Double, "DOUBLE BINGO"},
                                                      {GameMode::Blackout, "BLACKOUT BINGO"}};
    for (const auto& [mode, text] : texts) {
        EXPECT_EQ(game_mode_text(mode), QString::fromLatin1(text));
        EXPECT_EQ(game_mode_from_text(QString::fromLatin1(text)), mode) << text;
    }
    // Matching is exact: lower case, mixed case, a shortened name, a trailing blank, an unknown
    // mode and the empty string all give no mode.
    for (const char* other : {"single bingo", "Single Bingo", "SINGLE", "SINGLE BINGO ", "TRIPLE BINGO", ""})
        EXPECT_FALSE(game_mode_from_text(QString::fromLatin1(other))) << other;
}

TEST(Patterns, MarkingIsExactText) {
    QStringList card = plain_card();
    card[12] = QStringLiteral("FREE SPACE");
    const QSet<QString> middle_row{QStringLiteral("T10"), QStringLiteral("T11"), QStringLiteral("T13"),
                                   QStringLiteral("T14")};
    // Only cells 10, 11, 13 and 14 are played. Row 2 is completed only because the exact text
    // "FREE SPACE" in cell 12 counts as marked without being played.
    EXPECT_TRUE(is_winner(*mark_card(card, middle_row), GameMode::Single)) << "FREE SPACE counts as marked";
    card[12] = QStringLiteral("Free Space");
    EXPECT_FALSE(is_winner(*mark_card(card, middle_row), GameMode::Single)) << "Free Space is just a title";

    // Case, blanks and punctuation count.
    const QStringList row = plain_card();
    // "t0" differs in case and "T1 " has a trailing blank, so cells 0 and 1 stay unmarked and row
    // 0 is incomplete.
    const QSet<QString> near_misses{QStringLiteral("t0"), QStringLiteral("T1 "), QStringLiteral("T2"),
                                    QStringLiteral("T3"), QStringLiteral("T4")};
    EXPECT_FALSE(is_winner(*mark_card(row, near_misses), GameMode::Single));

    // One played title marks every cell that holds it.
    QStringList dup = plain_card();
    // Cells 0 and 1 both hold "Same Song", so a single played entry marks both of them and, with
    // T2 to T4, completes row 0.
    dup[0] = dup[1] = QStringLiteral("Same Song");
    const QSet<QString> played{QStringLiteral("Same Song"), QStringLiteral("T2"), QStringLiteral("T3"),
                               QStringLiteral("T4")};
    EXPECT_TRUE(is_winner(*mark_card(dup, played), GameMode::Single));
}

TEST(Patterns, ACardOfAnotherSizeIsNeverMarked) {
    // Sizes on either side of 25 are all rejected, even when every title on the card has been
    // played.
    for (int n : {0, 5, 24, 26, 100}) {
        QStringList titles;
        for (int i = 0; i < n; ++i)
            titles.push_back(QStringLiteral("T%1").arg(i));
        EXPECT_FALSE(mark_card(titles, QSet<QString>(titles.begin(), titles.end()))) << n;
    }
}
