// The card memory file: its exact one-line text, member order, and what a damaged file leaves behind.
#include "app/qel_bingo_app.h"
#include "cards/card_memory.h"
#include "tests/support/app_fixture.h"
#include "tests/support/fixtures.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {
QStringList numbered(const QString& prefix, int n = 25) {
    QStringList out;
    for (int i = 0; i < n; ++i)
        out.push_back(prefix + QString::number(i));
    return out;
}

QStringList files_in(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}
} // namespace

TEST(CardMemoryFile, ExactTextAndOrder) {
    CardDatabase db;
    // Game names and card numbers in the order printed, not sorted.
    db.get_or_insert(QStringLiteral("Zed"))
        .set(QStringLiteral("10"), {QStringLiteral("Café"), QStringLiteral("a \"q\"")});
    db.get_or_insert(QStringLiteral("Zed"))
        .set(QStringLiteral("9"), {QStringLiteral("x/y"), QStringLiteral("\U0001F3B5")});
    db.get_or_insert(QStringLiteral("Alpha")).set(QStringLiteral("1"), {});
    db.get_or_insert(QStringLiteral("Empty"));
    EXPECT_EQ(
        card_memory_text(db),
        QByteArray(
            "{\"Zed\": {\"10\": [\"Caf\\u00e9\", \"a \\\"q\\\"\"], \"9\": [\"x/y\", \"\\ud83c\\udfb5\"]}, "
            "\"Alpha\": {\"1\": []}, \"Empty\": {}}"));
    // An empty database still writes a valid object, not an empty file.
    EXPECT_EQ(card_memory_text(CardDatabase{}), QByteArray("{}"));
}

TEST(CardMemoryFile, ReadingKeepsFileOrderAndRoundTrips) {
    // Games run B, A and B's cards run 2, 1, both against sorted order, so a sorted container
    // would fail these checks and the byte-for-byte round trip.
    const QByteArray text = "{\"B\": {\"2\": [\"t\"], \"1\": [\"u\"]}, \"A\": {\"7\": [\"v\", \"w\"]}}";
    const LoadedCardMemory loaded = parse_card_memory(text);
    EXPECT_FALSE(loaded.damaged);
    ASSERT_EQ(loaded.cards.keys(), (std::vector<QString>{QStringLiteral("B"), QStringLiteral("A")}));
    EXPECT_EQ(loaded.cards.get(QStringLiteral("B"))->keys(),
              (std::vector<QString>{QStringLiteral("2"), QStringLiteral("1")}));
    EXPECT_EQ(card_memory_text(loaded.cards), text);
}

TEST(CardMemoryFile, DamageAndWrongShapes) {
    struct Case {
        const char* text;
        bool damaged;
        int games;
    };
    // Text that is not an object, or that breaks off, loses everything. A member of the wrong
    // shape is dropped, sets damaged and leaves its neighbours in place. A card with three titles
    // is not damaged: the parser does not check the title count.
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
    // Card "1" holds a number among its titles, so only card "2" remains.
    const LoadedCardMemory partial = parse_card_memory("{\"A\": {\"1\": [\"t\", 5], \"2\": [\"u\"]}}");
    EXPECT_EQ(partial.cards.get(QStringLiteral("A"))->keys(), std::vector<QString>{QStringLiteral("2")});
}

TEST(CardMemoryApp, StartUpLoadsTheFileInItsOrder) {
    {
        // The file is written while probe exists and before h is built, so h's start-up is the
        // first to read it.
        AppHarness probe; // settles the data folder so the file can be put there first
        QStringList titles = numbered(QStringLiteral("S"));
        CardDatabase db;
        db.get_or_insert(QStringLiteral("Pop")).set(QStringLiteral("5"), titles);
        db.get_or_insert(QStringLiteral("Pop")).set(QStringLiteral("3"), titles);
        write_file(probe.paths.CARDS_FILE, card_memory_text(db));
    }
    AppHarness h;
    ASSERT_NE(h->card_database.get(QStringLiteral("Pop")), nullptr);
    // Cards "5" then "3" come back in file order, not sorted.
    EXPECT_EQ(h->card_database.get(QStringLiteral("Pop"))->keys(),
              (std::vector<QString>{QStringLiteral("5"), QStringLiteral("3")}));
    EXPECT_EQ(*h->card_database.get(QStringLiteral("Pop"))->get(QStringLiteral("3")),
              numbered(QStringLiteral("S")));
}

TEST(CardMemoryApp, ADamagedFileIsKeptAsideAndNeverOverwritten) {
    QString folder, cards_file;
    {
        AppHarness probe;
        folder = probe.paths.DATA_FOLDER;
        cards_file = probe.paths.CARDS_FILE;
    }
    // The object breaks off mid-array, so nothing can be read and the memory starts empty.
    const QByteArray damaged = "{\"Pop\": {\"1\": [\"a\", \"b\"";
    write_file(cards_file, damaged);
    AppHarness h;
    EXPECT_TRUE(h->card_database.empty());
    // Nothing shown to the host at start.
    EXPECT_TRUE(h.dialogs->shown.empty());
    h->card_database.get_or_insert(QStringLiteral("New"))
        .set(QStringLiteral("1"), numbered(QStringLiteral("N")));
    // Saving must not overwrite the unreadable file. It is found below under a name starting
    // "qel_active_cards.json.unreadable-", with its bytes unchanged, while the new memory takes
    // the usual name.
    ASSERT_TRUE(h->save_cards_memory().ok);
    QByteArray kept;
    // If several kept copies match, the last one in name order is compared.
    for (const QString& name : files_in(folder))
        if (name.startsWith(QStringLiteral("qel_active_cards.json.unreadable-")))
            kept = read_file(QDir(folder).filePath(name));
    EXPECT_EQ(kept, damaged);
    EXPECT_TRUE(read_file(cards_file).startsWith("{\"New\": {\"1\": [\"N0\""));
}

TEST(CardMemoryApp, AMissingFileGivesAnEmptyMemoryAndNoMessage) {
    AppHarness h;
    EXPECT_TRUE(h->card_database.empty());
    EXPECT_TRUE(h.dialogs->shown.empty());
    // Start-up with no file creates none.
    EXPECT_FALSE(QFile::exists(h.paths.CARDS_FILE));
}
