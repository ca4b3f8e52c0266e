// The card memory file: its exact one-line text, member order, and what a damaged file leaves behind.
#include "console/qel_bingo_app.h"
#include "cards/card_memory.h"
#include "cards/card_memory_scan.h"
#include "base/json_text.h"
#include "tests/support/app_fixture.h"
#include "tests/support/fixtures.h"
#include "console/game_store.h"

#include <QDir>
#include <gtest/gtest.h>
#include <random>
#include <string>

namespace {
// Builds n strings made of the prefix followed by 0 up to n-1. For example, numbered("S", 3) gives
// S0, S1, S2. The default of 25 matches the 25 titles per card that generated_memory uses.
QStringList numbered(const QString& prefix, int n = 25) {
    QStringList out;
    for (int i = 0; i < n; ++i)
        out.push_back(prefix + QString::number(i));
    return out;
}

// Lists plain and hidden files sorted by name, so a test can find a file by the start of its name
// whatever follows.
QStringList files_in(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}
} // namespace

TEST(CardMemoryFile, ExactTextAndOrder) {
    CardDatabase db;
    // Game names and card numbers in the order printed, not sorted.
    db.get_or_insert(QStringLiteral("Zed"))
        .set(QStringLiteral("10"), {QStringLiteral("Café"), QStringLiteral("a \"q\"")});
    // The second get_or_insert of "Zed" reaches the same game, so card "9" joins "10" there; the
    // expected text holds a single "Zed" with two cards.
    db.get_or_insert(QStringLiteral("Zed"))
        .set(QStringLiteral("9"), {QStringLiteral("x/y"), QStringLiteral("\U0001F3B5")});
    // A card with no titles must still be written, as [], and a game with no cards as {}; neither
    // is dropped.
    db.get_or_insert(QStringLiteral("Alpha")).set(QStringLiteral("1"), {});
    db.get_or_insert(QStringLiteral("Empty"));
    EXPECT_EQ(
        card_memory_text(db),
        QByteArray(
            "{\"Zed\": {\"10\": [\"Caf\\u00e9\", \"a \\\"q\\\"\"], \"9\": [\"x/y\", \"\\ud83c\\udfb5\"]}, "
            "\"Alpha\": {\"1\": []}, \"Empty\": {}}"));
    EXPECT_EQ(card_memory_text(CardDatabase{}), QByteArray("{}"));
}

// The input uses the writer's own spacing and a non-sorted order, so reading it and writing it
// again must give back the very same bytes.
TEST(CardMemoryFile, ReadingKeepsFileOrderAndRoundTrips) {
    const QByteArray text = "{\"B\": {\"2\": [\"t\"], \"1\": [\"u\"]}, \"A\": {\"7\": [\"v\", \"w\"]}}";
    const LoadedCardMemory loaded = parse_card_memory(text);
    EXPECT_FALSE(loaded.damaged);
    ASSERT_EQ(loaded.cards.keys(), (std::vector<QString>{QStringLiteral("B"), QStringLiteral("A")}));
    EXPECT_EQ(loaded.cards.get(QStringLiteral("B"))->keys(),
              (std::vector<QString>{QStringLiteral("2"), QStringLiteral("1")}));
    EXPECT_EQ(card_memory_text(loaded.cards), text);
}

TEST(CardMemoryFile, DamageAndWrongShapes) {
    // One input per row: whether the reader must flag it damaged, and how many games must survive.
    struct Case {
        const char* text;
        bool damaged;
        int games;
    };
    // A game or card of the wrong shape is dropped and marks the memory damaged, while its good
    // neighbours are kept; a card with only three titles reads without damage.
    const Case cases[] = {
        {"", true, 0},
        {"{\"A\": {\"1\": [\"t\"]", true, 0},
        {"[1, 2]", true, 0},
        {"\"text\"", true, 0},
        {"{\"A\": 5, \"B\": {\"1\": [\"t\"]}}", true, 1},                  // the good game survives
        {"{\"A\": {\"1\": [\"t\", 5], \"2\": [\"u\"]}}", true, 1},         // the good card survives
        {"{\"A\": {\"1\": [\"only\", \"three\", \"titles\"]}}", false, 1}, // kept; verification reports it
        {"{}", false, 0},
    };
    for (const Case& c : cases) {
        const LoadedCardMemory loaded = parse_card_memory(QByteArray(c.text));
        EXPECT_EQ(loaded.damaged, c.damaged) << c.text;
        EXPECT_EQ(static_cast<int>(loaded.cards.size()), c.games) << c.text;
    }
    // In game A, card "1" holds a number among its titles, so that card is removed and only card
    // "2" remains.
    const LoadedCardMemory partial = parse_card_memory("{\"A\": {\"1\": [\"t\", 5], \"2\": [\"u\"]}}");
    EXPECT_EQ(partial.cards.get(QStringLiteral("A"))->keys(), std::vector<QString>{QStringLiteral("2")});
}

TEST(CardMemoryApp, StartUpLoadsTheFileInItsOrder) {
    {
        AppHarness probe; // settles the data folder so the file can be put there first
        QStringList titles = numbered(QStringLiteral("S"));
        CardDatabase db;
        db.get_or_insert(QStringLiteral("Pop")).set(QStringLiteral("5"), titles);
        db.get_or_insert(QStringLiteral("Pop")).set(QStringLiteral("3"), titles);
        write_file(probe.paths.cards_file, card_memory_text(db));
    }
    // This harness must read the file the probe wrote, so it relies on getting the same paths;
    // cards written as "5" then "3" must come back in that order, with all 25 titles.
    AppHarness h;
    ASSERT_NE(h->games().cards().get(QStringLiteral("Pop")), nullptr);
    EXPECT_EQ(h->games().cards().get(QStringLiteral("Pop"))->keys(),
              (std::vector<QString>{QStringLiteral("5"), QStringLiteral("3")}));
    EXPECT_EQ(*h->games().cards().get(QStringLiteral("Pop"))->get(QStringLiteral("3")),
              numbered(QStringLiteral("S")));
}

TEST(CardMemoryApp, ADamagedFileIsKeptAsideAndNeverOverwritten) {
    // The paths come from a harness that is destroyed before the damaged text is written, so the
    // damaged file is already in place when the harness under test starts.
    QString folder, cards_file;
    {
        AppHarness probe;
        folder = probe.paths.data_folder;
        cards_file = probe.paths.cards_file;
    }
    // The text is cut off inside a card's list, so it is not valid JSON.
    const QByteArray damaged = "{\"Pop\": {\"1\": [\"a\", \"b\"";
    write_file(cards_file, damaged);
    AppHarness h;
    // A damaged file loads as an empty memory, and no dialog is raised at start-up.
    EXPECT_TRUE(h->games().cards().empty());
    // Nothing shown to the host at start.
    EXPECT_TRUE(h.dialogs->shown.empty());
    h->games().cards().get_or_insert(QStringLiteral("New"))
        .set(QStringLiteral("1"), numbered(QStringLiteral("N")));
    // Saving must not replace the unreadable file. Its bytes must turn up unchanged in a file
    // whose name starts with the cards file name plus ".unreadable-", while the cards file holds
    // only the new memory.
    ASSERT_TRUE(h->games().save_cards_memory().ok);
    QByteArray kept;
    // Any file with the prefix is accepted; the rest of the name is not checked, and if several
    // files match, the last one in name order is read.
    for (const QString& name : files_in(folder))
        if (name.startsWith(QStringLiteral("qel_active_cards.json.unreadable-")))
            kept = read_file(QDir(folder).filePath(name));
    EXPECT_EQ(kept, damaged);
    EXPECT_TRUE(read_file(cards_file).startsWith("{\"New\": {\"1\": [\"N0\""));
}

// Start-up with no cards file gives an empty memory, and nothing creates the file until something
// is saved.
TEST(CardMemoryApp, AMissingFileGivesAnEmptyMemoryAndNoMessage) {
    AppHarness h;
    EXPECT_TRUE(h->games().cards().empty());
    EXPECT_TRUE(h.dialogs->shown.empty());
    EXPECT_FALSE(QFile::exists(h.paths.cards_file));
}

// The quick reader is tried first and the full reader takes whatever it refuses, so both must give the
// very same memory, flag and reason for every text the quick reader takes.
namespace {
// Runs the full reader and the default reader on the same bytes. It compares their written text,
// which gives a readable difference on failure, and also the memories themselves, the damaged flag
// and the problem text.
void expect_same_outcome(const QByteArray& text, const std::string& label) {
    const LoadedCardMemory full = parse_card_memory_fully(text);
    const LoadedCardMemory got = parse_card_memory(text);
    EXPECT_EQ(card_memory_text(got.cards), card_memory_text(full.cards)) << label;
    EXPECT_TRUE(got.cards == full.cards) << label;
    EXPECT_EQ(got.damaged, full.damaged) << label;
    EXPECT_EQ(got.problem, full.problem) << label;
}

// A card memory with the titles a host's folder gives: accents, quotes, slashes, emoji, a leading
// U+FEFF, control characters, empty text.
CardDatabase generated_memory(int games, int cards_per_game, unsigned seed) {
    // The first eight titles are the awkward ones: an empty string, a lone NUL followed by "nul",
    // a tab and a newline, a leading U+FEFF, quotes and backslashes. Generated "Song i by Band
    // i%17" titles then fill the list up to 300.
    QStringList playlist;
    const QString odd[] = {QStringLiteral("Caf\u00e9 del Mar"),   QStringLiteral("\"Heroes\" \\ live"),
                           QStringLiteral("AC/DC \U0001F3B8"),    QStringLiteral("\uFEFFMarked"),
                           QStringLiteral("tab\there\nnew line"), QString(),
                           QStringLiteral("\u65e5\u672c\u8a9e"),  QString(QChar(0)) + QStringLiteral("nul")};
    for (const QString& t : odd)
        playlist << t;
    for (int i = 0; playlist.size() < 300; ++i)
        playlist << QStringLiteral("Song %1 by Band %2").arg(i).arg(i % 17);
    // A fixed seed makes the memory the same on every run. Titles are drawn with replacement, so
    // they repeat both within a card and across cards.
    std::mt19937 random(seed);
    CardDatabase db;
    for (int g = 0; g < games; ++g) {
        // Game names carry é so that the names themselves need escaping; cards are numbered from 1
        // up to cards_per_game.
        GameCards& cards = db.get_or_insert(QStringLiteral("Game %1 \u00e9").arg(g));
        for (int c = 1; c <= cards_per_game; ++c) {
            QStringList titles;
            for (int k = 0; k < 25; ++k)
                titles << playlist[static_cast<qsizetype>(random() % static_cast<unsigned>(playlist.size()))];
            cards.set(QString::number(c), titles);
        }
    }
    return db;
}
} // namespace

TEST(CardMemoryQuickReader, AgreesWithTheFullReaderOnEveryShape) {
    struct Case {
        const char* name;
        std::string text;
        bool quick; // the quick reader takes it (else it leaves it to the full reader)
    };
    using namespace std::string_literals;
    // The "repeated" cases expect a key that appears twice to keep the place of its first
    // appearance but take the value of its last.
    const Case cases[] = {
        // What this program writes, and other valid JSON of the same shape.
        {"empty memory", "{}", true},
        {"blanks everywhere", " \t\r\n{ \"A\" :\t{\r\n\"1\" : [ \"x\" , \"y\" ] , \"2\":[]} ,\"B\":{} }\n ",
         true},
        {"short escapes", R"({"A\"\\": {"1": ["a\"b", "c\\d", "\/", "\b\f\n\r\t"]}})", true},
        {"u escapes", R"({"G\u00e9": {"\u0031": ["\u00E9", "\ud83c\udfb5", "\u0000nul", "\u20ac"]}})", true},
        {"raw UTF-8", "{\"Caf\xC3\xA9\": {\"1\": [\"\xE2\x82\xAC\", \"\xF0\x9F\x8E\xB5\", \"\x7F\"]}}", true},
        {"leading U+FEFF kept in text", "{\"\xEF\xBB\xBFG\": {\"1\": [\"\\ufeffT\", \"\xEF\xBB\xBFT\"]}}",
         true},
        {"same text, other spelling", R"({"A": {"1": ["é", "\u00e9", "é"]}})", true},
        {"empty texts", R"({"": {"": ["", ""]}})", true},
        {"repeated game: first place, last value",
         R"({"A": {"1": ["x"]}, "B": {"1": ["b"]}, "A": {"2": ["y"]}})", true},
        {"repeated card: first place, last value", R"({"A": {"1": ["x"], "2": ["y"], "1": ["z"]}})", true},
        {"long titles past sixteen bytes",
         R"({"A": {"1": ["0123456789abcdef0123456789abcdef\"0123456789abcdef\u00e9x", "0123456789abcdefg"]}})",
         true},
        // Escapes and bytes a strict reader refuses.
        {"lone high surrogate", R"({"A": {"1": ["\ud83c"]}})", false},
        {"lone low surrogate", R"({"A": {"1": ["\udfb5"]}})", false},
        {"high surrogate before a letter", R"({"A": {"1": ["\ud83c\u0041"]}})", false},
        {"unknown escape", R"({"A": {"1": ["\x41"]}})", false},
        {"short u escape", R"({"A": {"1": ["\u12"]}})", false},
        {"escape at the end", "{\"A\": {\"1\": [\"\\", false},
        {"raw control character", "{\"A\": {\"1\": [\"a\x01z\"]}}", false},
        {"raw tab in a name", "{\"A\tB\": {}}", false},
        {"broken UTF-8", "{\"A\": {\"1\": [\"\xC3(\"]}}", false},
        {"overlong UTF-8", "{\"A\": {\"1\": [\"\xC0\xAF\"]}}", false},
        {"UTF-8 surrogate", "{\"A\": {\"1\": [\"\xED\xA0\x80\"]}}", false},
        {"beyond U+10FFFF", "{\"A\": {\"1\": [\"\xF4\x90\x80\x80\"]}}", false},
        {"cut UTF-8 sequence", "{\"A\": {\"1\": [\"\xE2\x82\"]}}", false},
        {"invalid UTF-8 in a card number", "{\"A\": {\"\xFF\": []}}", false},
        // Shapes the full reader skips or refuses.
        {"game not an object", R"({"A": 5, "B": {"1": ["t"]}})", false},
        {"game a list", R"({"A": [], "B": {}})", false},
        {"card not a list", R"({"A": {"1": {"x": 1}, "2": ["u"]}})", false},
        {"card a text", R"({"A": {"1": "t"}})", false},
        {"title not text", R"({"A": {"1": ["t", 5], "2": ["u"]}})", false},
        {"title null", R"({"A": {"1": [null]}})", false},
        {"nested list", R"({"A": {"1": [["x"]]}})", false},
        {"repeated game, second of the wrong shape", R"({"A": {"1": ["x"]}, "A": 7})", false},
        {"top level a list", "[1, 2]", false},
        {"top level a text", "\"text\"", false},
        {"nothing", "", false},
        {"blanks only", "  \n", false},
        // Not JSON.
        {"byte-order mark", "\xEF\xBB\xBF{\"A\": {\"1\": [\"t\"]}}", false},
        {"trailing comma", R"({"A": {},})", false},
        {"trailing comma in a card", R"({"A": {"1": ["x",]}})", false},
        {"missing colon", R"({"A" {}})", false},
        {"missing comma", R"({"A": {"1": ["x" "y"]}})", false},
        {"text after the end", "{} x", false},
        {"two objects", "{}{}", false},
        {"nul after the end", "{}\0"s, false},
        {"cut short", R"({"A": {"1": ["a", "b")", false},
        {"cut inside a text", R"({"A": {"1": ["a)", false},
        {"form feed is not a blank", "{\f}", false},
        {"single quotes", "{'A': {}}", false},
        {"unquoted name", "{A: {}}", false},
    };
    for (const Case& c : cases) {
        // The text is built with an explicit size so that the NUL in "nul after the end" is kept;
        // read as a plain C string, it would end at that NUL.
        const QByteArray text(c.text.data(), static_cast<qsizetype>(c.text.size()));
        // Whichever way the quick reader decides, parse_card_memory must still agree with the full
        // reader.
        EXPECT_EQ(scan_card_memory(text).has_value(), c.quick) << c.name;
        expect_same_outcome(text, c.name);
    }
    // The quick reader's own results, not only agreement: the U+FEFF stays, \u0000 is a character.
    const LoadedCardMemory marked =
        parse_card_memory("{\"\xEF\xBB\xBFG\": {\"1\": [\"\\ufeffT\", \"a\\u0000b\"]}}");
    // The raw EF BB BF bytes inside a name are kept as a U+FEFF character, not stripped.
    ASSERT_EQ(marked.cards.keys(), std::vector<QString>{QStringLiteral("\uFEFFG")});
    EXPECT_EQ(*marked.cards.begin()->second.get(QStringLiteral("1")),
              (QStringList{QStringLiteral("\uFEFFT"), QStringLiteral("a") + QChar(0) + QStringLiteral("b")}));
}

TEST(CardMemoryQuickReader, AgreesOnEveryDamagedCopyOfAWrittenFile) {
    // A small memory of 2 games with 3 cards each keeps the number of truncations low; the check
    // that follows confirms the quick reader accepts the undamaged text.
    const QByteArray text = card_memory_text(generated_memory(2, 3, 7));
    ASSERT_TRUE(scan_card_memory(text).has_value());
    // Cut at every length, and each byte replaced by each character that matters to a reader.
    for (qsizetype n = 0; n < text.size(); ++n)
        expect_same_outcome(text.left(n), "cut at " + std::to_string(n));
    const char replacements[] = {'"', '\\', '{', '}',  '[',    ']',    ',',   ':',
                                 ' ', 'u',  '0', '\0', '\x01', '\xC3', '\xFF'};
    std::mt19937 random(11);
    for (int round = 0; round < 3000; ++round) {
        QByteArray damaged = text;
        // Both the position and the replacement byte come from one generator seeded with 11, so a
        // failing round can be repeated from the label.
        const auto at = static_cast<qsizetype>(random() % static_cast<unsigned>(text.size()));
        damaged[at] = replacements[random() % sizeof replacements];
        expect_same_outcome(damaged, "byte " + std::to_string(at) + " of round " + std::to_string(round));
    }
}

TEST(CardMemoryQuickReader, ABigFileReadsAsTheFullReaderReadsIt) {
    // Three games of 4000 cards, each with 25 titles, check that the two readers still agree on a
    // large text, and then that reading goes the same way through a real file.
    const CardDatabase db = generated_memory(3, 4000, 3);
    const QByteArray text = card_memory_text(db);
    ASSERT_TRUE(scan_card_memory(text).has_value());
    expect_same_outcome(text, "big file");
    const QString path = home_path() + QStringLiteral("/qel_active_cards.json");
    write_file(path, text);
    const LoadedCardMemory loaded = read_card_memory_file(path);
    EXPECT_FALSE(loaded.damaged);
    EXPECT_TRUE(loaded.cards == db);
    // An empty file is not a card memory: damaged, as before.
    write_file(path, QByteArray());
    EXPECT_TRUE(read_card_memory_file(path).damaged);
}

namespace {
// The writer as it was before titles were encoded once each: every string through the stored-form
// writer, appended one by one.
QByteArray plain_card_memory_text(const CardDatabase& cards) {
    // A reference writer that encodes every game name, card number and title separately with
    // append_stored_string, using the same separators and order as card_memory_text.
    QByteArray out = "{";
    bool first_game = true;
    for (const auto& [game, game_cards] : cards) {
        out += first_game ? "" : ", ";
        first_game = false;
        append_stored_string(out, game);
        out += ": {";
        bool first_card = true;
        for (const auto& [number, titles] : game_cards) {
            out += first_card ? "" : ", ";
            first_card = false;
            append_stored_string(out, number);
            out += ": [";
            for (qsizetype i = 0; i < titles.size(); ++i) {
                out += i == 0 ? "" : ", ";
                append_stored_string(out, titles[i]);
            }
            out += ']';
        }
        out += '}';
    }
    out += '}';
    return out;
}
} // namespace

TEST(CardMemoryFile, WritesEachTitleAsTheStoredFormDoes) {
    // Shared titles (as loading and printing make them), the same titles as separate copies, and texts
    // that share where their characters live but not their length.
    CardDatabase shared = generated_memory(2, 300, 5);
    // Each title is rebuilt from its characters into a QString of its own, so "copies" holds equal
    // text without the storage that "shared" has in common.
    CardDatabase copies;
    for (const auto& [game, cards] : shared)
        for (const auto& [number, titles] : cards) {
            QStringList own;
            for (const QString& t : titles)
                own << QString(t.constData(), t.size());
            copies.get_or_insert(game).set(number, own);
        }
    // The array holds a lone high surrogate at 0xD800. fromRawData views the same array at lengths
    // 1, 3 and 6, and the two length-3 texts point at the same characters.
    static const QChar letters[] = {u'a', u'\u00e9', u'"', u'\\', QChar(0xD800), u'z'};
    CardDatabase raw;
    raw.get_or_insert(QStringLiteral("\U0001F3B5 \"q\" \\ \u00e9\t"))
        .set(QStringLiteral("0\u00e9\n"), {QString::fromRawData(letters, 1), QString::fromRawData(letters, 3),
                                           QString::fromRawData(letters, 6), QString::fromRawData(letters, 3),
                                           QString(), QStringLiteral("")});
    // This adds a game named by a lone low surrogate, with no cards.
    raw.get_or_insert(QString(QChar(0xDC00)));
    // Each of the three databases must write exactly the bytes of the reference writer.
    for (const CardDatabase* db : {&shared, &copies, &raw})
        EXPECT_EQ(card_memory_text(*db), plain_card_memory_text(*db));
    // Sharing storage must not change the output: the shared titles and their copies write the
    // same text.
    EXPECT_EQ(card_memory_text(shared), card_memory_text(copies));
}
