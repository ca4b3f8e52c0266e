/*
 * Names and parses the tie rules, finds the cards that tie with the newest confirmation, and makes
 * a draw. The draw consists of an unbiased index from a supplied random source and the sequence of
 * cards shown before the drawn one. The functions share no state.
 */
#include "night/tie.h"

#include <QRandomGenerator>
#include <algorithm>

QString tie_rule_text(TieRule rule) {
    return rule == TieRule::DrawOne ? QStringLiteral("draw one") : QStringLiteral("every tied card wins");
}

std::optional<TieRule> tie_rule_from_text(const QString& text) {
    for (TieRule rule : {TieRule::EveryTiedCardWins, TieRule::DrawOne})
        if (tie_rule_text(rule) == text)
            return rule;
    return std::nullopt;
}

void sort_card_numbers(QStringList& cards) {
    const auto digits = [](const QString& s) {
        return !s.isEmpty() && std::all_of(s.begin(), s.end(), [](QChar c) { return c.isDigit(); });
    };
    // Digit-only numbers come first, with shorter ones first and equal lengths compared by text,
    // so the order is "9", "10", "A1".
    std::stable_sort(cards.begin(), cards.end(), [&](const QString& a, const QString& b) {
        const bool da = digits(a), db = digits(b);
        if (da != db)
            return da;
        if (da && a.size() != b.size())
            return a.size() < b.size();
        return a < b;
    });
}

QStringList tied_cards(const std::vector<ConfirmedWin>& round) {
    // Only confirmations on the newest one's song count, and a card confirmed twice is listed
    // once.
    if (round.empty() || round.back().song <= 0)
        return {};
    QStringList tied;
    for (const ConfirmedWin& win : round)
        if (win.song == round.back().song && !tied.contains(win.card))
            tied << win.card;
    if (tied.size() < 2)
        return {};
    sort_card_numbers(tied);
    return tied;
}

RandomSource system_random_source() {
    return [] { return QRandomGenerator::system()->generate(); };
}

int draw_index(int count, const RandomSource& random) {
    if (count <= 1)
        return 0;
    // Numbers past the last whole multiple of `count` are drawn again, so no card is favoured.
    const std::uint64_t span = std::uint64_t(1) << 32;
    // For a count of 3, 2^32 % 3 is 1, so only the single top value 4294967295 is drawn again.
    const std::uint64_t limit = span - span % std::uint64_t(count);
    std::uint64_t r = random();
    while (r >= limit)
        r = random();
    return static_cast<int>(r % std::uint64_t(count));
}

QStringList draw_sequence(const QStringList& candidates, int chosen, int rounds) {
    QStringList shown;
    if (candidates.isEmpty() || chosen < 0 || chosen >= candidates.size())
        return shown;
    // Each round passes every candidate, then the list runs up to the chosen card. With 3 cards,
    // chosen 1 and 3 rounds, the sequence has 11 names and ends on the second card.
    for (int r = 0; r < rounds; ++r)
        shown << candidates;
    for (int i = 0; i <= chosen; ++i)
        shown << candidates[i];
    return shown;
}
