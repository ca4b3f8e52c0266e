// The plain rules behind playback: queue positions, history entries, counter and countdown texts.
#include "audio/clock_worker.h"
#include "game/queue_rules.h"
#include <gtest/gtest.h>
#include <set>

// take_next_position pops positions from the front of the queue and discards any outside [0, size)
// until it finds a valid one. For example, with {3, 1} and a size of 3, the 3 is dropped, 1 is
// returned and the queue ends empty. With {5, 4}, both positions are dropped and nothing is
// returned.
TEST(QueueRules, TakesOnlyPositionsThatNameATrack) {
    struct Case {
        std::deque<int> queue;
        int size;
        std::optional<int> taken;
        std::deque<int> left;
    };
    const std::vector<Case> cases = {
        {{2, 0, 1}, 3, 2, {0, 1}},
        {{}, 3, std::nullopt, {}},
        {{3, 1}, 3, 1, {}},         // 3 is past the end of a playlist of 3: dropped, never read
        {{-1, 7, 0}, 3, 0, {}},     // negative and far-out positions too
        {{5, 4}, 3, std::nullopt, {}},
        {{0}, 0, std::nullopt, {}}, // the playlist was emptied under the queue
    };
    for (const auto& c : cases) {
        auto q = c.queue;
        EXPECT_EQ(take_next_position(q, c.size), c.taken);
        EXPECT_EQ(q, c.left);
    }
}

TEST(QueueRules, ShuffleHoldsEveryPositionOnceAndVaries) {
    const auto q = shuffled_positions(30);
    // A set of size 30, together with a minimum of 0 and a maximum of 29, proves the shuffle is
    // exactly a permutation of 0 to 29.
    EXPECT_EQ(std::set<int>(q.begin(), q.end()).size(), 30u);
    EXPECT_EQ(*std::min_element(q.begin(), q.end()), 0);
    EXPECT_EQ(*std::max_element(q.begin(), q.end()), 29);
    bool differs = false;
    // Up to five more shuffles are compared with the first; the chance that all five match it is
    // negligible.
    for (int i = 0; i < 5 && !differs; ++i)
        differs = shuffled_positions(30) != q;
    EXPECT_TRUE(differs);
    EXPECT_TRUE(shuffled_positions(0).empty());
}

TEST(QueueRules, SongIdsStayInRangeAndReachBothEnds) {
    int lo = 10000, hi = 0;
    // With 9000 possible ids, each end is missed in 200000 draws with a probability of about
    // e^-22, so both bounds must turn up.
    for (int i = 0; i < 200000; ++i) {
        const int id = draw_song_id();
        ASSERT_GE(id, 1000);
        ASSERT_LE(id, 9999);
        lo = std::min(lo, id);
        hi = std::max(hi, id);
    }
    EXPECT_EQ(lo, 1000);
    EXPECT_EQ(hi, 9999);
}

TEST(QueueRules, HistoryEntriesAndTheirTitles) {
    EXPECT_EQ(history_entry_text(4, QStringLiteral("Aqua")), QStringLiteral("#4: Aqua"));
    // A title holding "%1" or ": " is kept as it is.
    EXPECT_EQ(history_entry_text(1, QStringLiteral("50%1 off: live")), QStringLiteral("#1: 50%1 off: live"));
    const QStringList history = {QStringLiteral("#3: Re: Union"), QStringLiteral("no separator"),
                                 QStringLiteral("#1: ")};
    // The title is whatever follows the first ": ". An entry without that separator is dropped,
    // while "#1: " yields an empty title that is kept.
    EXPECT_EQ(history_titles(history), (QStringList{QStringLiteral("Re: Union"), QString()}));
}

TEST(QueueRules, CounterAndCountdownTexts) {
    EXPECT_EQ(song_counter_text(1, 30), QStringLiteral("Song: 1 / 30"));
    // The countdown shows one decimal: 7.349 gives 7.3, 0.04 gives 0.0, and negative values show
    // 0.0. The idle text, by contrast, uses "00.0".
    const std::vector<std::pair<double, QString>> countdowns = {
        {42.0, QStringLiteral("TIMER: 42.0")}, {7.3, QStringLiteral("TIMER: 7.3")},
        {7.349, QStringLiteral("TIMER: 7.3")}, {0.04, QStringLiteral("TIMER: 0.0")},
        {0.0, QStringLiteral("TIMER: 0.0")},   {-0.5, QStringLiteral("TIMER: 0.0")},
    };
    for (const auto& [seconds, text] : countdowns)
        EXPECT_EQ(countdown_text(seconds), text) << seconds;
    EXPECT_EQ(countdown_idle_text(), QStringLiteral("TIMER: 00.0"));
}
