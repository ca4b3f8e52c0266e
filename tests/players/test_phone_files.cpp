// The codes file and the phones setting: stored form, round trip, and damaged files kept aside.
#include "players/phone_files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
void write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}
// Lists the files in `dir` named `name` followed by `.unreadable-` and any suffix, so a test can
// count how many damaged copies were kept aside.
QStringList aside(const QDir& dir, const QString& name) {
    return dir.entryList({name + QStringLiteral(".unreadable-*")}, QDir::Files);
}
} // namespace

TEST(CardCodesFile, StoredFormRoundTripsInAFixedOrder) {
    CardCodes codes;
    codes[QStringLiteral("Rock Night")] = {{QStringLiteral("10"), QStringLiteral("ABCDEFGHJK")},
                                           {QStringLiteral("2"), QStringLiteral("23456789AB")}};
    codes[QStringLiteral("Café ☕")] = {{QStringLiteral("1"), QStringLiteral("ZZZZZZZZZZ")}};
    const QByteArray stored = card_codes_to_stored_json(codes);
    EXPECT_EQ(stored,
              QByteArray(R"({"Caf\u00e9 \u2615": {"1": "ZZZZZZZZZZ"}, "Rock Night": {"2": "23456789AB", )"
                         R"("10": "ABCDEFGHJK"}})"));
    const auto read = card_codes_from_stored_json(stored);
    ASSERT_TRUE(read) << read.error.toStdString();
    EXPECT_EQ(*read, codes);
}

TEST(CardCodesFile, DamagedFilesAreKeptAsideAndNothingIsOpened) {
    // Each damaged file is broken in a different way: unfinished JSON, an array instead of an
    // object, a list of codes instead of a number-to-code map, a code holding 0, a number instead
    // of a code, and a code of three letters.
    const std::vector<QByteArray> damaged{"{",
                                          "[]",
                                          R"({"G": ["ABCDEFGHJK"]})",
                                          R"({"G": {"1": "0BCDEFGHJK"}})",
                                          R"({"G": {"1": 12}})",
                                          R"({"G": {"1": "ABC"}})"};
    for (const QByteArray& bytes : damaged) {
        // A fresh directory for each case means the count of one kept-aside file belongs to this
        // case alone.
        QTemporaryDir dir;
        const QString path = QDir(dir.path()).filePath(CARD_CODES_FILE_NAME);
        write(path, bytes);
        const CardCodesLoad load = load_card_codes(path);
        EXPECT_TRUE(load.codes.isEmpty()) << bytes.toStdString();
        EXPECT_FALSE(load.kept_aside_as.isEmpty()) << bytes.toStdString();
        EXPECT_EQ(aside(QDir(dir.path()), CARD_CODES_FILE_NAME).size(), 1) << bytes.toStdString();
        // The damaged file is moved away rather than copied, so the next load finds no file and
        // starts with no codes.
        EXPECT_FALSE(QFile::exists(path));
    }
}

TEST(CardCodesFile, NoFileIsNoCodesAndASaveReplacesTheFileWhole) {
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(CARD_CODES_FILE_NAME);
    EXPECT_TRUE(load_card_codes(path).codes.isEmpty());
    CardCodes codes;
    codes[QStringLiteral("G")] = {{QStringLiteral("1"), QStringLiteral("ABCDEFGHJK")}};
    ASSERT_TRUE(save_card_codes(path, codes));
    EXPECT_EQ(load_card_codes(path).codes, codes);
    // After the save, the directory holds the codes file and nothing else: no temporary or backup
    // file is left beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{CARD_CODES_FILE_NAME});
}

TEST(PhonesSetting, OffUnlessTheFileSaysOn) {
    struct Case {
        const char* name;
        std::optional<QByteArray> bytes;
        bool on;
        bool kept_aside;
    };
    // A missing file means off and keeps nothing aside. Any content other than an object with "on"
    // or "off" also means off, and that file is kept aside.
    const std::vector<Case> cases{
        {"no file", std::nullopt, false, false},
        {"on", QByteArray(R"({"phones": "on"})"), true, false},
        {"off", QByteArray(R"({"phones": "off"})"), false, false},
        {"damaged", QByteArray(R"({"phones": tru)"), false, true},
        {"unknown value", QByteArray(R"({"phones": "yes"})"), false, true},
        {"not an object", QByteArray(R"(["on"])"), false, true},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        const QString path = QDir(dir.path()).filePath(PHONES_FILE_NAME);
        if (c.bytes)
            write(path, *c.bytes);
        const PhonesLoad load = load_phones_setting(path);
        EXPECT_EQ(load.on, c.on) << c.name;
        EXPECT_EQ(!load.kept_aside_as.isEmpty(), c.kept_aside) << c.name;
    }
    // A save writes the same compact form that the "on" case reads back.
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(PHONES_FILE_NAME);
    ASSERT_TRUE(save_phones_setting(path, true));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray(R"({"phones": "on"})"));
}
