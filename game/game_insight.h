#pragma once
// What the card memory tells the host about the game in progress: which printed cards win now, how
// many are one song away, and since which song a claimed card has been complete. Every answer follows
// the verification rule exactly (patterns.h): a cell is marked when its title has been played or is
// exactly "FREE SPACE", the same 12 lines, the same three modes. Cards that do not hold exactly 25
// titles are left out and counted, as verification refuses them.
#include "game/card_types.h"
#include "game/patterns.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// One game's cards with their titles replaced by small numbers. Immutable once made; it stays on the
// UI thread (the forecast's worker gets a plain copy of its numbers, see ForecastJob).
struct InternedCards {
    QStringList numbers;                            // card numbers in numeric order
    std::vector<std::array<int, CARD_CELLS>> cells; // title id of each cell, row by row
    QStringList titles;                             // the title of each id
    QHash<QString, int> ids;                        // the id of each title
    std::vector<bool> always_marked;                // by id: the title is exactly "FREE SPACE"
    int damaged = 0;                                // cards left out: not exactly 25 titles
    std::vector<bool> repeats_a_title;              // by card: some title fills two of its cells

    int card_count() const { return static_cast<int>(cells.size()); }
};

// The cards of one game (null: a game without cards). Numbers made of digits come first in numeric
// order, any others after them in text order.
std::shared_ptr<const InternedCards> intern_cards(const GameCards* cards);

struct InsightSummary {
    QStringList winners; // card numbers, in numeric order
    int one_song_away = 0;
    int cards = 0;   // cards taken into account
    int damaged = 0; // cards left out
};

// The live state of every card of one game, brought up to date one played title at a time: each
// card keeps how many cells of each of its 12 lines are marked, so a title costs only the cells that
// carry it, never a pass over all cards.
class LiveInsight {
  public:
    // Nothing played yet; "FREE SPACE" cells are marked from the start.
    explicit LiveInsight(std::shared_ptr<const InternedCards> cards);

    // Marks every cell that carries `title`. A title already played, or on no card, changes no card.
    void play(const QString& title);
    bool has_played(const QString& title) const { return played_.contains(title); }
    // Titles that can no longer come in this game (every track of theirs failed to start, or no track
    // carries them): a card that waits for one of them is not one song away. Replaces the titles ruled
    // out before.
    void rule_out(const QSet<QString>& titles);
    const QSet<QString>& played() const { return played_; }

    // The winners and the cards one song away in `mode`.
    InsightSummary summary(GameMode mode) const;
    const std::shared_ptr<const InternedCards>& cards() const { return cards_; }

  private:
    struct CardState {
        std::uint32_t marked = 0; // bit i: cell i is marked
        std::array<std::uint8_t, CARD_LINES> line_marks{};
        std::uint8_t marked_cells = 0;
        std::uint8_t complete_lines = 0;
        std::uint8_t wins = 0;     // bit m: wins in mode m (GameMode's order)
        std::uint8_t one_away = 0; // bit m: one more song makes it win in mode m
    };
    void mark(int card, int cell);
    void settle(int card);

    std::shared_ptr<const InternedCards> cards_;
    std::vector<CardState> states_;
    // By title id: the unmarked cells that carry it, as card * 32 + cell.
    std::vector<std::vector<std::uint32_t>> cells_of_title_;
    QSet<QString> played_;
    std::vector<bool> ruled_out_; // by title id
};

// The songs of the game so far, oldest first: the history (held newest first as "#n: title"), then
// the song now playing while it has not entered the history.
QStringList songs_in_play_order(const QStringList& history_newest_first,
                                const std::optional<QString>& current_song);

struct CompleteSince {
    int song = 0; // 1-based place in the play order of the song that completed the pattern
    int of = 0;   // songs played so far
    QString title;
};

// The first song after which `card` wins in `mode`, counting only the songs of `played_in_order`.
// Nothing when it does not win with those songs (or is damaged).
std::optional<CompleteSince> complete_since(const QStringList& card, const QStringList& played_in_order,
                                            GameMode mode);

// "Complete since song 14 of 23: "TITLE"".
QString complete_since_text(const CompleteSince& since);

// "Winning now: #12, #31 · 7 cards one song away", at most `shown` numbers then "+N more".
QString live_insight_text(const InsightSummary& summary, int shown = 6);

// The Host Manual's paragraph on the live winners, the forecast, "complete since" and fair cards.
QString game_insight_manual_section();
