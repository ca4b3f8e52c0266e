// The library file at start-up: loading, pruning of vanished tracks, and damaged files.
#include "library/library_file.h"
#include "library_test_support.h"
#include "tests/support/app_fixture.h"
#include "console/game_store.h"

#include <QComboBox>
#include <QDateTime>
#include <QFileInfo>

namespace {

QStringList selector_items(QComboBox* box) {
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

QStringList kept_aside_files(const QString& data_folder) {
    return QDir(data_folder).entryList({"qel_library.json.unreadable-*"}, QDir::Files);
}

// Checks that start-up drops each track whose audio file is gone, then drops each game left with
// no tracks, and writes the pruned library back. Game B loses its only track and Game C was
// already empty, so both go; Game A keeps one track of two.
TEST(LibraryStartUp, DropsVanishedTracksAndEmptyGamesAndRewritesTheFile) {
    const ProgramPaths paths = test_paths();
    const QString music = home_path() + "/Music";
    // Only a1, d1 and "d 2" are created, so gone.mp3 and gone2.mp3 count as vanished tracks.
    put_audio(music + "/a1.mp3");
    put_audio(music + "/d1.mp3");
    put_audio(music + "/d 2.mp3");
    // Stored paths are tested in normalised form but kept exactly as stored.
    const QString odd_path = music + "//sub/../d 2.mp3";
    // The file is one line with ", " and ": " separators, the same layout the program writes, so
    // the rewritten file can be compared byte for byte below.
    write_file(
        paths.library_file,
        QStringLiteral(
            R"({"Game A": [{"file": "%1/a1.mp3", "title": "A1"}, {"file": "%1/gone.mp3", "title": "Gone"}], )"
            R"("Game B": [{"file": "%1/gone2.mp3", "title": "G2"}], "Game C": [], )"
            R"("Game D": [{"file": "%1/d1.mp3", "title": "D1"}, {"file": "%2", "title": "D2"}]})")
            .arg(music, odd_path)
            .toUtf8());
    AppHarness app;
    // Two of the four stored games survive, and keys() keeps them in file order.
    EXPECT_EQ(app->games().library().keys(), (std::vector<QString>{"Game A", "Game D"}));
    EXPECT_EQ(titles_of(**app->games().library().get("Game A")), QStringList{"A1"});
    // The second track of Game D still carries the double slash and "..", so checking that it
    // exists did not replace the stored text.
    EXPECT_EQ((*app->games().library().get("Game D"))->at(1).file, odd_path);
    EXPECT_EQ(selector_items(app->ui().game_selector), (QStringList{"Game A", "Game D"}));
    EXPECT_EQ(
        read_file(paths.library_file),
        QStringLiteral(R"({"Game A": [{"file": "%1/a1.mp3", "title": "A1"}], )"
                       R"("Game D": [{"file": "%1/d1.mp3", "title": "D1"}, {"file": "%2", "title": "D2"}]})")
            .arg(music, odd_path)
            .toUtf8());
    // Pruning happens silently: no dialog of any kind is recorded.
    EXPECT_TRUE(app.dialogs->shown.empty());
}

TEST(LibraryStartUp, LeavesTheFileUntouchedWhenNothingIsMissingAndKeepsFileOrder) {
    const ProgramPaths paths = test_paths();
    const QString music = home_path() + "/Music";
    put_audio(music + "/z.mp3");
    put_audio(music + "/a.mp3");
    // Hand-written spacing and escapes: only a rewrite would change them.
    const QByteArray stored =
        QStringLiteral("{\n  \"Zulu\":[{\"title\":\"Z\",\"file\":\"%1/z.mp3\"}],\n"
                       "  \"Caf\\u00e9\": [{\"file\": \"%1/a.mp3\", \"title\": \"\\ud83c\\udfb5\"}]\n}\n")
            .arg(music)
            .toUtf8();
    write_file(paths.library_file, stored);
    // The modification time is set three days back, so a rewrite with identical bytes would still
    // show up as a newer time.
    const QDateTime old_time = QDateTime::currentDateTime().addDays(-3);
    {
        QFile f(paths.library_file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(old_time, QFileDevice::FileModificationTime));
    }
    AppHarness app;
    // Zulu comes before Café, which shows that file order is kept rather than sorted order.
    EXPECT_EQ(app->games().library().keys(), (std::vector<QString>{"Zulu", "Caf\u00e9"}));
    // The escaped surrogate pair is read as a single character.
    EXPECT_EQ((*app->games().library().get("Caf\u00e9"))->at(0).title, QString("\U0001F3B5"));
    EXPECT_EQ(read_file(paths.library_file), stored);
    // Only whole seconds are compared, because toSecsSinceEpoch drops any sub-second part of
    // either time.
    EXPECT_EQ(QFileInfo(paths.library_file).lastModified().toSecsSinceEpoch(), old_time.toSecsSinceEpoch());
    // A file that reads cleanly is never set aside.
    EXPECT_TRUE(kept_aside_files(paths.data_folder).isEmpty());
}

TEST(LibraryStartUp, DamagedOrForeignFileGivesAnEmptyLibraryAndIsKeptAside) {
    const std::vector<std::pair<const char*, QByteArray>> cases = {
        {"broken JSON", R"({"Game": [{"file": "/x.mp3", "title": "X"})"},
        {"not UTF-8 and not JSON", "\xff\xfe\x00garbage"},
        {"a list at the top", R"([{"file": "/x.mp3", "title": "X"}])"},
        {"a game that is not a list", R"({"Game": {"file": "/x.mp3"}})"},
        {"a track without a title", R"({"Game": [{"file": "/x.mp3"}]})"},
        {"a title that is a number", R"({"Game": [{"file": "/x.mp3", "title": 7}]})"},
        {"empty file", ""},
    };
    // Each case empties and recreates the data folder first, so the single set-aside copy found
    // afterwards belongs to this case.
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        const ProgramPaths paths = test_paths();
        QDir(paths.data_folder).removeRecursively();
        QDir().mkpath(paths.data_folder);
        write_file(paths.library_file, bytes);
        AppHarness app;
        EXPECT_TRUE(app->games().library().empty());
        EXPECT_TRUE(app.dialogs->shown.empty()) << "no message";
        // The unreadable file is moved aside and nothing replaces it, so the library path is empty
        // after start-up.
        EXPECT_FALSE(QFileInfo::exists(paths.library_file)) << "nothing is written at start";
        const QStringList kept = kept_aside_files(paths.data_folder);
        ASSERT_EQ(kept.size(), 1);
        // The set-aside copy holds exactly the bytes that were written, including the empty file's
        // zero bytes.
        EXPECT_EQ(read_file(paths.data_folder + "/" + kept[0]), bytes);
    }
}

// Prepends the bytes FF FE, then the string's 16-bit code units as raw bytes. size() counts those
// units, so the byte count is twice that. The units keep the host machine's byte order.
QByteArray utf16_with_bom(const QString& text) {
    return QByteArray("\xff\xfe") + QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

// Each of the three encodings must give the same game name, file path and title once decoded.
TEST(LibraryFile, HandEditedFilesInOtherEncodingsAreRead) {
    const std::vector<std::pair<const char*, QByteArray>> cases = {
        {"Latin-1", QByteArray("{\"Caf\xe9\": [{\"file\": \"/m/\xe9.mp3\", \"title\": \"\xc0 la\"}]}")},
        {"UTF-8 with BOM",
         QByteArray(
             "\xef\xbb\xbf{\"Caf\xc3\xa9\": [{\"file\": \"/m/\xc3\xa9.mp3\", \"title\": \"\xc3\x80 la\"}]}")},
        {"UTF-16 with BOM",
         utf16_with_bom("{\"Caf\u00e9\": [{\"file\": \"/m/\u00e9.mp3\", \"title\": \"\u00c0 la\"}]}")},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        // library_from_stored_json reads bytes directly, without a file. Its result tests true on
        // success, carries an error text on failure, and is dereferenced to reach the library.
        const auto library = library_from_stored_json(bytes);
        ASSERT_TRUE(library) << library.error.toStdString();
        ASSERT_EQ(library->keys(), std::vector<QString>{"Caf\u00e9"});
        EXPECT_EQ((*library->get("Caf\u00e9"))->at(0), (SongEntry{"/m/\u00e9.mp3", "\u00c0 la"}));
    }
}

// Each case lists the expected games in order with their track files. An empty list means the
// reader must refuse the input, so no accepted case can expect an empty library.
TEST(LibraryFile, ShapeRulesOfTheReader) {
    struct Case {
        const char* what;
        QByteArray json;
        // Expected games with the files of their tracks, or empty when the file must be refused.
        std::vector<std::pair<QString, QStringList>> games;
    };
    const std::vector<Case> cases = {
        {"members of ours only are kept, whatever the others hold",
         R"({"G": [{"x": {"y": [1, {"file": 2}]}, "file": "/a.mp3", "n": null, "title": "A", "z": [[]]}]})",
         {{"G", {"/a.mp3"}}}},
        {"a repeated game keeps its first place and its last tracks",
         R"({"G": [{"file": "/1.mp3", "title": "1"}], "H": [], "G": [{"file": "/2.mp3", "title": "2"}]})",
         {{"G", {"/2.mp3"}}, {"H", {}}}},
        {"a repeated member: the last one counts", R"({"G": [{"file": "/1.mp3", "file": "/2.mp3", "title": "T"}]})",
         {{"G", {"/2.mp3"}}}},
        {"a file that is an object", R"({"G": [{"file": {"p": "/a.mp3"}, "title": "A"}]})", {}},
        {"a title that is a list", R"({"G": [{"file": "/a.mp3", "title": ["A"]}]})", {}},
        {"a track that is a text", R"({"G": ["/a.mp3"]})", {}},
        {"a track that is a list", R"({"G": [["/a.mp3", "A"]]})", {}},
        {"a game that is a number", R"({"G": 3})", {}},
        {"a text at the top", R"("G")", {}},
        {"two values at the top", R"({} {})", {}},
    };
    // Accepted cases are flattened into (name, files) pairs in the library's own order, so order
    // and content are checked in one comparison.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto library = library_from_stored_json(c.json);
        // An empty expectation stands for "refused"; only the failure is checked, and the loop
        // moves on.
        if (c.games.empty()) {
            EXPECT_FALSE(library);
            continue;
        }
        ASSERT_TRUE(library) << library.error.toStdString();
        std::vector<std::pair<QString, QStringList>> got;
        for (const auto& [name, playlist] : *library) {
            QStringList files;
            for (const SongEntry& s : *playlist)
                files << s.file;
            got.emplace_back(name, files);
        }
        EXPECT_EQ(got, c.games);
    }
}

TEST(LibraryFile, SavesTheStoredLineAndReadsItBack) {
    GamesLibrary library;
    library.set("Caf\u00e9 Night",
                std::make_shared<Playlist>(Playlist{{"/Users/host/Music/Party/01 - Intro.mp3", "Intro"}}));
    library.set("Empty", std::make_shared<Playlist>());
    // The game name holds a quote and a backslash; the file path holds a backslash, a slash and a
    // newline.
    library.set("Odd \"names\"\\", std::make_shared<Playlist>(Playlist{{"C:\\a/b\n.mp3", "  \t "}}));
    const QString path = home_path() + "/qel_library.json";
    ASSERT_TRUE(save_library_file(path, library));
    EXPECT_EQ(
        read_file(path),
        QByteArray(
            R"({"Caf\u00e9 Night": [{"file": "/Users/host/Music/Party/01 - Intro.mp3", "title": "Intro"}], )"
            R"("Empty": [], "Odd \"names\"\\": [{"file": "C:\\a/b\n.mp3", "title": "  \t "}]})"));
    // load_library_file reports an outcome apart from the library, so a missing file is reported
    // as "missing" rather than as damage.
    const LibraryLoad load = load_library_file(path);
    ASSERT_EQ(load.outcome, LibraryLoad::Outcome::loaded);
    ASSERT_EQ(load.library.keys(), library.keys());
    // Each playlist read back must equal the saved one, checked game by game through the shared
    // keys.
    for (const auto& [name, playlist] : library)
        EXPECT_EQ(**load.library.get(name), *playlist) << name.toStdString();
    EXPECT_EQ(load_library_file(home_path() + "/missing.json").outcome, LibraryLoad::Outcome::missing);
}

} // namespace
