// The online subsystem's decisions as tables: versions, manifests, listings, choice lists, names.
#include "online/archive.h"
#include "online/drive.h"
#include "online/http_client.h"
#include "online/update_core.h"
#include "online/version.h"
#include <gtest/gtest.h>

namespace {
// One row of the version table: `newer` holds the answer when the latest string parses and is
// nullopt when is_newer_version refuses it, so refusals and answers share one column.
struct VersionCase {
    const char* latest;
    const char* current;
    std::optional<bool> newer;
};

TEST(Versions, ComparePartByPartByValue) {
    const VersionCase cases[] = {
        {"6.10.0", "6.9.9", true},
        {"7", "6.8.1", true},
        {"6.8.1.0", "6.8.1", true},
        {"6.8", "6.8.1", false},
        {"6.8.1", "6.8.1", false},
        {"06.08.01", "6.8.1", false},
        {"6.8.01", "6.8.1", false},
        {"6.8.2", "6.8.10", false},
        {"0.0.0", "6.8.1", false},
        {"123456789012345678901234567890", "99999999999999999999999999999", true},
        {"6.8.99999999999999999999", "6.8.100000000000000000000", false},
        {"v6.9", "6.8.1", std::nullopt},
        {"6..9", "6.8.1", std::nullopt},
        {"6.9.", "6.8.1", std::nullopt},
        {"", "6.8.1", std::nullopt},
        {"6.9b", "6.8.1", std::nullopt},
        {" 6.9", "6.8.1", std::nullopt},
        {"6.\u0661", "6.8.1", std::nullopt}, // an Arabic-Indic digit is no ASCII digit
        {"-7", "6.8.1", std::nullopt},
        {"6.9/../..", "6.8.1", std::nullopt},
    };
    // Both strings go into the failure message so the failing row is named.
    for (const auto& c : cases)
        EXPECT_EQ(is_newer_version(QString::fromUtf8(c.latest), QString::fromUtf8(c.current)), c.newer)
            << c.latest << " vs " << c.current;
}

// compare_versions must give opposite signs when its arguments swap, and zero for zero-padded
// parts of equal value, as with "007.0" against "7.00".
TEST(Versions, OrderIsConsistentBothWays) {
    // Dereferencing relies on these literals being in the accepted form.
    const auto a = *parse_version(QStringLiteral("6.10"));
    const auto b = *parse_version(QStringLiteral("6.9.9"));
    EXPECT_GT(compare_versions(a, b), 0);
    EXPECT_LT(compare_versions(b, a), 0);
    EXPECT_EQ(
        compare_versions(*parse_version(QStringLiteral("007.0")), *parse_version(QStringLiteral("7.00"))), 0);
}

// A JSON object is required. Missing members take defaults (version "0.0.0", empty url), and an
// extra member such as "notes" does not make parsing fail. A non-object top level, a version that
// is not a string, or malformed text gives an empty result.
TEST(Manifest, MembersAndDefaults) {
    auto m = parse_manifest(R"({"version": "6.9.0", "url": "https://x/u.zip", "notes": [1]})");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->version, QStringLiteral("6.9.0"));
    EXPECT_EQ(m->url, QStringLiteral("https://x/u.zip"));
    auto empty = parse_manifest("{}");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->version, QStringLiteral("0.0.0"));
    EXPECT_EQ(empty->url, QString());
    for (const char* bad : {"", "[1,2]", "\"6.9\"", "{\"version\": 7}", "{\"version\": null}", "<html>", "{"})
        EXPECT_FALSE(parse_manifest(bad)) << bad;
}

// A leading U+FEFF in a listed or published text is a character, not a byte-order mark: a version
// "\ufeff6.9" is no version number, a game called "\ufeffRock" is not "Rock".
TEST(OnlineText, ALeadingFeffIsKept) {
    const QString bom(QChar(0xFEFF));
    // The version carries U+FEFF as a JSON escape and the url as raw UTF-8 bytes, so both ways the
    // mark can arrive are checked.
    auto m = parse_manifest("{\"version\": \"\\ufeff6.9\", \"url\": \"\xEF\xBB\xBFhttps://x/u.zip\"}");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->version, bom + "6.9");
    EXPECT_EQ(m->url, bom + "https://x/u.zip");
    // Because the mark stays, the version does not parse: there is no comparison answer and no
    // update folder.
    EXPECT_FALSE(is_newer_version(m->version, QStringLiteral("6.8.1")).has_value());
    EXPECT_FALSE(update_folder_path(QStringLiteral("/home/h"), m->version));

    // Two names that differ only by the leading mark remain two separate keys.
    auto games = parse_game_listing("{\"files\": [{\"id\": \"1\", \"name\": \"\\ufeffRock\"}, "
                                    "{\"id\": \"2\", \"name\": \"Rock\"}]}");
    ASSERT_TRUE(games);
    EXPECT_EQ(games->keys(), (std::vector<QString>{bom + "Rock", "Rock"}));
    // The literal is split so that the hex escape ends before the letter a, which would otherwise
    // be read as one more hex digit.
    auto files = parse_file_listing("{\"files\": [{\"id\": \"1\", \"name\": \"\xEF\xBB\xBF"
                                    "a.mp3\"}]}");
    ASSERT_TRUE(files);
    EXPECT_EQ(files->at(0).name, bom + "a.mp3");
}

// Only a string that parses as a version names a folder, built as Desktop/QEL_Update_v<version>
// under the home path. Separators, "..", absolute paths and the empty string get nothing. The
// archive path does not depend on the version.
TEST(UpdateFolder, OnlyVersionNumbersNameAFolder) {
    EXPECT_EQ(*update_folder_path(QStringLiteral("/h"), QStringLiteral("6.9.0")),
              QStringLiteral("/h/Desktop/QEL_Update_v6.9.0"));
    for (const char* hostile : {"../../etc", "6.9/../../x", "/tmp/x", "6.9\\..\\..", "", ".."})
        EXPECT_FALSE(update_folder_path(QStringLiteral("/h"), QString::fromUtf8(hostile))) << hostile;
    EXPECT_EQ(update_archive_path(QStringLiteral("/h")),
              QStringLiteral("/h/Desktop/QEL_Music_Bingo_Update.zip"));
}

TEST(ArchiveNames, SanitisedInsideTheFolder) {
    // The second member is nullopt for names that must be refused outright.
    const std::pair<const char*, std::optional<const char*>> cases[] = {
        {"a.txt", "a.txt"},
        {"dir/sub/a.txt", "dir/sub/a.txt"},
        {"../evil.txt", "evil.txt"},
        {"../../x/../y.txt", "x/y.txt"},
        {"/etc/passwd", "etc/passwd"},
        {"//server/share/f", "server/share/f"},
        {"C:\\Windows\\win.ini", "Windows/win.ini"},
        {"c:/a/b", "a/b"},
        {"C:", std::nullopt},
        {"C:..\\..\\up.txt", "up.txt"},
        {"a/./b//c", "a/b/c"},
        {"dir\\..\\..\\up.txt", "dir/up.txt"},
        {"..", std::nullopt},
        {"./", std::nullopt},
        {"", std::nullopt},
        {"folder/", "folder"},
        {"a/C:/b", "a/C:/b"}, // only a leading drive is a drive
    };
    for (const auto& [raw, want] : cases) {
        const auto got = sanitize_member_name(QString::fromUtf8(raw));
        // Rows with a wanted name compare the text; rows without one expect refusal.
        if (want)
            EXPECT_EQ(got, QString::fromUtf8(*want)) << raw;
        else
            EXPECT_FALSE(got) << raw;
    }
}

// safe_local_name turns one listed name into a single path component. Separators and characters
// such as :, *, ? and tab become underscores. A name made only of dots becomes as many
// underscores, and the empty name becomes "_". Other Unicode and a leading dot on a longer name
// are kept.
TEST(SafeNames, OneNameInsideItsFolder) {
    const std::pair<const char*, const char*> cases[] = {
        {"Song.mp3", "Song.mp3"},
        {"AC/DC - Thunder.mp3", "AC_DC - Thunder.mp3"},
        {"..\\..\\x.mp3", ".._.._x.mp3"},
        {".", "_"},
        {"..", "__"},
        {"", "_"},
        {"...", "___"},
        {"a:b*c?.ogg", "a_b_c_.ogg"},
        {"Tab\there", "Tab_here"},
        {"Ünïcödé 🎵.m4a", "Ünïcödé 🎵.m4a"},
        {".hidden.mp3", ".hidden.mp3"},
    };
    for (const auto& [listed, want] : cases)
        EXPECT_EQ(safe_local_name(QString::fromUtf8(listed)), QString::fromUtf8(want)) << listed;
}

// An entry counts as audio by an audio MIME type or by an extension such as .mp3, .m4a, .wav or
// .ogg in any case. The folder MIME type overrides the name. A bare "mp3", or an audio extension
// that is not the last one, does not count.
TEST(DriveListing, AudioByMimeOrExtensionInAnyCase) {
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"a.mp3", "", true},
        {"A.MP3", "", true},
        {"b.M4a", "application/octet-stream", true},
        {"c.WAV", "", true},
        {"d.ogg", "", true},
        {"noext", "audio/mpeg", true},
        {"e.flac", "audio/flac", true},
        {"cover.jpg", "image/jpeg", false},
        {"sub", "application/vnd.google-apps.folder", false},
        // A subfolder is never fetched, whatever its name ends with.
        {"Live.mp3", "application/vnd.google-apps.folder", false},
        {"Demo.WAV", "application/vnd.google-apps.folder", false},
        {"mp3", "", false},
        {"x.mp3.txt", "text/plain", false},
    };
    // The id plays no part; only name and MIME type decide.
    for (const auto& [name, mime, audio] : cases)
        EXPECT_EQ(is_audio_entry({QStringLiteral("id"), QString::fromUtf8(name), QString::fromUtf8(mime)}),
                  audio)
            << name;
}

// Only audio entries are kept, and of those whose safe local names match ignoring case only the
// first is kept. Entry 3 ("song.MP3") and entry 5 clash with entry 1. Entry 7 ("a_b.mp3") clashes
// with entry 6, whose local name is also "a_b.mp3". Entry 2 is not audio, which leaves 1, 4 and 6.
TEST(DriveListing, SameLocalNameFetchedOnce) {
    const std::vector<DriveFile> listing = {
        {"1", "Song.mp3", ""},  {"2", "cover.png", "image/png"}, {"3", "song.MP3", ""},
        {"4", "Other.mp3", ""}, {"5", "Song.mp3", ""},           {"6", "a/b.mp3", ""},
        {"7", "a_b.mp3", ""},
    };
    const auto files = audio_files_to_fetch(listing);
    std::vector<QString> ids;
    for (const auto& f : files)
        ids.push_back(f.id);
    EXPECT_EQ(ids, (std::vector<QString>{"1", "4", "6"}));
}

// A repeated name keeps the position of its first entry but takes the id and time of its last, and
// an entry without createdTime gets an empty time.
TEST(DriveListing, GamesKeepListingOrderAndLaterIdForSameName) {
    auto games = parse_game_listing(R"({"files": [
        {"id": "A1", "name": "Rock", "createdTime": "2024-01-01T00:00:00.000Z"},
        {"id": "B1", "name": "Pop"},
        {"id": "A2", "name": "Rock", "createdTime": "2025-01-01T00:00:00.000Z"}]})");
    ASSERT_TRUE(games);
    EXPECT_EQ(games->keys(), (std::vector<QString>{"Rock", "Pop"}));
    EXPECT_EQ(*games->get("Rock"), (CloudFolder{"A2", "2025-01-01T00:00:00.000Z"}));
    EXPECT_EQ(*games->get("Pop"), (CloudFolder{"B1", ""}));

    // A reply with no files member, such as an error object, is an empty listing, not a failure.
    auto none = parse_game_listing(R"({"error": {"code": 403}})");
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    // Failures: text that is not JSON, a top level that is not an object, an entry missing id or
    // name, an id that is not a string, or files that is not an array.
    for (const char* bad : {"not json", "[]", R"({"files": [{"name": "x"}]})", R"({"files": [{"id": "x"}]})",
                            R"({"files": [{"id": 5, "name": "x"}]})", R"({"files": {"id": "x"}})"})
        EXPECT_FALSE(parse_game_listing(bad)) << bad;
}

// Mixed case, two entries sharing one time and two with no time, so the sort cases can check ties.
CloudMap sample_games() {
    CloudMap m;
    m.set("beatles night", {"1", "2024-03-01T10:00:00Z"});
    m.set("ABBA Gold", {"2", ""});
    m.set("Zeppelin", {"3", "2024-05-01T10:00:00Z"});
    m.set("abba remixes", {"4", "2024-03-01T10:00:00Z"});
    m.set("Best of 80s", {"5", ""});
    return m;
}

// The search is trimmed of whitespace and matched case-insensitively as a substring, and a blank
// search keeps every name. Without `newest`, names sort case-sensitively, so capitalised names
// come before lowercase ones. With it, later times lead.
TEST(ChoiceList, SearchAndSortTable) {
    const CloudMap games = sample_games();
    struct Case {
        const char* search;
        bool newest;
        QStringList want;
    };
    const Case cases[] = {
        {"", false, {"ABBA Gold", "Best of 80s", "Zeppelin", "abba remixes", "beatles night"}},
        {"abba", false, {"ABBA Gold", "abba remixes"}},
        {"  ABBA  ", false, {"ABBA Gold", "abba remixes"}},
        {"\tAbBa\n", true, {"abba remixes", "ABBA Gold"}},
        // Equal times keep listing order; names without a time come last, in listing order.
        {"", true, {"Zeppelin", "beatles night", "abba remixes", "ABBA Gold", "Best of 80s"}},
        {"nothing like it", false, {}},
        {"   ", false, {"ABBA Gold", "Best of 80s", "Zeppelin", "abba remixes", "beatles night"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(filter_and_sort_games(games, QString::fromUtf8(c.search), c.newest), c.want)
            << "'" << c.search << "' newest=" << c.newest;
}

// Each request builder's full URL is fixed exactly. The key goes with the API calls, and the file
// id is percent-encoded into the path ("X/Y" becomes "X%2FY"). The fallback download on the second
// host carries only the id.
TEST(DriveCalls, ExactQueryStrings) {
    DriveAccess a{"http://api", "http://dl", "ROOTID", "KEY123", ""};
    EXPECT_EQ(
        http_full_url(game_listing_request(a)),
        QStringLiteral(
            "http://api/drive/v3/files?q=%27ROOTID%27+in+parents+and+mimeType%3D%27application%2Fvnd.google-"
            "apps.folder%27&pageSize=1000&fields=files%28id%2Cname%2CcreatedTime%29&key=KEY123"));
    EXPECT_EQ(http_full_url(file_listing_request(a, "F1")),
              QStringLiteral(
                  "http://api/drive/v3/files?q=%27F1%27+in+parents&fields=files%28id%2Cname%2CmimeType%29&"
                  "pageSize=1000&key=KEY123"));
    EXPECT_EQ(http_full_url(file_content_request(a, "X/Y")),
              QStringLiteral("http://api/drive/v3/files/X%2FY?alt=media&key=KEY123"));
    EXPECT_EQ(http_full_url(fallback_content_request(a, "X")),
              QStringLiteral("http://dl/uc?export=download&id=X"));
    EXPECT_FALSE(http_full_url(fallback_content_request(a, "X")).contains("KEY123"));
}

// redact_secrets must remove a key both as written and in percent-encoded form, since a URL in an
// error text may hold either spelling.
TEST(Redaction, KeyRemovedPlainAndEncoded) {
    const QString key = QStringLiteral("AIza+key/with=odd");
    const QString text =
        QStringLiteral("GET http://h/?key=AIza+key/with=odd and AIza%2Bkey%2Fwith%3Dodd failed");
    const QString clean = redact_secrets(text, {key});
    // Both spellings begin "AIza", so checking that prefix covers both.
    EXPECT_FALSE(clean.contains(QStringLiteral("AIza"))) << clean.toStdString();
    // An empty secret in the list leaves the text as it was.
    EXPECT_EQ(redact_secrets(QStringLiteral("no key here"), {QString()}), QStringLiteral("no key here"));
}
} // namespace
