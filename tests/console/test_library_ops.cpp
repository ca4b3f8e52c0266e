// The library operations through the application object, with scripted dialogs.
#include "library_test_support.h"
#include "tests/support/app_fixture.h"
#include "console/game_store.h"
#include "cards/card_memory.h"
#include "console/show.h"
#include "library/library_file.h"

#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <sys/stat.h>

namespace {

// The full text of the message shown after a game is added; saw() compares it whole, so any change
// to the wording must be made here as well.
const QString GAME_ADDED_TEXT = "Game successfully added and locked in!\n\nStep 3: Edit your playlist track "
                                "names if needed by double-clicking "
                                "them.\n\nStep 4: Go to the '2. PRINTING' section and choose how many to "
                                "print.\n\nOnce printed, your game is "
                                "completely set up and ready to play!";

QStringList selector_items(QComboBox* box) {
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

// Returns the first-column text of each top-level row in display order, for comparison with a
// playlist's titles.
QStringList tree_rows(QTreeWidget* tree) {
    QStringList out;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        out << tree->topLevelItem(i)->text(0);
    return out;
}

// Copies the queue and sorts it, so a shuffled queue can be checked against 0..n-1 as a
// permutation: each track index appears exactly once.
std::vector<int> sorted(std::deque<int> q) {
    std::vector<int> v(q.begin(), q.end());
    std::sort(v.begin(), v.end());
    return v;
}

// Builds 0 to n-1; for n of 5 this gives {0, 1, 2, 3, 4}.
std::vector<int> iota_vector(int n) {
    std::vector<int> v(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        v[static_cast<std::size_t>(i)] = i;
    return v;
}

// A folder of untagged files named "<prefix> NN.mp3", whose titles are their names.
QString make_folder(const QString& name, int tracks, const QString& prefix = "Song") {
    // Pads the index to two digits with zeros, so track 3 with prefix "Song" is "Song 03.mp3", and
    // file names sort in index order.
    const QString folder = home_path() + "/Music/" + name;
    for (int i = 0; i < tracks; ++i)
        put_audio(folder + QStringLiteral("/%1 %2.mp3").arg(prefix).arg(i, 2, 10, QLatin1Char('0')));
    return folder;
}

// Each test gets a fresh AppHarness. The helpers drive the game store the way the window's widgets
// would.
class LibraryOps : public ::testing::Test {
  protected:
    // Adds a folder as a dropped one would be (no dialogs).
    void add(const QString& folder) { app->games().add_new_game(folder, true); }
    // Puts the text in the selector and then runs the selection handler, which acts on whatever
    // text the box holds.
    void select(const QString& name) {
        app->ui().game_selector->setEditText(name);
        app->games().on_game_selected();
    }
    // Clears the selection first so only the listed rows end up selected; the order given does not
    // change the selection, which lets tests check which row is the topmost.
    void select_rows(std::initializer_list<int> rows) {
        app->ui().tree->clearSelection();
        for (int r : rows)
            app->ui().tree->topLevelItem(r)->setSelected(true);
    }
    QByteArray stored() { return read_file(app.paths.library_file); }

    AppHarness app;
};

// Scripted answers are used in order: the first goes to the folder chooser, the second to the name
// dialog.
TEST_F(LibraryOps, AddFolderWalksTakesAudioByNameAndSelectsTheNewGame) {
    const QString folder = home_path() + "/Music/Party Mix";
    put_audio(folder + "/A.MP3");
    put_audio(folder + "/b.Ogg");
    write_file(folder + "/c.flac", "x");
    write_file(folder + "/notes.txt", "x");
    put_audio(folder + "/._hidden.mp3");
    put_audio(folder + "/01 - Band - Tagged.mp3", "padded_title.mp3");
    put_audio(folder + "/sub/deeper/still/07 - Deep One.wav");
    put_audio(home_path() + "/Elsewhere/linked.mp3");
    // The link leads to a folder with audio outside the chosen one; its track is not among the
    // five taken.
    ASSERT_TRUE(QFile::link(home_path() + "/Elsewhere", folder + "/link to elsewhere"));
    // A named pipe with an audio extension. It is not taken, and the scan still finishes.
    ASSERT_EQ(mkfifo(QFile::encodeName(folder + "/pipe.mp3").constData(), 0600), 0);

    app.dialogs->answer(folder);
    app.dialogs->answer(QStringLiteral("Friday Night"));
    app->games().add_new_game();

    // The folder chooser starts in the Cloud_Playlists folder under the data folder, which the
    // call creates if needed.
    const auto folder_box = app.dialogs->of_kind("folder");
    ASSERT_EQ(folder_box.size(), 1u);
    EXPECT_EQ(folder_box[0].title, "Step 2: Select Downloaded Folder");
    EXPECT_EQ(folder_box[0].text, app->data_folder() + "/Cloud_Playlists");
    EXPECT_TRUE(QFileInfo(app->data_folder() + "/Cloud_Playlists").isDir());
    // The recorded text joins the prompt and the proposed default with "|"; the default is the
    // chosen folder's name.
    EXPECT_TRUE(app.dialogs->saw("text", "New Game", "Enter Game Name:|Party Mix"));
    EXPECT_TRUE(app.dialogs->saw("info", "Game Added", GAME_ADDED_TEXT));
    EXPECT_TRUE(app.dialogs->of_kind("error").empty());

    const Playlist& playlist = **app->games().library().get("Friday Night");
    QStringList titles = titles_of(playlist);
    // The five entries are A.MP3, b.Ogg, ._hidden.mp3, the tagged file and the deep .wav. c.flac,
    // notes.txt, the linked track and the pipe are left out.
    ASSERT_EQ(titles.size(), 5) << titles.join(" | ").toStdString();
    // The folder's own files (in the file system's order) come before those of its subfolders.
    EXPECT_EQ(titles.last(), "Deep One");
    EXPECT_EQ(playlist.back().file, folder + "/sub/deeper/still/07 - Deep One.wav");
    titles.removeLast();
    titles.sort();
    // Titles come from file names without their extension, except the tagged file, whose title
    // comes from its tag. "._hidden" becomes ". hidden", and the deep file loses its "07 - "
    // number.
    EXPECT_EQ(titles, (QStringList{". hidden", "A", "Padded Title", "b"}));
    for (const SongEntry& song : playlist)
        EXPECT_TRUE(song.file.startsWith(folder + "/")) << song.file.toStdString();

    // current() holds the very Playlist object kept in the library, so an edit made through either
    // is seen by both.
    EXPECT_EQ(app->games().current().get(), &playlist) << "the selected list is the library's own";
    EXPECT_EQ(selector_items(app->ui().game_selector), QStringList{"Friday Night"});
    EXPECT_EQ(app->ui().game_selector->currentText(), "Friday Night");
    EXPECT_EQ(tree_rows(app->ui().tree), titles_of(playlist));
    // The counter reads "Song: played / total"; nothing has been played yet.
    EXPECT_EQ(app->ui().lbl_song_counter->text(), "Song: 0 / 5");
    // The new game's queue holds each of the five track indexes once, in shuffled order.
    EXPECT_EQ(sorted(app->show().queue()), iota_vector(5));

    // The file holds exactly the library, in the stored form.
    QString expected = "{\"Friday Night\": [";
    // The expected JSON is built from the playlist itself, because the order of the folder's own
    // files follows the file system.
    for (std::size_t i = 0; i < playlist.size(); ++i)
        expected += QStringLiteral("%1{\"file\": \"%2\", \"title\": \"%3\"}")
                        .arg(i ? ", " : "", playlist[i].file, playlist[i].title);
    EXPECT_EQ(stored(), (expected + "]}").toUtf8());
}

TEST_F(LibraryOps, NothingChangesOnCancelEmptyNameOrAFolderWithoutAudio) {
    const QString folder = make_folder("Some Folder", 2);
    app->games().add_new_game(); // folder chooser cancelled
    app.dialogs->answer(folder);
    app.dialogs->answer(QString()); // empty name
    app->games().add_new_game();
    app.dialogs->answer(folder);
    app->games().add_new_game(); // name dialog cancelled
    // A folder holding only a text file and a flac adds nothing, and neither does a path that does
    // not exist.
    write_file(home_path() + "/Music/No Audio/readme.txt", "x");
    put_audio(home_path() + "/Music/No Audio/song.flac");
    app->games().add_new_game(home_path() + "/Music/No Audio", true);
    app->games().add_new_game(home_path() + "/Music/Does Not Exist", true);

    EXPECT_TRUE(app->games().library().empty());
    EXPECT_FALSE(QFileInfo::exists(app.paths.library_file));
    EXPECT_TRUE(app.dialogs->of_kind("info").empty());
    EXPECT_TRUE(app.dialogs->of_kind("error").empty());
    // Only the two runs that got past the folder chooser showed a name dialog; the dropped-folder
    // calls never ask for a name.
    EXPECT_EQ(app.dialogs->of_kind("text").size(), 2u);
}

TEST_F(LibraryOps, SameNameReplacesInPlaceNewNameGoesLastAndDropsAskNoName) {
    add(make_folder("Alpha", 2));
    add(make_folder("Beta", 3));
    add(make_folder("Gamma", 1));
    EXPECT_EQ(selector_items(app->ui().game_selector), (QStringList{"Alpha", "Beta", "Gamma"}));
    // Adding a dropped folder names the game after the folder without asking.
    EXPECT_TRUE(app.dialogs->of_kind("text").empty()) << "a dropped folder is named after itself";

    // A different folder stored as "Beta" through the name dialog, typed with blanks kept.
    const QString other = make_folder("Other", 4, "Other");
    app.dialogs->answer(other);
    app.dialogs->answer(QStringLiteral("Beta"));
    app->games().add_new_game();
    // Storing under an existing name replaces that game's tracks but keeps its place among the
    // keys.
    EXPECT_EQ(app->games().library().keys(), (std::vector<QString>{"Alpha", "Beta", "Gamma"}));
    QStringList beta = titles_of(**app->games().library().get("Beta"));
    beta.sort();
    EXPECT_EQ(beta, (QStringList{"Other 00", "Other 01", "Other 02", "Other 03"}));
    EXPECT_EQ(app->ui().game_selector->currentText(), "Beta");
    EXPECT_EQ(app->ui().lbl_song_counter->text(), "Song: 0 / 4");

    app.dialogs->answer(other);
    // The typed name is not trimmed, so " Beta " is a new key and is appended after the others.
    app.dialogs->answer(QStringLiteral(" Beta "));
    app->games().add_new_game();
    EXPECT_EQ(app->games().library().keys(), (std::vector<QString>{"Alpha", "Beta", "Gamma", " Beta "}));
    EXPECT_EQ(selector_items(app->ui().game_selector).last(), " Beta ");
    // The file starts with Alpha, the first game, so the replaced Beta did not move to the end in
    // storage either.
    EXPECT_TRUE(stored().startsWith("{\"Alpha\": [")) << stored().left(40).toStdString();
    EXPECT_TRUE(stored().contains("], \" Beta \": [{\"file\": "));

    // A trailing separator does not hide the folder's name.
    add(make_folder("Delta", 1) + "/");
    EXPECT_TRUE(app->games().library().contains("Delta"));
}

TEST_F(LibraryOps, SelectingShufflesAfreshAndEmptiesWhatWasPlayedButLeavesTheRest) {
    add(make_folder("Big", 30));
    add(make_folder("Small", 2));
    // Seeds the history, the played titles and a current song, to see which of these a selection
    // clears.
    app->show().set_played_for_test({"#1: Song 03"}, {"Song 03"});
    app->show().set_current_song_for_test("Song 03", false);
    app->ui().history_list->addItem("#1: Song 03");

    select("Big");
    const std::deque<int> first = app->show().queue();
    EXPECT_EQ(sorted(first), iota_vector(30));
    EXPECT_TRUE(app->show().history().isEmpty());
    EXPECT_TRUE(app->show().played_titles().isEmpty());
    // The current song and the history list widget keep their contents; only the show's history
    // and played titles are emptied.
    EXPECT_EQ(app->show().current_song(), std::optional<QString>("Song 03"));
    EXPECT_EQ(app->ui().history_list->count(), 1);
    EXPECT_EQ(app->ui().lbl_song_counter->text(), "Song: 0 / 30");
    EXPECT_EQ(app->ui().tree->topLevelItemCount(), 30);

    app->show().set_played_for_test({}, {"Song 05"});
    select("Big");
    // With 30 tracks, getting the same order twice is very unlikely, so a different queue shows
    // that a new shuffle was made.
    EXPECT_NE(app->show().queue(), first) << "each selection shuffles afresh";
    EXPECT_TRUE(app->show().played_titles().isEmpty());

    // Text that is no game's name changes nothing.
    const PlaylistRef before = app->games().current();
    const std::deque<int> queue = app->show().queue();
    // Matching is exact and case-sensitive: "big" and empty text name no game, so the current
    // list, queue, tree and counter all stay as they were.
    select("big");
    select("");
    EXPECT_EQ(app->games().current(), before);
    EXPECT_EQ(app->show().queue(), queue);
    EXPECT_EQ(app->ui().tree->topLevelItemCount(), 30);
    EXPECT_EQ(app->ui().lbl_song_counter->text(), "Song: 0 / 30");
}

TEST_F(LibraryOps, RenameActsOnTheTopmostSelectedRowAndKeepsBlanks) {
    add(make_folder("Game", 4));
    const QByteArray before = stored();
    const QStringList titles = titles_of(*app->games().current());

    app->games().rename_song_permanent(); // no row selected: nothing asked
    EXPECT_TRUE(app.dialogs->of_kind("text").empty());

    // Rows 3, 1 and 2 are given out of order; the dialog acts on row 1, the topmost.
    select_rows({3, 1, 2});
    app.dialogs->answer(QString());
    app->games().rename_song_permanent();
    // The rename dialog proposes the track's current title as its default.
    EXPECT_TRUE(app.dialogs->saw("text", "Rename", "Edit Title:|" + titles[1]));
    EXPECT_EQ(stored(), before) << "an empty answer changes nothing";
    app->games().rename_song_permanent(); // cancelled
    EXPECT_EQ(stored(), before);

    // Leading and trailing blanks and non-ASCII letters are kept in the new title.
    app.dialogs->answer(QStringLiteral("  New \u00c9 Title  "));
    app->games().rename_song_permanent();
    EXPECT_EQ(app->games().current()->at(1).title, "  New \u00c9 Title  ");
    EXPECT_EQ(app->ui().tree->topLevelItem(1)->text(0), "  New \u00c9 Title  ");
    EXPECT_EQ((*app->games().library().get("Game"))->at(1).title, "  New \u00c9 Title  ");
    EXPECT_TRUE(stored().contains("\"title\": \"  New \\u00c9 Title  \""));
    // The rows below the renamed one keep their titles.
    EXPECT_EQ(app->games().current()->at(2).title, titles[2]);
    EXPECT_EQ(app->games().current()->at(3).title, titles[3]);
}

TEST_F(LibraryOps, DeleteTrackRemovesTheTopmostAndKeepsTheQueueInStep) {
    add(make_folder("Game", 5));
    QStringList titles = titles_of(*app->games().current());
    app->games().delete_single_track(); // nothing selected: no question
    EXPECT_TRUE(app.dialogs->of_kind("yes_no").empty());

    // Sets the queue to this exact order of playlist indexes, so the effect of a deletion can be
    // traced.
    app->show().begin_game({4, 2, 0, 3, 1});
    // Rows 2 and 3 are selected; row 2, the topmost, is the one offered for deletion.
    select_rows({3, 2});
    // Answering no leaves all five tracks in place.
    app.dialogs->answer(false);
    app->games().delete_single_track();
    EXPECT_TRUE(app.dialogs->saw("yes_no", "Delete", "Remove track?"));
    EXPECT_EQ(app->games().current()->size(), 5u);

    select_rows({3, 2});
    app.dialogs->answer(true);
    app->games().delete_single_track();
    const QString deleted = titles.takeAt(2);
    EXPECT_EQ(titles_of(*app->games().current()), titles);
    EXPECT_EQ(tree_rows(app->ui().tree), titles_of(*app->games().current()));
    // Position 2 is gone; 3 and 4 moved down with their tracks.
    EXPECT_EQ(app->show().queue(), (std::deque<int>{3, 0, 2, 1}));
    EXPECT_FALSE(stored().contains(deleted.toUtf8()));
    EXPECT_TRUE(QFileInfo::exists(home_path() + "/Music/Game/" + deleted + ".mp3")) << "the audio file stays";
    // The counter is not recomputed after a deletion, so it still reports five tracks.
    EXPECT_EQ(app->ui().lbl_song_counter->text(), "Song: 0 / 5") << "the counter is left alone";
}

TEST_F(LibraryOps, DeletingTheLastTrackLeavesASelectableEmptyGame) {
    add(make_folder("Solo", 1));
    select_rows({0});
    app.dialogs->answer(true);
    app->games().delete_single_track();
    // The queue's only index pointed at the deleted track, so it is removed as well.
    EXPECT_TRUE(app->show().queue().empty());
    ASSERT_TRUE(app->games().library().contains("Solo"));
    // The game stays in the file with an empty list and can still be selected.
    EXPECT_TRUE(stored().contains("\"Solo\": []"));
    select("Solo");
    EXPECT_EQ(app->ui().lbl_song_counter->text(), "Song: 0 / 0");
    EXPECT_EQ(app->ui().tree->topLevelItemCount(), 0);
}

TEST_F(LibraryOps, DeleteGameAsksByNameAndKeepsCardsAndThePlayingList) {
    add(make_folder("Keep", 2));
    add(make_folder("Drop", 3));
    // Stores a card under key "1" with 25 cells for the game that is about to be deleted.
    app->games().cards().get_or_insert("Drop").set("1", QStringList(25, "x"));
    const PlaylistRef playing = app->games().current();
    const std::deque<int> queue = app->show().queue();

    // With an empty game box, delete_game returns without asking anything.
    app->ui().game_selector->setEditText(QString());
    app->games().delete_game();
    EXPECT_TRUE(app.dialogs->of_kind("yes_no").empty());

    const QByteArray before = stored();
    // A name that is not in the library still gets the question. Answering yes then changes
    // nothing and leaves the typed text in the box.
    app->ui().game_selector->setEditText("Nope");
    app.dialogs->answer(true);
    app->games().delete_game();
    EXPECT_TRUE(app.dialogs->saw("yes_no", "Confirm", "Delete 'Nope'?"));
    EXPECT_EQ(app.dialogs->shown.back().default_answer, "No"); // Enter never deletes a game
    EXPECT_EQ(stored(), before);
    EXPECT_EQ(app->ui().game_selector->currentText(), "Nope");
    EXPECT_EQ(app->ui().tree->topLevelItemCount(), 3);

    app->ui().game_selector->setEditText("Drop");
    app.dialogs->answer(false);
    app->games().delete_game();
    EXPECT_TRUE(app->games().library().contains("Drop"));

    app.dialogs->answer(true);
    app->games().delete_game();
    EXPECT_EQ(app->games().library().keys(), std::vector<QString>{"Keep"});
    EXPECT_EQ(selector_items(app->ui().game_selector), QStringList{"Keep"});
    // After the deletion the box is empty and the tree is cleared, yet current() and the queue are
    // untouched, so a round in progress can go on.
    EXPECT_EQ(app->ui().game_selector->currentText(), "");
    EXPECT_EQ(app->ui().tree->topLevelItemCount(), 0);
    EXPECT_FALSE(stored().contains("Drop"));
    EXPECT_EQ(app->games().current(), playing);
    EXPECT_EQ(app->show().queue(), queue);
    // The deleted game's printed cards and its audio files remain.
    EXPECT_TRUE(app->games().cards().contains("Drop"));
    EXPECT_TRUE(QFileInfo::exists(home_path() + "/Music/Drop/Song 00.mp3"));
}

TEST_F(LibraryOps, MasterResetWipesBothFilesAndMemoryOnlyOnYes) {
    add(make_folder("Game", 2));
    app->games().cards().get_or_insert("Game").set("1", QStringList(25, "x"));
    // A cards file is written so that its removal can be checked.
    write_file(app.paths.cards_file, "{\"Game\": {}}");

    // With no answer scripted, nothing is wiped: the library and the cards file remain.
    app->games().wipe_all_memory();
    const QString question =
        "\u26a0\ufe0f MASTER RESET \u26a0\ufe0f\nThis will permanently DELETE ALL data (libraries "
        "and cards). Continue?";
    EXPECT_TRUE(app.dialogs->saw("yes_no", "MASTER RESET", question));
    EXPECT_FALSE(app->games().library().empty());
    EXPECT_TRUE(QFileInfo::exists(app.paths.cards_file));

    const PlaylistRef playing = app->games().current();
    app.dialogs->answer(true);
    app->games().wipe_all_memory();
    EXPECT_TRUE(app->games().library().empty());
    EXPECT_TRUE(app->games().cards().empty());
    EXPECT_FALSE(QFileInfo::exists(app.paths.library_file));
    EXPECT_FALSE(QFileInfo::exists(app.paths.cards_file));
    EXPECT_EQ(app->ui().game_selector->count(), 0);
    EXPECT_EQ(app->ui().game_selector->currentText(), "");
    EXPECT_EQ(app->ui().tree->topLevelItemCount(), 0);
    // Nothing of the wiped game stays selected to play on.
    EXPECT_NE(app->games().current(), playing);
    EXPECT_TRUE(app->games().current()->empty());
    EXPECT_TRUE(app->show().queue().empty());
    EXPECT_TRUE(app.dialogs->saw("info", "Reset", "System wiped clean."));

    // Again, with neither file there.
    app.dialogs->shown.clear();
    app.dialogs->answer(true);
    app->games().wipe_all_memory();
    EXPECT_TRUE(app.dialogs->saw("info", "Reset", "System wiped clean."));
    EXPECT_TRUE(app.dialogs->of_kind("error").empty());
}

TEST_F(LibraryOps, RefreshShowsAppendedTracksWithoutTouchingTheQueue) {
    add(make_folder("Game", 2));
    add(make_folder("Other", 1));
    select("Game");
    const std::deque<int> queue = app->show().queue();
    const QStringList before = titles_of(*app->games().current());
    (*app->games().library().get("Game"))->push_back({"/x/new.mp3", "New Track"});
    app->games().library().set("Cloud", std::make_shared<Playlist>(Playlist{{"/x/c.mp3", "C"}}));
    app->games().refresh_library_ui();
    EXPECT_EQ(selector_items(app->ui().game_selector), (QStringList{"Game", "Other", "Cloud"}));
    EXPECT_EQ(app->ui().game_selector->currentText(), "Game");
    EXPECT_EQ(tree_rows(app->ui().tree), before + QStringList{"New Track"});
    EXPECT_EQ(app->show().queue(), queue);
    // The tree gains the new row, but the queue and the counter are left as they were, so the
    // counter still reports 2.
    EXPECT_EQ(app->ui().lbl_song_counter->text(), "Song: 0 / 2");
}

// RENAME GAME: the game keeps its place, tracks, queue and printed cards under the new name, in both files.
TEST_F(LibraryOps, RenameGameTakesItsPrintedCardsAlongAndRefusesANameInUse) {
    add(make_folder("Game", 2));
    add(make_folder("Other", 1));
    select("Game");
    app->games().cards().get_or_insert("Game").set("7", QStringList(25, "x"));
    app->games().cards().get_or_insert("Other").set("1", QStringList(25, "y"));
    // Saving the cards first puts both games in the cards file before any rename is tried.
    ASSERT_TRUE(app->games().save_cards_memory());
    const PlaylistRef playing = app->games().current();
    const std::deque<int> queue = app->show().queue();
    // button() finds the push button with this text under the root widget.
    QPushButton* rename = button(app.root.get(), "RENAME GAME");
    ASSERT_NE(rename, nullptr);
    EXPECT_EQ(rename->accessibleName(), "RENAME GAME");
    EXPECT_FALSE(rename->toolTip().isEmpty());
    // These lambdas reread the files from disk on every call, so each check sees what is stored at
    // that moment.
    const auto stored_cards = [&] { return read_card_memory_file(app.paths.cards_file).cards; };
    const auto stored_games = [&] { return load_library_file(app.paths.library_file).library.keys(); };

    // Each case gives the answer to script for the name dialog, and the kind and text of any
    // message that should follow it.
    struct Refused {
        const char* name;
        QVariant answer;
        QString kind, text; // what the host is told; nothing for a cancel or the same name
    };
    // An empty QVariant scripts a cancel. The same name and a blank name are dropped silently;
    // another game's name brings a warning.
    const Refused refused[] = {
        {"cancel", {}, {}, {}},
        {"the same name", "Game", {}, {}},
        {"blank", "   ", {}, {}},
        {"another game's name", "Other", "warning",
         "The name 'Other' is already in use. Choose another name."},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.name);
        app.dialogs->shown.clear();
        app.dialogs->answer(r.answer);
        rename->click();
        // The first dialog is always the name prompt, which proposes the current name.
        ASSERT_GE(app.dialogs->shown.size(), 1u);
        EXPECT_EQ(app.dialogs->shown[0].kind, "text");
        EXPECT_EQ(app.dialogs->shown[0].text, "New name for 'Game':|Game");
        if (r.kind.isEmpty())
            EXPECT_EQ(app.dialogs->shown.size(), 1u);
        else
            EXPECT_TRUE(app.dialogs->saw(r.kind, "Rename Game", r.text));
        EXPECT_EQ(app->games().library().keys(), (std::vector<QString>{"Game", "Other"}));
        EXPECT_EQ(stored_games(), (std::vector<QString>{"Game", "Other"}));
        EXPECT_TRUE(stored_cards().contains("Game"));
    }

    app.dialogs->answer(QString("Friday Quiz"));
    rename->click();
    EXPECT_EQ(app->games().library().keys(), (std::vector<QString>{"Friday Quiz", "Other"}));
    EXPECT_EQ(stored_games(), (std::vector<QString>{"Friday Quiz", "Other"}));
    const CardDatabase cards = stored_cards();
    // The renamed game keeps first place in the cards file's key order, just as in the library.
    EXPECT_EQ(cards.keys(), (std::vector<QString>{"Friday Quiz", "Other"}));
    ASSERT_TRUE(cards.contains("Friday Quiz"));
    EXPECT_TRUE(cards.get("Friday Quiz")->contains("7"));
    EXPECT_EQ(app->ui().game_selector->currentText(), "Friday Quiz");
    EXPECT_EQ(selector_items(app->ui().game_selector), (QStringList{"Friday Quiz", "Other"}));
    EXPECT_EQ(app->games().current(), playing);
    EXPECT_EQ(app->games().current_name(), "Friday Quiz");
    EXPECT_EQ(app->show().queue(), queue);
    // Written whole: nothing of the saves is left beside the files.
    EXPECT_EQ(QDir(app.paths.data_folder).entryList({"qel_*.json.*"}, QDir::Files), QStringList{});

    app.dialogs->shown.clear();
    // An empty box and a name not in the library each get an information message instead of the
    // name prompt.
    app->ui().game_selector->setEditText("");
    rename->click();
    EXPECT_TRUE(app.dialogs->saw("info", "Rename Game", "Choose the game to rename in the game box first."));
    app->ui().game_selector->setEditText("Nope");
    rename->click();
    EXPECT_TRUE(app.dialogs->saw("info", "Rename Game", "There is no game named 'Nope'."));
}

TEST_F(LibraryOps, RenameGameWhoseCardsCannotBeSavedKeepsTheOldNameInBothFiles) {
    add(make_folder("Game", 2));
    select("Game");
    app->games().cards().get_or_insert("Game").set("7", QStringList(25, "x"));
    ASSERT_TRUE(app->games().save_cards_memory());
    // The card memory cannot be replaced: a folder stands where its temporary file would be renamed to.
    QFile::remove(app.paths.cards_file);
    QDir().mkpath(app.paths.cards_file);
    app.dialogs->answer(QString("Friday Quiz"));
    button(app.root.get(), "RENAME GAME")->click();
    const auto errors = app.dialogs->of_kind("error");
    ASSERT_EQ(errors.size(), 1u);
    // The rename is undone when the cards cannot be saved: the library, the cards in memory, the
    // library file and the game box all keep "Game".
    EXPECT_TRUE(errors[0].text.startsWith("The game keeps its name 'Game'")) << errors[0].text.toStdString();
    EXPECT_EQ(app->games().library().keys(), std::vector<QString>{"Game"});
    EXPECT_TRUE(app->games().cards().contains("Game"));
    EXPECT_EQ(load_library_file(app.paths.library_file).library.keys(), std::vector<QString>{"Game"});
    EXPECT_EQ(app->ui().game_selector->currentText(), "Game");
}

TEST_F(LibraryOps, AFailedSaveIsShownByFileAndTheLibraryIsKept) {
    // A folder where the library file should be makes every save fail.
    QDir().mkpath(app.paths.library_file);
    add(make_folder("Game", 2));
    const auto errors = app.dialogs->of_kind("error");
    ASSERT_EQ(errors.size(), 1u);
    // The error names the library path in the platform's native separators.
    EXPECT_TRUE(errors[0].text.contains(QDir::toNativeSeparators(app.paths.library_file)))
        << errors[0].text.toStdString();
    // The new game stays in memory and in the tree even though the save failed.
    EXPECT_EQ(app->games().library().keys(), std::vector<QString>{"Game"});
    EXPECT_EQ(app->ui().tree->topLevelItemCount(), 2);
}

TEST_F(LibraryOps, ALongScanKeepsTheWindowAliveAndShowsFilesFound) {
    const QString folder = make_folder("Many", 120);
    // A zero delay makes the progress dialog appear at once instead of after a wait.
    app->games().set_scan_dialog_delay_ms(0);
    QStringList seen;
    int ticks = 0;
    QTimer watcher;
    // A zero-interval timer fires only when the event loop gets a turn, so ticks counts the turns
    // taken during the scan. On each turn it records the label of any visible progress dialog.
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        ++ticks;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QProgressDialog*>(w); box && box->isVisible())
                seen << box->labelText();
    });
    watcher.start(0);
    add(folder);
    watcher.stop();
    EXPECT_GT(ticks, 0) << "events were processed during the scan";
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](const QString& s) { return s.contains("found"); }))
        << seen.join(" | ").toStdString();
    // Once add() returns, no progress dialog is still visible.
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<QProgressDialog*>(w) && w->isVisible()) << "the progress box is gone";
    EXPECT_EQ((*app->games().library().get("Many"))->size(), 120u);
}

TEST(LibraryTitles, AddedTracksTakeTheirTitleByTheTagReaderFlag) {
    // The same tagged file, named by its number, artist and title: its tag's title while the tag reader
    // is there, else the title part of its name.
    struct Case {
        bool tag_reader;
        QString title;
    };
    // Each case builds its own harness with the tag reader on or off, and uses its own folder.
    for (const Case& c : {Case{true, "Padded Title"}, Case{false, "Named By File"}}) {
        SCOPED_TRACE(c.tag_reader);
        AppOptions options;
        options.components.tag_reader_ok = c.tag_reader;
        AppHarness app(options);
        const QString folder = home_path() + (c.tag_reader ? "/Music/Tags" : "/Music/NoTags");
        put_audio(folder + "/03 - Artist - Named By File.mp3", "padded_title.mp3");
        app->games().add_new_game(folder, true);
        // The game is named after the last part of the folder path.
        const PlaylistRef* game = app->games().library().get(QFileInfo(folder).fileName());
        ASSERT_NE(game, nullptr);
        EXPECT_EQ(titles_of(**game), QStringList{c.title});
    }
}

} // namespace
