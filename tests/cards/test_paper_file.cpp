// The paper setting's own data file: its stored form, and a damaged file kept aside.
#include "cards/paper_file.h"
#include "tests/support/fixtures.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

// The stored form is exact bytes with one space after the colon, and reading is strict: only an
// object whose paper is the string "Letter" or "A4" in that case is accepted; each refusal carries
// an error text and each success none.
TEST(PaperFile, StoredFormReadsBackAndAnythingElseIsRefused) {
    EXPECT_EQ(paper_to_stored_json(PaperSize::letter), QByteArray("{\"paper\": \"Letter\"}"));
    EXPECT_EQ(paper_to_stored_json(PaperSize::a4), QByteArray("{\"paper\": \"A4\"}"));
    struct Case {
        const char* text;
        std::optional<PaperSize> paper;
    };
    const std::vector<Case> cases{
        {"{\"paper\": \"Letter\"}", PaperSize::letter},
        {"{\"paper\": \"A4\"}", PaperSize::a4},
        {"{\"paper\": \"a4\"}", std::nullopt},
        {"{\"paper\": \"Legal\"}", std::nullopt},
        {"{\"paper\": 4}", std::nullopt},
        {"{}", std::nullopt},
        {"[\"A4\"]", std::nullopt},
        {"{\"paper\": \"A4\"", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto read = paper_from_stored_json(QByteArray(c.text));
        EXPECT_EQ(read.value, c.paper);
        EXPECT_EQ(read.error.isEmpty(), c.paper.has_value());
    }
}

// A missing file means Letter with nothing kept aside; a damaged one also gives Letter, but its
// bytes move unchanged to kept_aside_as, leaving no file at the original path.
TEST(PaperFile, NoFileIsLetterAndADamagedOneIsKeptAside) {
    const QString path = QDir::current().filePath(QString::fromLatin1(PAPER_FILE_NAME));
    // Starts with no file, whatever an earlier run left.
    QFile::remove(path);
    EXPECT_EQ(load_paper_file(path).paper, PaperSize::letter);
    ASSERT_TRUE(save_paper_file(path, PaperSize::a4).ok);
    EXPECT_EQ(read_file(path), QByteArray("{\"paper\": \"A4\"}"));
    const PaperLoad a4 = load_paper_file(path);
    EXPECT_EQ(a4.paper, PaperSize::a4);
    EXPECT_TRUE(a4.kept_aside_as.isEmpty());

    write_file(path, "{\"paper\": \"A");
    const PaperLoad damaged = load_paper_file(path);
    EXPECT_EQ(damaged.paper, PaperSize::letter);
    ASSERT_FALSE(damaged.kept_aside_as.isEmpty());
    EXPECT_EQ(read_file(damaged.kept_aside_as), QByteArray("{\"paper\": \"A"));
    EXPECT_FALSE(QFile::exists(path));
    QFile::remove(damaged.kept_aside_as);
}
