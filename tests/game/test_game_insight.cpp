// The live counts, "complete since" and the first-win forecast, each checked against the verification
// rule itself (mark_card + is_winner), which the console's VERIFY CARD uses.
#include "game/game_insight.h"
#include "game/game_insight_forecast.h"
#include "tests/support/event_loop.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace {
// Checks the live game counts, the "complete since" song, the play order and the first-win
// forecast against a reference worked out here with mark_card and is_winner. Helpers build cards
// with odd cases: FREE_SPACE cells, a title placed three times, a 24-title card and seeded
// shuffled cards. by_the_rule recomputes each summary by brute force, and each LiveInsight test
// compares after every song in every mode. The forecast tests replay each simulated_order
// permutation by hand and compare it with simulate_first_wins. The FirstWinForecaster tests check
// that only the newest request is answered, that a superseded job stops, and that destroying a
// busy forecaster does not block.
const std::array<GameMode, 3> MODES = GAME_MODES;

// Gives the mode's display text as std::string, so it can be streamed into gtest failure messages.
std::string mode_name(GameMode mode) {
    return game_mode_text(mode).toStdString();
}

// Builds prefix followed by 0 to n-1, so numbered("T", 3) gives T0, T1, T2; n of 0 gives an empty
// list.
QStringList numbered(const QString& prefix, int n) {
    QStringList out;
    for (int i = 0; i < n; ++i)
        out.push_back(prefix + QString::number(i));
    return out;
}

// Draws 25 titles without replacement, because takeAt removes each pick from the pool, so no title
// repeats on a card. titles needs at least 25 entries. The same generator state always gives the
// same card.
QStringList shuffled_card(const QStringList& titles, QRandomGenerator& random) {
    QStringList pool = titles;
    QStringList card;
    for (int i = 0; i < 25; ++i)
        card.push_back(
            pool.takeAt(static_cast<qsizetype>(random.bounded(static_cast<quint32>(pool.size())))));
    return card;
}

// A small game whose cards hold every case the rule has: a FREE SPACE line, a card with a title twice
// (as older printings made), a card of the wrong size, and ordinary shuffled cards.
GameCards awkward_cards(const QStringList& titles, int shuffled, quint32 seed) {
    // Card "1" is the first 25 titles in order, and later cards derive from it or from titles
    // offset by 3.
    GameCards cards;
    QStringList first = titles.mid(0, 25);
    cards.set(QStringLiteral("1"), first);
    QStringList free_row = first;
    // Cells 2 and 12 both lie in the middle column when cells are read row by row: row 1 and the
    // centre.
    free_row[2] = FREE_SPACE;
    free_row[12] = FREE_SPACE;
    cards.set(QStringLiteral("2"), free_row);
    // Titles 3 to 27, with cells 6, 8 and 24 made equal, so one title fills three cells.
    QStringList twice = titles.mid(3, 25);
    twice[24] = twice[6]; // on the diagonal and in row 2 at once
    twice[8] = twice[6];
    cards.set(QStringLiteral("3"), twice);
    cards.set(QStringLiteral("4"), titles.mid(0, 24)); // damaged
    // The seed fixes the shuffled cards, and their numbers start at 10 so they never collide with
    // cards 1 to 4.
    QRandomGenerator random(seed);
    for (int i = 0; i < shuffled; ++i)
        cards.set(QString::number(10 + i), shuffled_card(titles, random));
    return cards;
}

// The answers worked out card by card with the verification's own functions.
InsightSummary by_the_rule(const GameCards& cards, const QSet<QString>& played, GameMode mode,
                           const QStringList& all_titles) {
    // Reference summary: a card mark_card rejects counts as damaged; a winning card goes into
    // winners; any other card counts as one song away if adding a single unplayed title from
    // all_titles makes it win.
    InsightSummary out;
    std::vector<std::pair<int, QString>> winners;
    // Iterates the cards in whatever order GameCards yields, so winners are sorted afterwards
    // rather than relying on that order.
    for (const auto& [number, titles] : cards) {
        const auto marks = mark_card(titles, played);
        if (!marks) {
            ++out.damaged;
            continue;
        }
        ++out.cards;
        if (is_winner(*marks, mode)) {
            winners.push_back({number.toInt(), number});
            continue;
        }
        // Only titles from all_titles are tried, so a caller can pass a narrower list (titles that
        // can still come) and cards waiting for anything else are not counted.
        for (const QString& t : all_titles) {
            if (played.contains(t))
                continue;
            QSet<QString> more = played;
            more.insert(t);
            // The card already passed mark_card above with fewer titles played, and the
            // dereference relies on it passing again.
            if (is_winner(*mark_card(titles, more), mode)) {
                ++out.one_song_away;
                // The break makes each card count at most once, however many titles would finish
                // it.
                break;
            }
        }
    }
    // Pairs sort by the integer value of the card number first, then by the text, matching the
    // numeric listing LiveInsight is expected to give.
    std::sort(winners.begin(), winners.end());
    for (const auto& w : winners)
        out.winners.push_back(w.second);
    return out;
}

// Compares all four summary fields separately, so a failure names the field and the context passed
// in where.
void expect_same(const InsightSummary& got, const InsightSummary& want, const std::string& where) {
    EXPECT_EQ(got.winners, want.winners) << where;
    EXPECT_EQ(got.one_song_away, want.one_song_away) << where;
    EXPECT_EQ(got.cards, want.cards) << where;
    EXPECT_EQ(got.damaged, want.damaged) << where;
}
} // namespace

// For seeds 1 to 3, songs are played in a shuffled order, and before the first song and after
// every song each mode's summary must equal the reference.
TEST(LiveInsight, AgreesWithTheVerificationRuleSongBySongInEveryMode) {
    // 31 titles; "FREE SPACE" is also played as a song once, which must change nothing.
    const QStringList titles = numbered(QStringLiteral("Song "), 31);
    for (const quint32 seed : {1u, 2u, 3u}) {
        const GameCards cards = awkward_cards(titles, 40, seed);
        LiveInsight live(intern_cards(&cards));
        QRandomGenerator random(seed * 77);
        QStringList order = titles;
        // The order now holds 33 entries: 31 titles, FREE_SPACE played as a song, and a title
        // printed on no card.
        order.insert(5, FREE_SPACE);
        order.insert(9, QStringLiteral("Not on any card"));
        std::shuffle(order.begin(), order.end(), random);
        QSet<QString> played;
        // The loop runs from 0 through order.size() inclusive: 34 checks, the first taken with
        // nothing played and the last after every song.
        for (int k = 0; k <= order.size(); ++k) {
            for (GameMode mode : MODES)
                expect_same(live.summary(mode), by_the_rule(cards, played, mode, titles),
                            "seed " + std::to_string(seed) + ", after " + std::to_string(k) + " songs, " +
                                mode_name(mode));
            if (k < order.size()) {
                played.insert(order[k]);
                // Each title is played twice, and the reference set is unchanged by the second, so
                // a repeated play must leave the counts as they were.
                live.play(order[k]);
                live.play(order[k]); // the same title again changes nothing
            }
        }
    }
}

// rule_out marks titles that can no longer come, and the one-song-away count must then ignore
// cards waiting only for such a title.
TEST(LiveInsight, ACardWaitingForATitleThatCannotComeIsNotOneSongAway) {
    const QStringList titles = numbered(QStringLiteral("Song "), 31);
    for (const quint32 seed : {4u, 5u}) {
        const GameCards cards = awkward_cards(titles, 40, seed);
        LiveInsight live(intern_cards(&cards));
        QRandomGenerator random(seed * 31);
        QStringList order = titles;
        std::shuffle(order.begin(), order.end(), random);
        // Songs that failed to start, one after another; the last set is taken back (a new game).
        const std::vector<QSet<QString>> ruled_out_steps{
            {}, {order[30]}, {order[30], order[29], order[28], QStringLiteral("Not on any card")}, {}};
        QSet<QString> played;
        // Only order[0] to order[26] are played, so the ruled-out titles order[28] to order[30]
        // never reach the played set.
        for (int k = 0; k < 27; ++k) {
            const QSet<QString>& out = ruled_out_steps[static_cast<std::size_t>(k / 7)];
            // The whole current set is passed on every step, so the final empty set is expected to
            // take back the earlier ones.
            live.rule_out(out);
            QStringList can_come;
            // The reference gets only the titles that can still come, so by_the_rule never tries a
            // ruled-out title.
            for (const QString& t : titles)
                if (!out.contains(t))
                    can_come.push_back(t);
            for (GameMode mode : MODES)
                expect_same(live.summary(mode), by_the_rule(cards, played, mode, can_come),
                            "seed " + std::to_string(seed) + ", after " + std::to_string(k) + " songs, " +
                                mode_name(mode));
            played.insert(order[k]);
            live.play(order[k]);
        }
    }
}

// Playing T0 to T29 fills cards 1, 2 and 3; card 3 holds T3 to T27 with one title repeated. Card 4
// has 24 titles, so it is counted as damaged rather than as a card.
TEST(LiveInsight, LeavesDamagedCardsOutAndAnInexactModeTextIsNoMode) {
    const QStringList titles = numbered(QStringLiteral("T"), 30);
    const GameCards cards = awkward_cards(titles, 0, 1);
    LiveInsight live(intern_cards(&cards));
    for (const QString& t : titles)
        live.play(t);
    // Blackout needs every cell, so all three winners show that FREE_SPACE cells and a repeated
    // title cost no cell.
    const InsightSummary s = live.summary(GameMode::Blackout);
    EXPECT_EQ(s.winners, (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}));
    EXPECT_EQ(s.damaged, 1);
    EXPECT_EQ(s.cards, 3);
    // A mode's text that is not exact is no mode, so it can reach no count.
    EXPECT_FALSE(game_mode_from_text(QStringLiteral("Single Bingo")));
    // No cards at all.
    LiveInsight none(intern_cards(nullptr));
    none.play(QStringLiteral("T1"));
    EXPECT_EQ(none.summary(GameMode::Single).cards, 0);
}

// All five cards share one title list, so the five titles played after it complete row 1 on each
// of them.
TEST(LiveInsight, CardsAreListedInNumericOrder) {
    GameCards cards;
    const QStringList titles = numbered(QStringLiteral("T"), 25);
    // "011" is expected to sort as 11, after 10, and "x7" has no numeric value and comes last.
    for (const QString& n : {QStringLiteral("10"), QStringLiteral("9"), QStringLiteral("x7"),
                             QStringLiteral("100"), QStringLiteral("011")})
        cards.set(n, titles);
    LiveInsight live(intern_cards(&cards));
    for (int i = 0; i < 5; ++i)
        live.play(titles[i]);
    EXPECT_EQ(live.summary(GameMode::Single).winners,
              (QStringList{QStringLiteral("9"), QStringLiteral("10"), QStringLiteral("011"),
                           QStringLiteral("100"), QStringLiteral("x7")}));
}

// Summary fields run in the order winners, one_song_away, cards, damaged, matching the order
// expect_same compares them in.
TEST(LiveInsight, TheLineTheHostReads) {
    struct Case {
        InsightSummary summary;
        QString text;
    };
    const QStringList eight = numbered(QString(), 8);
    const std::vector<Case> cases{
        {{{QStringLiteral("12"), QStringLiteral("31")}, 7, 60, 0},
         QStringLiteral("Winning now: #12, #31 \u00B7 7 cards one song away")},
        {{{}, 1, 60, 0}, QStringLiteral("Winning now: none \u00B7 1 card one song away")},
        {{eight, 0, 60, 2},
         QStringLiteral("Winning now: #0, #1, #2, #3, #4, #5 +2 more \u00B7 0 cards one song away \u00B7 2 "
                        "damaged cards left out")},
        {{{}, 0, 0, 0}, QStringLiteral("No cards printed for this game yet")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(live_insight_text(c.summary), c.text);
}

// complete_since gives the 1-based position in played of the song that completed the pattern, the
// count of songs played, and that song's title.
TEST(CompleteSince, NamesTheSongThatCompletedThePattern) {
    const QStringList card = numbered(QStringLiteral("T"), 25); // row 1 is T0..T4
    QStringList free_card = card;
    // Cells 1 to 4 become FREE_SPACE, so row 1 needs only T0, and the first song completes it.
    for (int i = 1; i < 5; ++i)
        free_card[i] = FREE_SPACE;
    const QStringList row = card.mid(0, 5);
    struct Case {
        const char* what;
        QStringList card;
        QStringList played;
        GameMode mode;
        std::optional<int> song; // nothing: no win from these songs
    };
    const std::vector<Case> cases{
        {"winning song first",
         free_card,
         {QStringLiteral("T0"), QStringLiteral("X"), QStringLiteral("Y")},
         GameMode::Single,
         1},
        {"winning song in the middle", card, row + QStringList{QStringLiteral("X"), QStringLiteral("T9")},
         GameMode::Single, 5},
        {"winning song last", card, QStringList{QStringLiteral("X")} + row, GameMode::Single, 6},
        {"second line for DOUBLE", card,
         row + QStringList{QStringLiteral("T5"), QStringLiteral("T10"), QStringLiteral("T15"),
                           QStringLiteral("T20"), QStringLiteral("X")},
         GameMode::Double, 9},
        {"not a winner", card, row.mid(0, 4), GameMode::Single, std::nullopt},
        {"blackout at its 25th title", card, QStringList{QStringLiteral("X")} + card, GameMode::Blackout, 26},
        {"damaged card", card.mid(0, 24), row, GameMode::Single, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto since = complete_since(c.card, c.played, c.mode);
        // A missing value must match a nullopt case exactly, and the later checks run only when
        // both have a value.
        ASSERT_EQ(since.has_value(), c.song.has_value()) << c.what;
        if (!since)
            continue;
        EXPECT_EQ(since->song, *c.song) << c.what;
        EXPECT_EQ(since->of, c.played.size()) << c.what;
        // song is 1-based, so the title is read at index song - 1.
        EXPECT_EQ(since->title, c.played[*c.song - 1]) << c.what;
    }
    EXPECT_EQ(complete_since_text({14, 23, QStringLiteral("Let It Be")}),
              QStringLiteral("Complete since song 14 of 23: \"Let It Be\""));
}

// The history lists the newest entry first, each as "#n: title". The expected order is oldest
// first, then the song now playing.
TEST(CompleteSince, PlayOrderIsTheHistoryThenTheSongNowPlaying) {
    // "B: the remix" shows that only the first ": " after the number is removed, and the title
    // keeps its own colon.
    const QStringList history{QStringLiteral("#3: C"), QStringLiteral("#2: B: the remix"),
                              QStringLiteral("#1: A")};
    EXPECT_EQ(songs_in_play_order(history, QStringLiteral("D")),
              (QStringList{QStringLiteral("A"), QStringLiteral("B: the remix"), QStringLiteral("C"),
                           QStringLiteral("D")}));
    // When the song now playing already appears in the history, it is not appended again.
    EXPECT_EQ(songs_in_play_order(history, QStringLiteral("C")).size(), 3)
        << "revealed: already in the history";
    EXPECT_EQ(songs_in_play_order({}, std::nullopt), QStringList{});
}

namespace {
// Defaults to 400 orders and FORECAST_SEED. Tests that compare runs pass the same orders and seed,
// so the permutations match.
ForecastInput forecast_input(const GameCards& cards, const QStringList& tracks, GameMode mode,
                             int orders = 400, std::uint64_t seed = FORECAST_SEED) {
    ForecastInput in;
    in.cards = intern_cards(&cards);
    in.track_titles = tracks;
    in.mode = mode;
    in.orders = orders;
    in.seed = seed;
    return in;
}
} // namespace

// Each simulated game must end at the first song after which any card passes mark_card and
// is_winner, or NO_WIN if none ever does.
TEST(Forecast, EachSimulatedGameEndsWhereVerificationFirstSaysBingo) {
    // Tracks: 31 titles, one of them on two tracks, and a track on no card.
    QStringList tracks = numbered(QStringLiteral("Song "), 31);
    const GameCards cards = awkward_cards(tracks, 12, 5);
    // The cards were built from the first 31 titles, so the duplicate "Song 7" track and the track
    // on no card add songs without adding titles.
    tracks.push_back(QStringLiteral("Song 7"));
    tracks.push_back(QStringLiteral("Not on any card"));
    for (GameMode mode : MODES) {
        const auto wins = simulate_first_wins(forecast_input(cards, tracks, mode, 150, 99));
        ASSERT_TRUE(wins);
        ASSERT_EQ(wins->size(), 150u);
        for (int o = 0; o < 150; ++o) {
            // simulated_order(seed, o, n) must give the same permutation of track indices that the
            // simulation used for order o.
            const std::vector<int> order = simulated_order(99, o, static_cast<int>(tracks.size()));
            ASSERT_EQ(std::set<int>(order.begin(), order.end()).size(), tracks.size()) << "a permutation";
            QSet<QString> played;
            int expected = NO_WIN;
            // The first song is number 1, hence k + 1, and the loop stops at the first win.
            for (int k = 0; k < static_cast<int>(order.size()) && expected == NO_WIN; ++k) {
                played.insert(tracks[order[static_cast<std::size_t>(k)]]);
                for (const auto& [number, titles] : cards) {
                    const auto marks = mark_card(titles, played);
                    if (marks && is_winner(*marks, mode))
                        expected = k + 1;
                }
            }
            ASSERT_EQ((*wins)[static_cast<std::size_t>(o)], expected) << mode_name(mode) << " order " << o;
        }
    }
}

// After 7 songs played, order[7] and order[8] failed, and the simulation draws only from to_come:
// 22 unplayed titles plus played[2] again, 23 tracks.
TEST(Forecast, EachSimulatedGameGoesOnFromTheSongsPlayedWithoutTheSongsThatFailed) {
    const QStringList titles = numbered(QStringLiteral("Song "), 31);
    const GameCards cards = awkward_cards(titles, 12, 6);
    QRandomGenerator random(8);
    QStringList order = titles;
    std::shuffle(order.begin(), order.end(), random);
    const QStringList played = order.mid(0, 7);
    // Two songs failed to start; a track whose title has played already may still come and counts.
    QStringList to_come;
    for (const QString& t : titles)
        if (!played.contains(t) && t != order[7] && t != order[8])
            to_come.push_back(t);
    to_come.push_back(played[2]);
    for (GameMode mode : MODES) {
        ForecastInput in = forecast_input(cards, to_come, mode, 150, 99);
        in.played = played;
        const auto wins = simulate_first_wins(in);
        ASSERT_TRUE(wins);
        for (int o = 0; o < 150; ++o) {
            const std::vector<int> shuffled = simulated_order(99, o, static_cast<int>(to_come.size()));
            QSet<QString> marked(played.begin(), played.end());
            int expected = NO_WIN;
            // Starting at k = 0 checks the songs already played with no new one, so a win already
            // present counts as 7 + 0 = 7.
            for (int k = 0; k <= static_cast<int>(shuffled.size()) && expected == NO_WIN; ++k) {
                if (k > 0)
                    marked.insert(to_come[shuffled[static_cast<std::size_t>(k - 1)]]);
                for (const auto& [number, card] : cards) {
                    const auto marks = mark_card(card, marked);
                    if (marks && is_winner(*marks, mode))
                        expected = static_cast<int>(played.size()) + k;
                }
            }
            ASSERT_EQ((*wins)[static_cast<std::size_t>(o)], expected) << mode_name(mode) << " order " << o;
        }
    }
}

// What has happened comes first: a pattern already won, one that no card can win any more, and how
// many cards can still win at all.
TEST(Forecast, SaysWhenCardsHaveWonAndWhenNoCardCanWin) {
    const QStringList titles = numbered(QStringLiteral("T"), 40);
    GameCards cards;
    // Cards 1 and 2 are identical, and card 3 shares only T15 to T24 with them.
    cards.set(QStringLiteral("1"), titles.mid(0, 25));  // rows 1 and 2: T0 .. T9
    cards.set(QStringLiteral("2"), titles.mid(0, 25));  // the same
    cards.set(QStringLiteral("3"), titles.mid(15, 25)); // T15 .. T39
    struct Case {
        const char* what;
        GameMode mode;
        int played; // T0 .. T(played - 1), in that order
        QStringList failed;
        QString text; // empty: checked by `starts` and `ends`
        QString starts, ends;
    };
    const std::vector<Case> cases{
        {"two cards on DOUBLE after 18 songs",
         GameMode::Double,
         18,
         {},
         QStringLiteral("DOUBLE already won by 2 cards after 18 songs"),
         {},
         {}},
        {"cards 1 and 2 on SINGLE",
         GameMode::Single,
         5,
         {},
         QStringLiteral("SINGLE already won by 2 cards after 5 songs"),
         {},
         {}},
        {"every card waits for a song that failed",
         GameMode::Blackout,
         10,
         {QStringLiteral("T20")},
         QStringLiteral("No card can win BLACKOUT with the songs left (3 cards)"),
         {},
         {}},
        {"only card 3 can still cover every cell",
         GameMode::Blackout,
         10,
         {QStringLiteral("T12")},
         {},
         QStringLiteral("First BLACKOUT expected around song "),
         QStringLiteral(" with 3 cards \u00B7 only 1 can still win")},
        {"nothing has happened yet",
         GameMode::Single,
         0,
         {},
         {},
         QStringLiteral("First SINGLE expected around song "),
         QStringLiteral(" with 3 cards")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QStringList to_come;
        // The songs to come are the titles after the played ones, minus any that failed.
        for (const QString& t : titles.mid(c.played))
            if (!c.failed.contains(t))
                to_come.push_back(t);
        ForecastInput in = forecast_input(cards, to_come, c.mode, 300);
        in.played = titles.mid(0, c.played);
        const std::optional<FirstWinForecast> f = forecast_first_win(in);
        ASSERT_TRUE(f);
        const QString text = forecast_text(*f, c.mode);
        if (!c.text.isEmpty()) {
            EXPECT_EQ(text, c.text);
            continue;
        }
        EXPECT_TRUE(text.startsWith(c.starts)) << text.toStdString();
        EXPECT_TRUE(text.endsWith(c.ends)) << text.toStdString();
        // When nothing has won yet, even the low end of the forecast must lie after the songs
        // already played.
        EXPECT_GT(f->low, c.played) << "no win before the next song";
    }
}

// With one card holding all 25 tracks, every order reaches blackout at song 25, so median, low and
// high must all equal 25.
TEST(Forecast, OneCardOfATwentyFiveTrackGame) {
    const QStringList tracks = numbered(QStringLiteral("T"), 25);
    GameCards one;
    one.set(QStringLiteral("1"), tracks);
    const auto blackout = simulate_first_wins(forecast_input(one, tracks, GameMode::Blackout, 2000));
    ASSERT_TRUE(blackout);
    EXPECT_EQ(std::set<int>(blackout->begin(), blackout->end()), std::set<int>{25});
    const FirstWinForecast f = summarise_first_wins(*blackout, 1);
    EXPECT_EQ(f.median, 25);
    EXPECT_EQ(f.low, 25);
    EXPECT_EQ(f.high, 25);
    EXPECT_EQ(forecast_text(f, GameMode::Blackout),
              QStringLiteral("First BLACKOUT expected around song 25 (25\u201325) with 1 card"));

    const auto single = simulate_first_wins(forecast_input(one, tracks, GameMode::Single, 2000));
    ASSERT_TRUE(single);
    // A single line needs 5 cells, so SINGLE cannot come before song 5, and with 25 tracks it
    // cannot come after 25.
    EXPECT_GE(*std::min_element(single->begin(), single->end()), 5);
    EXPECT_LE(*std::max_element(single->begin(), single->end()), 25);
}

TEST(Forecast, MoreCardsNeverForecastALaterFirstWin) {
    const QStringList tracks = numbered(QStringLiteral("Song "), 60);
    QRandomGenerator random(17);
    GameCards cards;
    std::vector<int> previous;
    // Cards are only ever added to the same GameCards, so each larger set contains every card of
    // the smaller ones.
    for (const int count : {1, 5, 20, 80}) {
        while (static_cast<int>(cards.size()) < count)
            cards.set(QString::number(cards.size() + 1), shuffled_card(tracks, random));
        for (GameMode mode : MODES) {
            // The default seed gives the same orders at every card count, so results can be
            // compared order by order.
            const auto wins = simulate_first_wins(forecast_input(cards, tracks, mode, 300));
            ASSERT_TRUE(wins);
            const FirstWinForecast f = summarise_first_wins(*wins, count);
            if (mode == GameMode::Single) {
                // Game by game (the same orders for every card count), not just on average.
                for (std::size_t o = 0; o < previous.size(); ++o)
                    ASSERT_LE((*wins)[o], previous[o]) << count << " cards, order " << o;
                // previous is replaced only in SINGLE, so the order-by-order check runs for that
                // mode alone.
                previous = *wins;
            }
            EXPECT_LE(f.low, f.median);
            EXPECT_LE(f.median, f.high);
        }
    }
    // The summaries go the same way.
    GameCards few;
    // The one-card game reuses card "1" from the 80, so its first win in any order can be no
    // earlier than the 80-card game's.
    few.set(QStringLiteral("1"), *cards.get(QStringLiteral("1")));
    const auto one =
        summarise_first_wins(*simulate_first_wins(forecast_input(few, tracks, GameMode::Double, 300)), 1);
    const auto many =
        summarise_first_wins(*simulate_first_wins(forecast_input(cards, tracks, GameMode::Double, 300)), 80);
    EXPECT_LE(many.median, one.median);
    EXPECT_LE(many.high, one.high);
}

TEST(Forecast, AFixedSeedGivesFixedNumbers) {
    const QStringList tracks = numbered(QStringLiteral("Song "), 75);
    QRandomGenerator random(4);
    GameCards cards;
    for (int i = 1; i <= 60; ++i)
        cards.set(QString::number(i), shuffled_card(tracks, random));
    // Runs a and b share seed 7, and c uses seed 8 with the same cards and tracks.
    const auto a = simulate_first_wins(forecast_input(cards, tracks, GameMode::Single, 1000, 7));
    const auto b = simulate_first_wins(forecast_input(cards, tracks, GameMode::Single, 1000, 7));
    const auto c = simulate_first_wins(forecast_input(cards, tracks, GameMode::Single, 1000, 8));
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(*a, *b);
    EXPECT_NE(*a, *c);
    // Pinned: the orders come from our own generator, the same on every platform and library.
    EXPECT_EQ(simulated_order(7, 3, 8), (std::vector<int>{3, 7, 0, 6, 2, 1, 5, 4}));
}

// The first five fields read as cards, orders, median, low and high: for example median 11, low 8
// and high 15 print as "11 (8–15)".
TEST(Forecast, TheLineTheHostReads) {
    struct Case {
        FirstWinForecast f;
        GameMode mode;
        QString text;
    };
    const std::vector<Case> cases{
        {{60, 10000, 11, 8, 15},
         GameMode::Single,
         QStringLiteral("First SINGLE expected around song 11 (8\u201315) with 60 cards")},
        {{60, 10000, 40, 30, NO_WIN},
         GameMode::Double,
         QStringLiteral("First DOUBLE expected around song 40 (30\u2013never) with 60 cards")},
        {{3, 10000, NO_WIN, 70, NO_WIN},
         GameMode::Blackout,
         QStringLiteral("First BLACKOUT not expected with this game's tracks (3 cards)")},
        {{0, 0, NO_WIN, NO_WIN, NO_WIN}, GameMode::Single, QString()},
        {{60, 10000, 18, 18, 18, 18, 2, 0},
         GameMode::Double,
         QStringLiteral("DOUBLE already won by 2 cards after 18 songs")},
        {{60, 10000, 0, 0, 0, 0, 1, 0}, GameMode::Single, QStringLiteral("SINGLE already won by 1 card")},
        {{30, 10000, NO_WIN, NO_WIN, NO_WIN, 12, 0, 30},
         GameMode::Blackout,
         QStringLiteral("No card can win BLACKOUT with the songs left (30 cards)")},
        {{30, 10000, 39, 36, 42, 20, 0, 29},
         GameMode::Blackout,
         QStringLiteral("First BLACKOUT expected around song 39 (36\u201342) with 30 cards \u00B7 only 1 "
                        "can still win")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(forecast_text(c.f, c.mode), c.text);
    // Nearest rank over 10 songs 1..10: the 10 % point is 1, the median 5, the 90 % point 9.
    const FirstWinForecast f = summarise_first_wins({10, 9, 8, 7, 6, 5, 4, 3, 2, 1}, 4);
    EXPECT_EQ(f.low, 1);
    EXPECT_EQ(f.median, 5);
    EXPECT_EQ(f.high, 9);
}

// Requests are made back to back on the UI thread. Only the callback for i = 2 may run, and its
// numbers must equal a direct run for BLACKOUT, which the comparison takes MODES[2] to be.
TEST(Forecast, TheWorkerDeliversOnlyTheNewestAnswer) {
    const QStringList tracks = numbered(QStringLiteral("Song "), 75);
    QRandomGenerator random(9);
    GameCards cards;
    for (int i = 1; i <= 300; ++i)
        cards.set(QString::number(i), shuffled_card(tracks, random));
    FirstWinForecaster forecaster;
    std::vector<std::pair<int, FirstWinForecast>> answers;
    // Three questions in a row: only the last is answered, the earlier two are dropped.
    for (int i = 0; i < 3; ++i) {
        const GameMode mode = MODES[i];
        forecaster.request(forecast_input(cards, tracks, mode, 3000),
                           [&answers, i](const FirstWinForecast& f) {
                               answers.push_back({i, f});
                           });
    }
    EXPECT_TRUE(forecaster.busy());
    // Waits up to 60 s for the worker to finish, then pumps events so a queued callback can reach
    // the vector.
    ASSERT_TRUE(wait_until([&] { return !forecaster.busy(); }, 60000));
    pump_events(50);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].first, 2);
    // Same cards, tracks, order count and default seed as the last request, so the direct run must
    // give the same median, low and high.
    const auto direct = simulate_first_wins(forecast_input(cards, tracks, GameMode::Blackout, 3000));
    const FirstWinForecast expected = summarise_first_wins(*direct, 300);
    EXPECT_EQ(answers[0].second.median, expected.median);
    EXPECT_EQ(answers[0].second.low, expected.low);
    EXPECT_EQ(answers[0].second.high, expected.high);
    EXPECT_EQ(answers[0].second.cards, 300);
}

TEST(Forecast, AForecastNoLongerWantedStopsAtItsNextCheck) {
    const QStringList tracks = numbered(QStringLiteral("Song "), 75);
    QRandomGenerator random(5);
    GameCards cards;
    for (int i = 1; i <= 40; ++i)
        cards.set(QString::number(i), shuffled_card(tracks, random));
    const ForecastInput input = forecast_input(cards, tracks, GameMode::Double, 3000);
    // The worker's copy of the question gives the answer the question itself gives.
    const ForecastJob job = forecast_job(input);
    // A check that always says yes lets the job run to the end, and the result must equal a run on
    // the input itself.
    const auto whole = simulate_first_wins(job, [] { return true; });
    ASSERT_TRUE(whole);
    EXPECT_EQ(*whole, *simulate_first_wins(input));
    EXPECT_EQ(job.card_count(), 40);
    // Unwanted from the third check on: no answer, and no check after that one.
    int asked = 0;
    // The check returns true twice and false on its third call; the run must then return nothing
    // and never call the check again, so asked stays 3.
    EXPECT_FALSE(simulate_first_wins(job, [&asked] { return ++asked < 3; }));
    EXPECT_EQ(asked, 3);
}

namespace {
// A forecast that takes the worker far longer than any test waits: 300 cards, 10,000,000 orders
// (about a minute and a half; 20,000 take 170 ms here).
struct LongForecast {
    // 75 tracks and 300 cards from seed 11, made once per test. input() asks for a SINGLE forecast
    // of that game, 10,000,000 orders by default.
    QStringList tracks = numbered(QStringLiteral("Song "), 75);
    GameCards cards;
    LongForecast() {
        QRandomGenerator random(11);
        for (int i = 1; i <= 300; ++i)
            cards.set(QString::number(i), shuffled_card(tracks, random));
    }
    ForecastInput input(int orders = 10000000) const {
        return forecast_input(cards, tracks, GameMode::Single, orders);
    }
};
} // namespace

// A second request while the long one runs must stop the long one: only callback 2 runs, and it
// reports the 300 orders it was asked for.
TEST(Forecast, ANewerQuestionStopsTheForecastInProgress) {
    const LongForecast game;
    FirstWinForecaster forecaster;
    std::vector<int> answered;
    forecaster.request(game.input(), [&answered](const FirstWinForecast&) { answered.push_back(1); });
    // Pumping events first lets the long job start before the newer request arrives.
    pump_events(100); // the long one is under way
    forecaster.request(game.input(300), [&answered](const FirstWinForecast& f) {
        answered.push_back(2);
        EXPECT_EQ(f.orders, 300);
    });
    // Alone, the long one would take the worker far longer than this wait.
    ASSERT_TRUE(wait_until([&] { return !forecaster.busy(); }, 30000));
    pump_events(50);
    EXPECT_EQ(answered, std::vector<int>{2});
}

TEST(Forecast, AForecasterThatGoesDoesNotWaitForItsForecast) {
    const LongForecast game;
    // The counter is shared, so the callback would still have live storage if it ran after the
    // forecaster is gone.
    auto answered = std::make_shared<int>(0);
    QElapsedTimer t;
    {
        FirstWinForecaster forecaster;
        forecaster.request(game.input(), [answered](const FirstWinForecast&) { ++*answered; });
        pump_events(100);
        EXPECT_TRUE(forecaster.busy());
        // The timer starts just before the scope ends, so it measures only the destruction of a
        // busy forecaster, which must take under one second.
        t.start();
    }
    EXPECT_LT(t.elapsed(), 1000);
    pump_events(100);
    // No callback may arrive after the forecaster is destroyed, even once more events are pumped.
    EXPECT_EQ(*answered, 0);
}

TEST(ForecastDeathTest, AskingFromAnotherThreadStopsTheProgram) {
    // The threadsafe style runs the death check in a fresh child process, which suits a test that
    // starts its own thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const LongForecast game;
    FirstWinForecaster forecaster;
    // A request from a thread other than the UI thread must end the program with exactly this
    // message.
    EXPECT_DEATH(
        std::thread([&] { forecaster.request(game.input(10), [](const FirstWinForecast&) {}); }).join(),
        "FirstWinForecaster::request runs on the UI thread only");
}
