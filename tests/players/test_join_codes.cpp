// The cards' secret codes: their alphabet, their randomness, their comparison and their printed form.
#include "players/join_codes.h"

#include <gtest/gtest.h>
#include <random>
#include <set>

TEST(JoinCodes, AlphabetHoldsNothingAPersonCouldMisread) {
    for (const char c : std::string_view("0O1IL"))
        EXPECT_EQ(JOIN_CODE_ALPHABET.find(c), std::string_view::npos) << c;
    EXPECT_EQ(std::set<char>(JOIN_CODE_ALPHABET.begin(), JOIN_CODE_ALPHABET.end()).size(),
              JOIN_CODE_ALPHABET.size());
    // At least 40 bits: the number of codes is at least 2^40.
    double codes = 1;
    // The count is kept in a double so the product cannot overflow; with 31 symbols and 10 places
    // it is about 8.2e14, above 2^40 (about 1.1e12).
    for (int i = 0; i < JOIN_CODE_LENGTH; ++i)
        codes *= double(JOIN_CODE_ALPHABET.size());
    EXPECT_GE(codes, std::pow(2.0, 40));
}

// 5000 codes from the system source must each be valid and, by the set's size, all distinct.
TEST(JoinCodes, MadeCodesAreWellFormedAndDoNotRepeat) {
    const CodeRandom random = system_code_random();
    std::set<std::string> seen;
    for (int i = 0; i < 5000; ++i) {
        const std::string code = make_join_code(random);
        ASSERT_TRUE(is_join_code(code)) << code;
        seen.insert(code);
    }
    EXPECT_EQ(seen.size(), 5000u);
}

TEST(JoinCodes, EverySymbolIsEquallyLikely) {
    // The values past the last whole multiple of the alphabet's size are drawn again: a source that
    // gives only such values first, then 0..30, makes the whole alphabet in order.
    const std::uint32_t symbols = std::uint32_t(JOIN_CODE_ALPHABET.size());
    // Value i*symbols + i leaves remainder i, so symbol i; e.g. with 31 symbols, i = 3 gives 96,
    // and 96 mod 31 = 3.
    std::vector<std::uint32_t> values{UINT32_MAX, UINT32_MAX - 1};
    for (std::uint32_t i = 0; i < std::uint32_t(JOIN_CODE_LENGTH); ++i)
        values.push_back(i * symbols + i); // same symbol as i
    std::size_t next = 0;
    // The lambda hands out values in order; if either top value were used instead of drawn again,
    // the code would not equal the first JOIN_CODE_LENGTH symbols.
    const std::string code = make_join_code([&] { return values[next++]; });
    EXPECT_EQ(code, std::string(JOIN_CODE_ALPHABET.substr(0, JOIN_CODE_LENGTH)));

    // A fixed seed makes the counts the same on every run; 3100 codes of 10 symbols give 31000
    // draws.
    std::mt19937 seeded(7);
    std::map<char, int> counts;
    for (int i = 0; i < 3100; ++i)
        for (const char c : make_join_code([&] { return std::uint32_t(seeded()); }))
            ++counts[c];
    // Every symbol must turn up at least once.
    ASSERT_EQ(counts.size(), JOIN_CODE_ALPHABET.size());
    for (const auto& [symbol, count] : counts) {
        EXPECT_GT(count, 800) << symbol; // 1000 expected for each
        EXPECT_LT(count, 1200) << symbol;
    }
}

TEST(JoinCodes, TextsThatAreCodesAndTextsThatAreNot) {
    struct Case {
        const char* text;
        bool code;
    };
    for (const Case& c : std::vector<Case>{{"ABCDEFGHJK", true},
                                           {"23456789AB", true},
                                           {"ABCDEFGHJ", false},
                                           {"ABCDEFGHJKM", false},
                                           {"ABCDEFGHJ0", false},
                                           {"ABCDEFGHJO", false},
                                           {"ABCDEFGHJI", false},
                                           {"abcdefghjk", false},
                                           {"12", false},
                                           {"", false}})
        EXPECT_EQ(is_join_code(c.text), c.code) << c.text;
}

TEST(JoinCodes, TypedCodesAreNormalisedAndComparedWhole) {
    // Typing is forgiving: lower case is raised, and hyphens and spaces are dropped.
    EXPECT_EQ(normalise_join_code("abcde-fghjk"), "ABCDEFGHJK");
    EXPECT_EQ(normalise_join_code(" ABCDE FGHJK "), "ABCDEFGHJK");
    // A 1000-character input comes back capped at 65 characters.
    EXPECT_EQ(normalise_join_code(std::string(1000, 'a')).size(), 65u);
    // The printed form splits the code into two groups of five with a hyphen.
    EXPECT_EQ(printed_join_code("ABCDEFGHJK"), "ABCDE-FGHJK");

    struct Case {
        const char *a, *b;
        bool same;
    };
    // The whole code is compared: a different first or last symbol, or a different length either
    // way, is not the same, while two empty texts are.
    for (const Case& c : std::vector<Case>{{"ABCDEFGHJK", "ABCDEFGHJK", true},
                                           {"ABCDEFGHJK", "ABCDEFGHJM", false},
                                           {"ABCDEFGHJK", "BBCDEFGHJK", false},
                                           {"ABCDEFGHJK", "ABCDEFGHJ", false},
                                           {"ABCDEFGHJ", "ABCDEFGHJK", false},
                                           {"", "", true},
                                           {"", "A", false}})
        EXPECT_EQ(same_join_code(c.a, c.b), c.same) << c.a << " / " << c.b;
}
