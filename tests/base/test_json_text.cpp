#include "base/json_text.h"
#include "tests/support/fixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>

using nlohmann::ordered_json;

namespace {

// One writer case: the tree to write and its exact expected text, with `what` naming the case in
// failure output.
struct WriterCase {
    const char* what;
    ordered_json value;
    const char* expected;
};

// Each string case is wrapped in an array, so the table also shows the element separator.
TEST(StoredJsonWriter, WritesTheStoredFormByteForByte) {
    const std::vector<WriterCase> cases = {
        {"library example",
         ordered_json::parse(
             R"({"Café Night": [{"file": "/Users/host/Music/Party/01 - Intro.mp3", "title": "Intro"}]})"),
         R"({"Caf\u00e9 Night": [{"file": "/Users/host/Music/Party/01 - Intro.mp3", "title": "Intro"}]})"},
        {"empty string", ordered_json::array({""}), R"([""])"},
        {"empty array", ordered_json::array(), "[]"},
        {"empty object", ordered_json::object(), "{}"},
        {"nested empties", ordered_json::parse(R"({"a": [], "b": {}})"), R"({"a": [], "b": {}})"},
        {"accents", ordered_json::array({"Ünïcödé ñ"}), R"(["\u00dcn\u00efc\u00f6d\u00e9 \u00f1"])"},
        {"CJK and euro", ordered_json::array({"日本 €"}), R"(["\u65e5\u672c \u20ac"])"},
        {"emoji as surrogate pair", ordered_json::array({"🎵"}), R"(["\ud83c\udfb5"])"},
        {"highest code point", ordered_json::array({"\xF4\x8F\xBF\xBF"}), R"(["\udbff\udfff"])"},
        {"quotes and backslash", ordered_json::array({"say \"hi\" C:\\x"}), R"(["say \"hi\" C:\\x"])"},
        {"solidus kept", ordered_json::array({"a/b</c"}), R"(["a/b</c"])"},
        {"short escapes", ordered_json::array({"\b\f\n\r\t"}), R"(["\b\f\n\r\t"])"},
        {"other controls", ordered_json::array({std::string("\x00\x01\x1f", 3)}),
         R"(["\u0000\u0001\u001f"])"},
        {"delete character", ordered_json::array({"\x7f"}), R"(["\u007f"])"},
        {"C1 control and nbsp", ordered_json::array({"\xC2\x80\xC2\xA0"}), R"(["\u0080\u00a0"])"},
        {"printable range kept", ordered_json::array({" ~!#$%&'()*+,-.:;<=>?@[]^_`{|}"}),
         R"([" ~!#$%&'()*+,-.:;<=>?@[]^_`{|}"])"},
        {"key escaped too", ordered_json::parse(R"({"Ça \"va\"": "x"})"), R"({"\u00c7a \"va\"": "x"})"},
        {"invalid UTF-8 replaced",
         ordered_json::array({std::string("a\xff"
                                          "b")}),
         R"(["a\ufffdb"])"},
        {"truncated sequence replaced", ordered_json::array({std::string("x\xE2\x82")}),
         R"(["x\ufffd\ufffd"])"},
        {"member order kept", ordered_json::parse(R"({"z": 1, "a": 2, "m": [true, false, null]})"),
         R"({"z": 1, "a": 2, "m": [true, false, null]})"},
        {"numbers", ordered_json::array({-5, 18446744073709551615ull, 1.5, 2.0}),
         "[-5, 18446744073709551615, 1.5, 2.0]"},
    };
    for (const auto& c : cases) {
        const QByteArray text = to_stored_json(c.value);
        EXPECT_EQ(text.toStdString(), std::string(c.expected)) << c.what;
        // Every output byte must lie in 0x20..0x7e, so no raw control or UTF-8 byte gets through,
        // even where an expected string itself was mistyped.
        for (const char ch : text)
            EXPECT_TRUE(static_cast<unsigned char>(ch) >= 0x20 && static_cast<unsigned char>(ch) <= 0x7e)
                << c.what << ": byte outside printable ASCII";
    }
}

TEST(StoredJsonWriter, StreamedStringsMatchTheTreeWriter) {
    const std::vector<QString> texts = {"",
                                        "Caf\u00e9 Night",
                                        "\U0001F3B5 x \U0010FFFF",
                                        "a/b \"q\" \\",
                                        "\b\f\n\r\t",
                                        QString(QChar(0)) + "\x01\x1f\x7f\u0080",
                                        "\u65e5\u672c \u20ac"};
    for (const QString& text : texts) {
        QByteArray streamed;
        append_stored_string(streamed, text);
        // The streamed form must equal the tree writer's output for the same text converted to
        // UTF-8, so the two paths cannot drift apart.
        EXPECT_EQ(streamed, to_stored_json(text.toStdString())) << text.toStdString();
    }
    // A lone surrogate is no character; it is stored as the replacement character, never as a half pair.
    QByteArray lone;
    append_stored_string(lone, QString(QChar(0xD83C)) + "x" + QString(QChar(0xDFB5)));
    EXPECT_EQ(lone, QByteArray(R"("\ufffdx\ufffd")"));
}

TEST(StoredJsonWriter, RoundTripsThroughTheParserWithOrderKept) {
    const ordered_json original = ordered_json::parse(
        R"({"Zulu 🎵": [{"file": "/m/ä/b.mp3", "title": "\u0000\n\"x\"\\"}], "Alpha": [], "Mike": [{"file": "", "title": ""}]})");
    // Writing and then parsing must give back an equal tree, even with NUL, newline, quote and
    // backslash inside a string.
    const auto parsed = parse_stored_json(to_stored_json(original));
    ASSERT_TRUE(parsed) << parsed.error.toStdString();
    EXPECT_EQ(*parsed, original);
    // ordered_json keeps insertion order, so the keys must come back as Zulu, Alpha, Mike and not
    // sorted.
    std::vector<std::string> keys;
    for (const auto& [k, v] : parsed->items())
        keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"Zulu 🎵", "Alpha", "Mike"}));
}

TEST(StoredJsonParser, RejectsDamagedTextWithAReason) {
    // The cases are empty input, an unclosed object, a trailing comma, leading bytes that are not
    // valid UTF-8, and text after the value.
    for (const QByteArray& bad : {QByteArray(""), QByteArray("{"), QByteArray("{\"a\": [1,]}"),
                                  QByteArray("\xff\xfe{}"), QByteArray("{} trailing")}) {
        const auto parsed = parse_stored_json(bad);
        EXPECT_FALSE(parsed) << bad.toStdString();
        EXPECT_FALSE(parsed.error.isEmpty());
    }
    // The UTF-8 byte-order mark EF BB BF before the object is skipped, not refused.
    EXPECT_TRUE(parse_stored_json("\xEF\xBB\xBF{\"a\": []}"))
        << "a byte-order mark from a hand edit is accepted";
}

TEST(AtomicWrite, ReplacesTheFileWholeAndReportsFailuresByName) {
    const QString folder = home_path() + "/data";
    QDir().mkpath(folder);
    const QString path = folder + "/qel_library.json";
    write_file(path, "old");
    ASSERT_TRUE(write_file_atomically(path, "{}"));
    EXPECT_EQ(read_file(path), QByteArray("{}"));
    // QDir::Hidden is included, so a leftover temporary file with a dot name would also be
    // counted.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"qel_library.json"})
        << "no temporary file is left behind";

    const QString missing = home_path() + "/no/such/folder/qel_library.json";
    const Status failed = write_file_atomically(missing, "{}");
    EXPECT_FALSE(failed);
    // The message must name the path in native separators, and must run more than 20 characters
    // past the path, so that a reason follows it.
    EXPECT_TRUE(failed.error.contains(QDir::toNativeSeparators(missing))) << failed.error.toStdString();
    EXPECT_GT(failed.error.size(), QDir::toNativeSeparators(missing).size() + 20)
        << "the reason is given too";

    // A folder standing where the file should be.
    QDir().mkpath(folder + "/blocked.json");
    EXPECT_FALSE(write_file_atomically(folder + "/blocked.json", "{}"));
}

TEST(KeepAside, RenamesBesideTheFileWithAStampAndNeverOverwrites) {
    const QString folder = home_path() + "/data";
    const QString path = folder + "/qel_library.json";
    write_file(path, "broken 1");
    const QString first = keep_unreadable_file_aside(path);
    ASSERT_FALSE(first.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(QFileInfo(first).absolutePath(), QFileInfo(path).absolutePath());
    // The kept name is the original name plus ".unreadable-", 8 digits, a dash and 6 digits, with
    // an optional "-N" suffix when that name is taken.
    EXPECT_TRUE(QRegularExpression("^qel_library\\.json\\.unreadable-\\d{8}-\\d{6}(-\\d+)?$")
                    .match(QFileInfo(first).fileName())
                    .hasMatch())
        << first.toStdString();
    EXPECT_EQ(read_file(first), QByteArray("broken 1"));

    // A second damaged file in the same second must not replace the first one kept.
    write_file(path, "broken 2");
    // Both calls fall in the same second, so only the numeric suffix keeps the second name from
    // replacing the first.
    const QString second = keep_unreadable_file_aside(path);
    ASSERT_FALSE(second.isEmpty());
    EXPECT_NE(first, second);
    EXPECT_EQ(read_file(first), QByteArray("broken 1"));
    EXPECT_EQ(read_file(second), QByteArray("broken 2"));

    // A file that does not exist gives an empty string, not a new name.
    EXPECT_TRUE(keep_unreadable_file_aside(folder + "/missing.json").isEmpty());
}

} // namespace
