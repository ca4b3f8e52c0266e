#pragma once
// Ties: cards confirmed as winners of the same pattern that completed on the same song. The program
// finds them from the songs played, never the host; the host's rule then settles them, and a draw takes
// its randomness as a parameter so that it can be checked with a fixed seed.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

enum class TieRule { EveryTiedCardWins, DrawOne };

// "every tied card wins", "draw one".
QString tie_rule_text(TieRule rule);
std::optional<TieRule> tie_rule_from_text(const QString& text);

// A card confirmed as a winner in the round (one game, one pattern), with the song that completed it.
struct ConfirmedWin {
    QString card;
    int song = 0; // 1-based place in the play order; 0 when the history cannot account for the win
};

// The cards of `round` (the newest confirmation last) that completed on the same song as the newest,
// in card-number order; empty when that is the newest alone, or its song is not known.
QStringList tied_cards(const std::vector<ConfirmedWin>& round);

// Card numbers in numeric order (digits only compare by value, others after them by text).
void sort_card_numbers(QStringList& cards);

// A source of uniformly random 32-bit numbers.
using RandomSource = std::function<std::uint32_t()>;
// The operating system's generator (never seeded by the program).
RandomSource system_random_source();
// A number in [0, count) with every value equally likely; count > 0.
int draw_index(int count, const RandomSource& random);

// The cards the draw shows in turn before it stops on `chosen`: every candidate passes several times,
// slowing down, and the last one shown is the one drawn. Pure, so the screen and its test agree.
QStringList draw_sequence(const QStringList& candidates, int chosen, int rounds = 3);
