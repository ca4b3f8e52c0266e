/*
 * A game's cards are turned into integer title ids once by intern_cards. LiveInsight then keeps,
 * for each card, marked-cell bits and per-line counts, so each played title touches only the cells
 * that carry it. play marks those cells through mark and then re-evaluates the touched cards
 * through settle, which sets win and one-song-away bits for all three modes. rule_out re-settles
 * every card when the set of unreachable titles changes, and summary reads the bits for one mode.
 * complete_since replays a claimed card song by song through mark_card and is_winner, and the text
 * helpers format the results for the host.
 */
#include "game/game_insight.h"
#include "game/queue_rules.h"

#include <algorithm>
#include <bit>

namespace {
bool all_digits(const QString& text) {
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) {
        return c >= QLatin1Char('0') && c <= QLatin1Char('9');
    });
}

// Digit-only numbers by value (leading zeros ignored), then every other key by its text.
bool card_number_less(const QString& a, const QString& b) {
    const bool da = all_digits(a), db = all_digits(b);
    // Digit-only keys sort before any other key.
    if (da != db)
        return da;
    if (!da)
        return a < b;
    auto strip = [](const QString& s) {
        qsizetype i = 0;
        // As in card_key, one digit is always kept, so "000" compares as "0".
        while (i < s.size() - 1 && s[i] == QLatin1Char('0'))
            ++i;
        return QStringView(s).mid(i);
    };
    const QStringView sa = strip(a), sb = strip(b);
    if (sa.size() != sb.size())
        return sa.size() < sb.size();
    return sa < sb;
}

// The low CARD_CELLS bits are set; inverting the marked bits and masking with this gives the open
// cells.
constexpr std::uint32_t ALL_CELLS = (1u << CARD_CELLS) - 1;

std::uint8_t bit(GameMode m) {
    // There is one bit per mode in GameMode's declaration order, matching CardState's wins and
    // one_away bits.
    return static_cast<std::uint8_t>(1u << static_cast<int>(m));
}

// Which lines each cell lies on, as a bit set of the 12 lines.
const std::array<std::uint16_t, CARD_CELLS>& lines_of_cell() {
    // The table is built once on first use from card_lines(), with one bit per line in a uint16_t.
    static const std::array<std::uint16_t, CARD_CELLS> table = [] {
        std::array<std::uint16_t, CARD_CELLS> t{};
        const auto& lines = card_lines();
        for (std::size_t l = 0; l < lines.size(); ++l)
            for (const int cell : lines[l])
                t[static_cast<std::size_t>(cell)] |= static_cast<std::uint16_t>(1u << l);
        return t;
    }();
    return table;
}
} // namespace

std::shared_ptr<const InternedCards> intern_cards(const GameCards* cards) {
    auto out = std::make_shared<InternedCards>();
    if (!cards)
        return out;
    std::vector<const std::pair<QString, QStringList>*> entries;
    entries.reserve(cards->size());
    for (const auto& entry : *cards) {
        // Cards without exactly CARD_CELLS titles are only counted in damaged, so every interned
        // card has a full cells array.
        if (entry.second.size() == CARD_CELLS)
            entries.push_back(&entry);
        else
            ++out->damaged;
    }
    // stable_sort keeps the map's order among keys that compare equal, such as "7" and "007".
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto* a, const auto* b) { return card_number_less(a->first, b->first); });
    out->numbers.reserve(static_cast<qsizetype>(entries.size()));
    out->cells.resize(entries.size());
    out->repeats_a_title.resize(entries.size());
    for (std::size_t c = 0; c < entries.size(); ++c) {
        out->numbers.push_back(entries[c]->first);
        const QStringList& titles = entries[c]->second;
        for (int i = 0; i < CARD_CELLS; ++i) {
            const QString& title = titles[i];
            auto found = out->ids.constFind(title);
            if (found == out->ids.constEnd()) {
                // A title seen for the first time gets the next id, so ids index titles and
                // always_marked in parallel.
                found = out->ids.insert(title, static_cast<int>(out->titles.size()));
                out->titles.push_back(title);
                out->always_marked.push_back(title == FREE_SPACE);
            }
            out->cells[c][static_cast<std::size_t>(i)] = *found;
        }
        // Sorting a copy puts equal ids next to each other, so adjacent_find detects a title that
        // fills two cells of this card.
        std::array<int, CARD_CELLS> sorted = out->cells[c];
        std::sort(sorted.begin(), sorted.end());
        out->repeats_a_title[c] = std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end();
    }
    return out;
}

LiveInsight::LiveInsight(std::shared_ptr<const InternedCards> cards) : cards_(std::move(cards)) {
    const InternedCards& ic = *cards_;
    // There is one state per interned card, and index c matches numbers and cells.
    states_.resize(ic.cells.size());
    ruled_out_.assign(static_cast<std::size_t>(ic.titles.size()), false);
    cells_of_title_.resize(static_cast<std::size_t>(ic.titles.size()));
    for (std::size_t c = 0; c < ic.cells.size(); ++c) {
        for (int i = 0; i < CARD_CELLS; ++i) {
            const int id = ic.cells[c][static_cast<std::size_t>(i)];
            // FREE SPACE cells are marked now and never listed in cells_of_title_, so no play
            // reaches them again.
            if (ic.always_marked[static_cast<std::size_t>(id)])
                mark(static_cast<int>(c), i);
            else
                cells_of_title_[static_cast<std::size_t>(id)].push_back(
                    static_cast<std::uint32_t>(c * 32 + i));
        }
        // Settling after the free cells are marked gives each card its starting wins and one-away
        // bits.
        settle(static_cast<int>(c));
    }
}

void LiveInsight::mark(int card, int cell) {
    CardState& s = states_[static_cast<std::size_t>(card)];
    const std::uint32_t b = 1u << cell;
    // The early return keeps marked_cells and line_marks counting each cell only once.
    if (s.marked & b)
        return;
    s.marked |= b;
    ++s.marked_cells;
    std::uint16_t lines = lines_of_cell()[static_cast<std::size_t>(cell)];
    while (lines) {
        // This walks the set bits of the cell's line mask, lowest first, clearing each with lines
        // & (lines - 1).
        const int l = std::countr_zero(lines);
        lines &= static_cast<std::uint16_t>(lines - 1);
        // A line is complete when its fifth cell is marked; since each cell is counted once, this
        // happens once per line.
        if (++s.line_marks[static_cast<std::size_t>(l)] == 5)
            ++s.complete_lines;
    }
}

// Works out a card's standing in all three modes from its counts. One more song completes a line
// when every unmarked cell of that line carries that song's title; on a card without a repeated
// title that needs a line with four cells marked.
void LiveInsight::settle(int card) {
    CardState& s = states_[static_cast<std::size_t>(card)];
    const InternedCards& ic = *cards_;
    const auto& cells = ic.cells[static_cast<std::size_t>(card)];
    const bool repeats = ic.repeats_a_title[static_cast<std::size_t>(card)];

    std::uint8_t wins = 0;
    if (s.complete_lines >= 1)
        wins |= bit(GameMode::Single);
    if (s.complete_lines >= 2)
        wins |= bit(GameMode::Double);
    if (s.marked_cells == CARD_CELLS)
        wins |= bit(GameMode::Blackout);

    // The lines each missing title would complete, counted per title (at most 12 titles).
    std::array<int, CARD_LINES> finisher{};
    std::array<int, CARD_LINES> finished{};
    int finishers = 0, best = 0;
    const auto& lines = card_lines();
    for (std::size_t l = 0; l < lines.size(); ++l) {
        const int marks = s.line_marks[l];
        // Complete lines are skipped. On a card without a repeated title, a line with fewer than
        // four marks is also skipped, because one song cannot finish it.
        if (marks == 5 || (marks < 4 && !repeats))
            continue;
        int title = -1;
        bool one_title = true;
        for (const int cell : lines[l]) {
            if (s.marked & (1u << cell))
                continue;
            const int id = cells[static_cast<std::size_t>(cell)];
            // Every unmarked cell of the line must carry the same title. Since marks is below 5
            // here, at least one cell is unmarked, so title ends up at least 0.
            if (title >= 0 && id != title) {
                one_title = false;
                break;
            }
            title = id;
        }
        if (!one_title || ruled_out_[static_cast<std::size_t>(title)])
            continue;
        // finisher holds the distinct candidate titles and finished counts the lines each would
        // close, and best is the highest such count. Example: one title closing two lines gives
        // best 2, so Double is one away with no line complete yet.
        int k = 0;
        while (k < finishers && finisher[static_cast<std::size_t>(k)] != title)
            ++k;
        if (k == finishers) {
            finisher[static_cast<std::size_t>(k)] = title;
            ++finishers;
        }
        best = std::max(best, ++finished[static_cast<std::size_t>(k)]);
    }
    bool blackout_next = false;
    // Blackout is one song away when every open cell carries the same title. This is checked when
    // one cell is open, or at any count on a card with a repeated title.
    if (s.marked_cells < CARD_CELLS && (s.marked_cells == CARD_CELLS - 1 || repeats)) {
        int title = -1;
        blackout_next = true;
        const std::uint32_t open = ~s.marked & ALL_CELLS;
        for (int cell = 0; cell < CARD_CELLS && blackout_next; ++cell) {
            if (!(open & (1u << cell)))
                continue;
            const int id = cells[static_cast<std::size_t>(cell)];
            // The flag becomes false at the first open cell whose title differs from the previous
            // one, which ends the loop.
            blackout_next = title < 0 || id == title;
            title = id;
        }
        // title >= 0 guards the ruled_out_ lookup; a card waiting on a ruled-out title is not one
        // away.
        blackout_next = blackout_next && title >= 0 && !ruled_out_[static_cast<std::size_t>(title)];
    }
    std::uint8_t away = 0;
    if (!(wins & bit(GameMode::Single)) && best >= 1)
        away |= bit(GameMode::Single);
    // Double adds the lines already complete to the lines the best single title would close: one
    // complete line plus best 1 makes it one away.
    if (!(wins & bit(GameMode::Double)) && s.complete_lines + best >= 2)
        away |= bit(GameMode::Double);
    if (!(wins & bit(GameMode::Blackout)) && blackout_next)
        away |= bit(GameMode::Blackout);
    s.wins = wins;
    s.one_away = away;
}

void LiveInsight::play(const QString& title) {
    // A repeated title returns before anything is marked, so the card states change only once per
    // title.
    if (played_.contains(title))
        return;
    played_.insert(title);
    const auto found = cards_->ids.constFind(title);
    // A title on no card is still recorded in played_.
    if (found == cards_->ids.constEnd())
        return;
    const std::vector<std::uint32_t>& cells = cells_of_title_[static_cast<std::size_t>(*found)];
    // A card that carries the title twice is settled twice, which costs little and changes nothing.
    for (const std::uint32_t packed : cells) {
        const int card = static_cast<int>(packed >> 5);
        mark(card, static_cast<int>(packed & 31u));
    }
    // Settling waits until every cell of the title is marked, so a card carrying it twice is
    // judged with both cells marked.
    for (const std::uint32_t packed : cells)
        settle(static_cast<int>(packed >> 5));
}

void LiveInsight::rule_out(const QSet<QString>& titles) {
    // The set is rebuilt from scratch, so titles not passed this time are no longer ruled out;
    // titles on no card are ignored.
    std::vector<bool> out(ruled_out_.size(), false);
    for (const QString& title : titles)
        if (const auto found = cards_->ids.constFind(title); found != cards_->ids.constEnd())
            out[static_cast<std::size_t>(*found)] = true;
    // An unchanged set skips the pass over every card.
    if (out == ruled_out_)
        return;
    ruled_out_ = std::move(out);
    for (int c = 0; c < cards_->card_count(); ++c)
        settle(c);
}

InsightSummary LiveInsight::summary(GameMode mode) const {
    InsightSummary out;
    out.cards = cards_->card_count();
    out.damaged = cards_->damaged;
    const std::uint8_t b = bit(mode);
    for (std::size_t c = 0; c < states_.size(); ++c) {
        // A winning card is listed and not also counted as one away. states_ follows numbers'
        // numeric order, so the winners come out in that order.
        if (states_[c].wins & b)
            out.winners.push_back(cards_->numbers[static_cast<qsizetype>(c)]);
        else if (states_[c].one_away & b)
            ++out.one_song_away;
    }
    return out;
}

QStringList songs_in_play_order(const QStringList& history_newest_first,
                                const std::optional<QString>& current_song) {
    QStringList order = history_titles(history_newest_first);
    // The history is held newest first, so reversing it gives play order.
    std::reverse(order.begin(), order.end());
    // The current song is appended only when it is not already in the history.
    if (current_song && !order.contains(*current_song))
        order.push_back(*current_song);
    return order;
}

std::optional<CompleteSince> complete_since(const QStringList& card, const QStringList& played_in_order,
                                            GameMode mode) {
    // The verification's own functions decide each step, so the answer can never disagree with it.
    QSet<QString> played;
    for (int k = 0; k < played_in_order.size(); ++k) {
        played.insert(played_in_order[k]);
        const std::optional<CardMarks> marks = mark_card(card, played);
        // When mark_card gives no marks, the search stops with no answer.
        if (!marks)
            return std::nullopt;
        if (is_winner(*marks, mode))
            return CompleteSince{k + 1, static_cast<int>(played_in_order.size()), played_in_order[k]};
    }
    return std::nullopt;
}

QString complete_since_text(const CompleteSince& since) {
    return QStringLiteral("Complete since song %1 of %2: \"%3\"")
        .arg(since.song)
        .arg(since.of)
        .arg(since.title);
}

QString live_insight_text(const InsightSummary& summary, int shown) {
    // Only a game with no cards at all, damaged ones included, gets this text.
    if (summary.cards == 0 && summary.damaged == 0)
        return QStringLiteral("No cards printed for this game yet");
    QString text = QStringLiteral("Winning now: ");
    if (summary.winners.isEmpty()) {
        text += QStringLiteral("none");
    } else {
        QStringList listed;
        for (int i = 0; i < summary.winners.size() && i < shown; ++i)
            listed.push_back(QStringLiteral("#") + summary.winners[i]);
        text += listed.join(QStringLiteral(", "));
        // Example: 9 winners with shown 6 lists six numbers and then " +3 more".
        if (summary.winners.size() > shown)
            text += QStringLiteral(" +%1 more").arg(summary.winners.size() - shown);
    }
    text += QStringLiteral(" \u00B7 %1 %2 one song away")
                .arg(summary.one_song_away)
                .arg(summary.one_song_away == 1 ? QStringLiteral("card") : QStringLiteral("cards"));
    if (summary.damaged > 0)
        text += QStringLiteral(" \u00B7 %1 damaged %2 left out")
                    .arg(summary.damaged)
                    .arg(summary.damaged == 1 ? QStringLiteral("card") : QStringLiteral("cards"));
    return text;
}

QString game_insight_manual_section() {
    const QStringList lines = {
        QString(),
        QStringLiteral("LIVE WINNERS, FIRST-WIN FORECAST AND FAIR CARDS (ONLY YOU SEE THESE)"),
        QStringLiteral(
            "   - Under the history, every printed card of the selected game is checked against the songs "
            "played so far, by the same rule as VERIFY CARD (the song now playing counts). 'Winning now' "
            "lists the cards that complete the current pattern, and how many cards are one song away. "
            "Damaged cards in the card memory are left out and counted."),
        QStringLiteral(
            "   - The line below it tells when the first winner is likely with the cards printed so far: "
            "the middle song of 10,000 simulated song orders and the range of 8 in 10 of them. It is "
            "worked out again when you print, change the pattern or change the game."),
        QStringLiteral(
            "   - When VERIFY CARD finds a winner, the box also says since which song of the history the "
            "card has been complete, so you can judge a late claim."),
        QStringLiteral(
            "   - Printing never puts a title twice on a card (tracks with the same title count as one), "
            "so a game needs 25 different titles. No two cards of a game share a line of the same five "
            "titles while the game has enough tracks; when it has too few, the success message says how "
            "many new cards still share one."),
        QStringLiteral("   - The Guest Screen never shows any of this."),
    };
    QString text;
    // Each line ends with a newline, the empty first one included, so the section opens with a
    // blank line.
    for (const QString& line : lines)
        text += line + QLatin1Char('\n');
    return text;
}
