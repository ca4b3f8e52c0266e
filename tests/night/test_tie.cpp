// Ties found from the songs, the rule's texts and the draw among tied cards.
#include "night/tie.h"

#include <gtest/gtest.h>
#include <random>

// Each ConfirmedWin is a card and the song it completed on, newest last; the tie is the set of
// distinct cards sharing the newest win's song, when there are two or more, sorted as numbers (9,
// 12, 100), and song 0 never ties.
TEST(TiedCards, SameSongOfCompletionIsATie) {
    struct Case {
        const char* name;
        std::vector<ConfirmedWin> round;
        QStringList tied;
    };
    const std::vector<Case> cases{
        {"nothing confirmed", {}, {}},
        {"one card", {{"12", 9}}, {}},
        {"two on different songs", {{"12", 9}, {"3", 10}}, {}},
        {"two on the same song", {{"12", 9}, {"3", 9}}, {"3", "12"}},
        {"the newest is not in the tie of others", {{"12", 9}, {"3", 9}, {"40", 11}}, {}},
        {"three on one song, in card order", {{"100", 7}, {"12", 7}, {"5", 6}, {"9", 7}}, {"9", "12", "100"}},
        {"the same card twice is one card", {{"12", 9}, {"12", 9}}, {}},
        {"unknown song never ties", {{"12", 0}, {"3", 0}}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tied_cards(c.round), c.tied) << c.name;
}

// Texts must match exactly, case included: "Draw One" is not read as a rule.
TEST(TieRule, TextsAreTheSettingsOwn) {
    EXPECT_EQ(tie_rule_text(TieRule::EveryTiedCardWins), QStringLiteral("every tied card wins"));
    EXPECT_EQ(tie_rule_text(TieRule::DrawOne), QStringLiteral("draw one"));
    EXPECT_EQ(tie_rule_from_text(QStringLiteral("draw one")), TieRule::DrawOne);
    EXPECT_EQ(tie_rule_from_text(QStringLiteral("Draw One")), std::nullopt);
}

TEST(TieDraw, EachOfThreeCardsComesUpAboutAThird) {
    // Seed 42 makes the 3000 draws the same on every run, so the bounds of 900 to 1100 around the
    // expected 1000 cannot fail by chance.
    std::mt19937 seeded(42);
    const RandomSource source = [&seeded] { return std::uint32_t(seeded()); };
    std::array<int, 3> counts{};
    for (int i = 0; i < 3000; ++i) {
        const int drawn = draw_index(3, source);
        ASSERT_GE(drawn, 0);
        ASSERT_LT(drawn, 3);
        ++counts[std::size_t(drawn)];
    }
    for (int c : counts) {
        EXPECT_GT(c, 900);
        EXPECT_LT(c, 1100);
    }
}

TEST(TieDraw, NumbersPastTheLastWholeMultipleAreDrawnAgain) {
    // 2^32 mod 3 == 1: the top number would favour card 0 if it were used.
    std::vector<std::uint32_t> given{0xFFFFFFFFu, 0xFFFFFFFFu, 5u};
    std::size_t next = 0;
    int calls = 0;
    const RandomSource source = [&] {
        ++calls;
        return given[next++];
    };
    // 0xFFFFFFFF is 4294967295, which is 3 times 1431655765, the first number past the last whole
    // multiple below 2^32, so both are drawn again; 5 mod 3 gives index 2 on the third call.
    EXPECT_EQ(draw_index(3, source), 2);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(draw_index(1, source), 0); // one card: nothing drawn
}

TEST(TieDraw, TheSystemSourceDrawsEveryCard) {
    // The real source is given 400 draws over four cards; each card must come up at least once.
    const RandomSource source = system_random_source();
    std::array<int, 4> counts{};
    for (int i = 0; i < 400; ++i)
        ++counts[std::size_t(draw_index(4, source))];
    for (int c : counts)
        EXPECT_GT(c, 0); // 400 draws miss a card with a chance below 1e-49
}

TEST(TieDraw, TheSequenceStopsOnTheCardDrawn) {
    const QStringList cards{"3", "12", "40"};
    for (int chosen = 0; chosen < 3; ++chosen) {
        // The sequence shows the cards in turn, each at least three times, and ends on the chosen
        // card.
        const QStringList shown = draw_sequence(cards, chosen);
        ASSERT_FALSE(shown.isEmpty());
        EXPECT_EQ(shown.back(), cards[chosen]);
        for (const QString& card : cards)
            EXPECT_GE(shown.count(card), 3);
    }
    // An index past the last card gives no sequence.
    EXPECT_TRUE(draw_sequence(cards, 3).isEmpty());
}
