#pragma once
// Which titles go on a card. A card never shows a title twice: tracks with the same title count as
// one title. And within one game no two cards share a line (the 5 titles of a row, column or
// diagonal, in any order), so two players can never complete the same line with the same songs; a
// drawn card that would share one is drawn again, a bounded number of times.
#include "cards/card_layout.h"
#include "game/card_types.h"
#include "game/library_types.h"

#include <QHash>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>
#include <array>
#include <unordered_map>
#include <vector>

// Draws of one card before it is accepted with a shared line. Enough to find a card of its own
// while one exists with fair odds; bounded so a game with few tracks still prints in good time.
inline constexpr int MAX_DRAWS_PER_CARD = 100;

// The different titles of `playlist`, in playlist order.
QStringList distinct_titles(const Playlist& playlist);

// The titles carried by more than one track, each once, in playlist order.
QStringList repeated_titles(const Playlist& playlist);

// Empty when cards can be drawn from `playlist` (it holds at least 25 different titles); otherwise
// the warning that tells the host why not: how many tracks a game of too few tracks has, or else
// which titles repeat.
QString card_title_shortage(const Playlist& playlist);

// Positions of 25 of `count` titles drawn uniformly without repetition, in the order drawn.
std::array<int, CARD_SQUARES> draw_title_positions(int count, QRandomGenerator& random);

// A line as a set of titles: the 5 title numbers in ascending order.
using LineKey = std::array<int, 5>;
struct LineKeyHash {
    std::size_t operator()(const LineKey& k) const noexcept;
};

// Draws the cards of one printing of one game. Made before the printing from the cards already
// stored for the game; it keeps its own record of every line, so storing the new cards does not
// concern it.
class CardDrawer {
  public:
    // `playlist` must hold at least 25 different titles (see card_title_shortage). With
    // `avoid_shared_lines` false every card is a plain uniform draw.
    CardDrawer(const Playlist& playlist, const GameCards* stored, bool avoid_shared_lines = true,
               int max_draws = MAX_DRAWS_PER_CARD);

    // The titles of the next card, in square order. Uniform among the cards that share no line with
    // the game's cards so far; when none turns up within the tries, the try that shares the fewest.
    QStringList draw(QRandomGenerator& random);

    // Cards drawn here that share a line with another card of the game (stored or drawn here).
    int cards_sharing_a_line() const { return sharing_; }
    int cards_drawn() const { return static_cast<int>(drawn_sharing_.size()); }

  private:
    int title_number(const QString& title);
    std::array<LineKey, 12> line_keys(const std::array<int, CARD_SQUARES>& numbers) const;

    QStringList titles_;          // the distinct titles of the playlist
    QHash<QString, int> numbers_; // title -> number; the playlist's titles are 0 .. n - 1
    bool avoid_shared_lines_ = true;
    int max_draws_ = MAX_DRAWS_PER_CARD;
    // Every line of the game so far -> the first card drawn here that has it, or -1 for a stored card.
    std::unordered_map<LineKey, int, LineKeyHash> lines_;
    std::vector<bool> drawn_sharing_; // by card drawn here
    int sharing_ = 0;
};
