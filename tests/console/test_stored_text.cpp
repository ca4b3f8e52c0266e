// Text that comes back exactly as it went: a leading U+FEFF in titles, names and file names, the
// ordered maps' index, and the leftovers a killed save leaves beside the data files.
#include "base/ordered_map.h"
#include "cards/card_memory.h"
#include "base/json_text.h"
#include "library/library_file.h"
#include "library/titles.h"
#include "tests/console/library_test_support.h"
#include "tests/support/app_fixture.h"
#include "console/game_store.h"
#include "console/night.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>

namespace {

// The character under test, kept as a one-character QString so that each case can put it before,
// inside or after plain text without relying on how the source file is encoded.
const QString BOM = QString(QChar(0xFEFF));

// Each case pairs raw UTF-8 bytes with the exact QString expected back. U+FEFF must survive at the
// start, alone, repeated and inside the text, while invalid bytes become U+FFFD. In the last case
// the cut sequence after the mark is expected to give two U+FFFD.
TEST(Utf8Text, EveryCharacterKeptAndBadBytesReplaced) {
    struct Case {
        const char* what;
        std::string utf8;
        QString expected;
    };
    const std::vector<Case> cases = {
        {"leading U+FEFF", "\xEF\xBB\xBFSong", BOM + "Song"},
        {"two of them", "\xEF\xBB\xBF\xEF\xBB\xBF", BOM + BOM},
        {"U+FEFF alone", "\xEF\xBB\xBF", BOM},
        {"inside", "a\xEF\xBB\xBFz", "a" + BOM + "z"},
        {"empty", "", QString()},
        {"beyond the BMP", "\xF0\x9F\x8E\xB5", QStringLiteral("\U0001F3B5")},
        {"a stray byte",
         "a\xFF"
         "b",
         QStringLiteral("a\uFFFDb")},
        {"a cut sequence after U+FEFF", "\xEF\xBB\xBF\xE2\x82", BOM + QStringLiteral("\uFFFD\uFFFD")},
    };
    // Each case's label goes into the failure message, so a failing row names itself.
    for (const Case& c : cases)
        EXPECT_EQ(utf8_to_qstring(c.utf8), c.expected) << c.what;
    // Each call stands alone: a first call's U+FEFF does not make the next one skip its own.
    EXPECT_EQ(utf8_to_qstring("\xEF\xBB\xBF"
                              "x"),
              BOM + "x");
    EXPECT_EQ(utf8_to_qstring("\xEF\xBB\xBF"
                              "y"),
              BOM + "y");
}

// clean_filename_text drops the extension, the surrounding spaces and a leading number. In every
// case U+FEFF counts as an ordinary character: "  " + BOM + "Song .mp3" loses the spaces on both
// sides but keeps the mark, and BOM + ".mp3" gives the mark alone, not an empty title.
TEST(CleanFilename, ALeadingFeffIsNoWhiteSpace) {
    const std::vector<std::pair<QString, QString>> cases = {
        {BOM + "Song.mp3", BOM + "Song"},
        {"  " + BOM + "Song .mp3", BOM + "Song"},
        {"01 - " + BOM + "Song.mp3", BOM + "Song"},
        {BOM + "01 Song.mp3", BOM + "01 Song"}, // U+FEFF is no digit either: no track number
        {BOM + ".mp3", BOM},
        {"Song" + BOM + ".mp3", "Song" + BOM},
        {QStringLiteral("\U0001F3B5 Tune.mp3"), QStringLiteral("\U0001F3B5 Tune")},
    };
    for (const auto& [name, title] : cases)
        EXPECT_EQ(clean_filename_text(name), title) << name.toStdString();
}

TEST(TagTitle, ALeadingFeffInTheTagIsKept) {
    const QString path = QDir::homePath() + "/bom_title.mp3";
    put_audio(path);
    {
        // The file object lives in its own block, so the tag is saved and the file closed before
        // read_tag_title opens the file again.
        TagLib::MPEG::File file(QFile::encodeName(path).constData());
        ASSERT_TRUE(file.isValid());
        // addFrame hands the frame to the tag, which owns it from then on, so it is not deleted
        // here.
        auto* frame = new TagLib::ID3v2::TextIdentificationFrame("TIT2", TagLib::String::UTF8);
        frame->setText(TagLib::String(std::wstring(L"\uFEFFSong")));
        file.ID3v2Tag(true)->addFrame(frame);
        // StripOthers leaves the ID3v2 tag as the only place the title can be read from.
        ASSERT_TRUE(file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers, TagLib::ID3v2::v4));
    }
    EXPECT_EQ(read_tag_title(path), std::optional<QString>(BOM + "Song"));
}

// Round-trips both stored forms, the library file and the card memory text, with U+FEFF at the
// start of a game name, a path and a title.
TEST(StoredFiles, TextStartingWithFeffComesBackAfterARestart) {
    GamesLibrary library;
    library.set(BOM + "Game", std::make_shared<Playlist>(
                                  Playlist{{BOM + "/music/a.mp3", BOM + "Title"}, {"/music/b.mp3", "b"}}));
    // An empty second playlist gives the key order more than one entry to keep.
    library.set("Plain", std::make_shared<Playlist>());
    const QString library_file = QDir::homePath() + "/qel_library.json";
    ASSERT_TRUE(save_library_file(library_file, library));
    LibraryLoad load = load_library_file(library_file);
    ASSERT_EQ(load.outcome, LibraryLoad::Outcome::loaded);
    // Comparing whole key lists checks the order as well as the names.
    ASSERT_EQ(load.library.keys(), library.keys());
    EXPECT_EQ(**load.library.get(BOM + "Game"), **library.get(BOM + "Game"));

    CardDatabase cards;
    cards.get_or_insert(BOM + "Game").set("1", {BOM + "Title", "b"});
    const LoadedCardMemory loaded = parse_card_memory(card_memory_text(cards));
    EXPECT_FALSE(loaded.damaged);
    EXPECT_EQ(loaded.cards, cards);
    // The file's own byte-order mark is not text: it still opens either file.
    EXPECT_EQ(parse_card_memory("\xEF\xBB\xBF" + card_memory_text(cards)).cards, cards);
    // A file mark in front of the JSON is skipped, while the first game's own U+FEFF stays in its
    // name, as the equal keys show.
    auto with_mark = library_from_stored_json("\xEF\xBB\xBF" + library_to_stored_json(library));
    ASSERT_TRUE(with_mark);
    EXPECT_EQ(with_mark->keys(), library.keys());
}

// Every operation checked against a plain list with linear lookups, the order the files depend on.
TEST(OrderedMapIndex, LookupsFollowEveryChangeOfOrder) {
    OrderedMap<QString, int> map;
    // The model is a plain vector whose linear search defines the right answer, and the map's
    // index must agree with it after every change.
    std::vector<std::pair<QString, int>> model;
    const auto model_find = [&](const QString& k) {
        return std::find_if(model.begin(), model.end(), [&](const auto& e) { return e.first == k; });
    };
    // check compares the size, the iteration order and the values element by element. It then
    // probes fixed keys, including "gone", which is never inserted, so that contains, get and find
    // are all tested on absent keys too.
    const auto check = [&](const char* after) {
        ASSERT_EQ(map.size(), model.size()) << after;
        std::size_t i = 0;
        for (const auto& [k, v] : map) {
            EXPECT_EQ(k, model[i].first) << after;
            EXPECT_EQ(v, model[i].second) << after;
            ++i;
        }
        for (const QString k : {"a", "b", "c", "d", "e", "f", "gone"}) {
            const auto m = model_find(k);
            ASSERT_EQ(map.contains(k), m != model.end()) << after << " " << k.toStdString();
            if (m != model.end()) {
                ASSERT_NE(map.get(k), nullptr);
                EXPECT_EQ(*map.get(k), m->second) << after << " " << k.toStdString();
                EXPECT_EQ(map.find(k)->first, k) << after;
            } else {
                EXPECT_EQ(map.find(k), map.end()) << after;
            }
        }
    };
    // Each value equals its insertion position, so the map starts as a=0, b=1, c=2, d=3, e=4.
    for (const QString k : {"a", "b", "c", "d", "e"}) {
        map.set(k, static_cast<int>(model.size()));
        model.emplace_back(k, static_cast<int>(model.size()));
    }
    check("inserts");
    // Setting an existing key replaces its value in place: c stays third and now holds 42.
    map.set("c", 42);
    model_find("c")->second = 42;
    check("replace in place");
    // Erasing b moves c, d and e one place down, so any stored positions for them must move as
    // well.
    EXPECT_TRUE(map.erase("b"));
    model.erase(model_find("b"));
    check("erase in the middle");
    EXPECT_FALSE(map.erase("gone"));
    EXPECT_TRUE(map.erase("a"));
    model.erase(model_find("a"));
    check("erase the first");
    // An absent key is appended at the end and gets 7. A present key, d, is changed where it
    // stands.
    map.get_or_insert("b") = 7;
    model.emplace_back("b", 7);
    map.get_or_insert("d") += 1;
    model_find("d")->second += 1;
    check("get_or_insert of a new and an old key");
    // b is now last, so this erase covers the end of the list.
    EXPECT_TRUE(map.erase("b"));
    model.erase(model_find("b"));
    check("erase the last");
    // A rename keeps the position: the order c, d, e becomes f, d, e.
    EXPECT_TRUE(map.rename("c", "f"));
    model_find("c")->first = "f";
    check("rename in place");
    // Refused renames return false and must leave the keys and the order unchanged, which the next
    // check confirms.
    EXPECT_FALSE(map.rename("f", "e")) << "a name in use";
    EXPECT_FALSE(map.rename("gone", "a")) << "an absent name";
    check("refused renames");
    EXPECT_TRUE(map.rename("f", "c"));
    model_find("f")->first = "c";
    check("rename back");
    // The copy gets its own index: a key added to it must not show up in the original.
    OrderedMap<QString, int> copy = map;
    copy.set("f", 9);
    EXPECT_FALSE(map.contains("f")); // a copy has its own index
    EXPECT_TRUE(copy.contains("f"));
    EXPECT_EQ(*copy.get("e"), *map.get("e"));
    // After the move, lookups in the new map still find the entry the copy had gained.
    OrderedMap<QString, int> moved = std::move(copy);
    EXPECT_EQ(*moved.get("f"), 9);
    // After clear, every probed key must report absent.
    map.clear();
    model.clear();
    check("clear");
}

// A kill between the save's temporary file getting its name and the rename leaves a complete copy
// under "<name>.XXXXXX". Start-up removes those, after the files are read, and nothing else.
TEST(SaveLeftovers, StartUpRemovesOnlyWhatTheSaveNamed) {
    const ProgramPaths paths = test_paths();
    const QDir data(paths.data_folder);
    const QString song = QDir::homePath() + "/Music/song.mp3";
    put_audio(song);
    GamesLibrary library;
    library.set("Kept", std::make_shared<Playlist>(Playlist{{song, "song"}}));
    ASSERT_TRUE(save_library_file(paths.library_file, library));
    // Every planted file holds a complete, valid library, so nothing in the contents tells a
    // leftover from a kept file and only the name decides.
    const QByteArray copy = library_to_stored_json(library);
    const QStringList leftovers = {"qel_library.json.ChLlDK", "qel_library.json.a1B2c3",
                                   "qel_active_cards.json.Zq09AB"};
    const QStringList kept = {
        "qel_library.json.backup",  // a host's own copy: a word, not what the save names
        "qel_library.json.ChLlDK7", // seven characters
        "qel_library.json.ChL-DK",  // not letters and digits
        "qel_library.jsonXChLlDK",  // no dot
        "notes.txt.ChLlDK",         // not a data file of the program
        "qel_library.json.unreadable-20240101-120000",
        "win.wav",
    };
    for (const QString& name : leftovers + kept)
        write_file(data.filePath(name), copy);
    ASSERT_TRUE(data.mkpath("qel_library.json.DiRrrr")); // a folder is never removed
    // A link whose name matches is kept, and so is its target; it stays in the expected listing
    // below.
    ASSERT_TRUE(QFile::link(data.filePath("notes.txt.ChLlDK"), data.filePath("qel_library.json.LiNk00")));
    // A matching name outside the data folder is left alone, so only the data folder is scanned.
    const QString outside = QDir::homePath() + "/qel_library.json.ChLlDK";
    write_file(outside, copy);

    // Building the harness runs start-up: the files are read first, then the leftovers are
    // removed.
    AppHarness app;
    EXPECT_EQ(app->games().library().keys(), library.keys()); // the real file was read
    QStringList want = kept;
    want << "qel_library.json"
         << "qel_library.json.DiRrrr"
         << "qel_library.json.LiNk00"
         << QFileInfo(app->night().log_path()).fileName(); // tonight's log, begun at start
    // Sorted to match the QDir::Name ordering requested from entryList.
    want.sort();
    EXPECT_EQ(
        data.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name),
        want);
    EXPECT_TRUE(QFileInfo::exists(outside));
}

// Five characters after the dot is too short. "aa.json" is a different name that only ends like
// "a.json". The data file itself must stay.
TEST(SaveLeftovers, NamesAreMatchedExactly) {
    const QString folder = QDir::homePath() + "/data";
    QDir().mkpath(folder);
    for (const QString name : {"a.json.XXXXXX", "a.json.XXXXX", "b.json.123456", "a.json", "aa.json.ABCDEF"})
        write_file(folder + "/" + name, "x");
    // The return value lists the removed names, which here are exactly the two six-character
    // leftovers.
    EXPECT_EQ(remove_save_leftovers(folder, {"a.json", "b.json"}),
              (QStringList{"a.json.XXXXXX", "b.json.123456"}));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files, QDir::Name),
              (QStringList{"a.json", "a.json.XXXXX", "aa.json.ABCDEF"}));
}

} // namespace
