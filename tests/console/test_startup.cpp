// Start-up: the data folder, the win sound, the shipped pictures and the background, the error path.
#include "console/entry_point.h"
#include "console/startup.h"
#include "tests/support/app_fixture.h"
#include "tests/support/fixtures.h"
#include "console/game_store.h"
#include "console/guest_screen.h"
#include "console/show_settings_store.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {
QString home() { return QDir::homePath(); }

// Any older copy is removed first because QFile::copy does not overwrite an existing file. A
// failed ASSERT here ends only this helper.
void copy_resource(const QString& name, const QString& to_folder) {
    QDir().mkpath(to_folder);
    QFile::remove(to_folder + QLatin1Char('/') + name);
    ASSERT_TRUE(QFile::copy(QStringLiteral(BINGO_SOURCE_DIR "/resources/") + name, to_folder + QLatin1Char('/') + name));
}
} // namespace

TEST(DataFolder, MadeOnTheDesktopWithAMissingDesktopFolder) {
    ASSERT_FALSE(QFileInfo::exists(home() + "/Desktop"));
    // Creates the missing Desktop folder and the data folder inside it. p tests true on success
    // and carries error text on failure.
    auto p = settle_program_paths(home());
    ASSERT_TRUE(p) << p.error.toStdString();
    EXPECT_EQ(p->data_folder, home() + "/Desktop/QEL_Music_Bingo");
    EXPECT_TRUE(QFileInfo(p->data_folder).isDir());
    EXPECT_EQ(p->library_file, p->data_folder + "/qel_library.json");
    EXPECT_EQ(p->cards_file, p->data_folder + "/qel_active_cards.json");
    EXPECT_EQ(p->win_sound_path, p->data_folder + "/win.wav");
}

TEST(DataFolder, ExistingFolderIsUsedAsItIs) {
    // The folder already exists with a file in it, which must come through untouched.
    write_file(home() + "/Desktop/QEL_Music_Bingo/keep.txt", "mine");
    auto p = settle_program_paths(home());
    ASSERT_TRUE(p);
    EXPECT_EQ(p->data_folder, home() + "/Desktop/QEL_Music_Bingo");
    EXPECT_EQ(read_file(p->data_folder + "/keep.txt"), QByteArray("mine"));
}

TEST(DataFolder, FallsBackToDocumentsWhenTheDesktopCannotBeMade) {
    // A plain file named Desktop keeps the folder from being made there, so Documents is used
    // instead.
    write_file(home() + "/Desktop", "a file where the Desktop folder should be");
    auto p = settle_program_paths(home());
    ASSERT_TRUE(p);
    EXPECT_EQ(p->data_folder, home() + "/Documents/QEL_Music_Bingo");
    EXPECT_TRUE(QFileInfo(p->data_folder).isDir());
    // The manual names the folder in use.
    EXPECT_TRUE(p->user_manual_text.contains("   - Data Folder: " + QDir::toNativeSeparators(p->data_folder) + "\n"));
}

TEST(DataFolder, NeitherFolderPossibleIsAClearFailure) {
    // With both names taken by files, there is no folder to fall back to, so the call fails with
    // an error.
    write_file(home() + "/Desktop", "x");
    write_file(home() + "/Documents", "x");
    auto p = settle_program_paths(home());
    ASSERT_FALSE(p);
    EXPECT_TRUE(p.error.contains("data folder could not be created"));
}

TEST(DataFolder, DataFilesAppearOnlyWhenFirstWritten) {
    AppHarness h;
    // Only the folder is made at start; the library and cards files appear on their first write.
    EXPECT_TRUE(QFileInfo(h.paths.data_folder).isDir());
    EXPECT_FALSE(QFileInfo::exists(h.paths.library_file));
    EXPECT_FALSE(QFileInfo::exists(h.paths.cards_file));
}

TEST(Manual, TextHasSixteenLinesWithVersionAndFolder) {
    const QString text = build_user_manual_text("6.8.1", "/home/host/Desktop/QEL_Music_Bingo");
    ASSERT_TRUE(text.endsWith('\n'));
    // The trailing newline is dropped before splitting, so the split does not add an empty last
    // element; 16 lines remain.
    const QStringList lines = text.left(text.size() - 1).split('\n');
    ASSERT_EQ(lines.size(), 16);
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], QString::fromUtf8("\xF0\x9F\x8E\xA4 QEL GAMES - MUSIC BINGO HOST OPERATIONS GUIDE (v6.8.1 Win/Mac)"));
    EXPECT_TRUE(lines[4].startsWith(QString::fromUtf8("   - Option A (Official Library): Click '\xE2\x98\x81\xEF\xB8\x8F GAME LIBRARY'")));
    EXPECT_EQ(lines[8], "   - Data Folder: /home/host/Desktop/QEL_Music_Bingo");
    for (int i : {0, 2, 6, 12})
        EXPECT_TRUE(lines[i].isEmpty()) << i;
    for (int i : {4, 5, 8, 9, 10, 11, 14, 15})
        EXPECT_TRUE(lines[i].startsWith("   - ")) << i;
}

TEST(ResourcePath, CurrentFolderWhenNotInstalled) {
    // Without an installed location, a resource name resolves against the current folder.
    EXPECT_EQ(resource_path("logo.png"), QDir::current().absoluteFilePath("logo.png"));
}

struct WinSoundCase {
    const char* name;
    // shipped and shipped_bad both stand for the resource folder, which the current folder plays
    // here.
    bool shipped;      // a good win.wav in the resource folder
    bool shipped_bad;  // a damaged one instead
    bool in_data;      // a good win.wav in the data folder
    bool audio_enabled;
    bool win_sound;
};

class WinSound : public ::testing::TestWithParam<WinSoundCase> {};

TEST_P(WinSound, LookupOrderAndDamage) {
    const auto c = GetParam();
    if (c.shipped)
        copy_resource("win.wav", QDir::currentPath());
    if (c.shipped_bad)
        write_file(QDir::current().filePath("win.wav"), QByteArray("RIFF\x10\0\0\0WAVEjunkjunkjunk", 24));
    if (c.in_data)
        copy_resource("win.wav", home() + "/Desktop/QEL_Music_Bingo");
    AppHarness h;
    // win_sound reports whether a sound loaded; audio() is null once audio has been turned off.
    EXPECT_EQ(h->win_sound(), c.win_sound);
    EXPECT_EQ(h->audio() != nullptr, c.audio_enabled);
}

// The name function uses each case's name field as the test's suffix.
INSTANTIATE_TEST_SUITE_P(
    Cases, WinSound,
    ::testing::Values(WinSoundCase{"shipped_only", true, false, false, true, true},
                      WinSoundCase{"data_folder_only", false, false, true, true, true},
                      WinSoundCase{"both", true, false, true, true, true},
                      WinSoundCase{"neither_keeps_audio_on", false, false, false, true, false},
                      // The shipped file is tried first, and its failure ends the audio sequence even when a
                      // good one waits in the data folder.
                      WinSoundCase{"damaged_shipped_turns_audio_off", false, true, true, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WinSound, ShippedOneIsPreferredOverTheDataFolders) {
    // The shipped copy is placed in the current folder, which plays the resource folder.
    copy_resource("win.wav", QDir::currentPath());
    // A data-folder file that would fail to load proves which one was taken.
    write_file(home() + "/Desktop/QEL_Music_Bingo/win.wav", "not a sound");
    AppHarness h;
    EXPECT_NE(h->audio(), nullptr);
    EXPECT_TRUE(h->win_sound());
}

// Three harnesses run in turn on the same home: no picture, then the shipped one, then a custom
// one added.
TEST(Background, CustomThenShippedThenNone) {
    {
        AppHarness h;
        EXPECT_FALSE(h->guest_screen().has_background());
        // With no file present the path still names the shipped location, and has_background is
        // false.
        EXPECT_EQ(h->guest_screen().background_path(), QDir::current().absoluteFilePath("tv_background.jpg"));
    }
    copy_resource("tv_background.jpg", QDir::currentPath());
    {
        AppHarness h;
        EXPECT_TRUE(h->guest_screen().has_background());
        EXPECT_EQ(h->guest_screen().background_path(), QDir::current().absoluteFilePath("tv_background.jpg"));
    }
    // The logo, copied and renamed to the custom name, gives the data folder a picture that is
    // preferred over the shipped one.
    copy_resource("logo.png", home() + "/Desktop/QEL_Music_Bingo");
    QFile::rename(home() + "/Desktop/QEL_Music_Bingo/logo.png", home() + "/Desktop/QEL_Music_Bingo/custom_tv_bg.jpg");
    {
        AppHarness h;
        EXPECT_TRUE(h->guest_screen().has_background());
        EXPECT_EQ(h->guest_screen().background_path(), h->resources().custom_background_path);
        EXPECT_EQ(h->resources().custom_background_path, h.paths.data_folder + "/custom_tv_bg.jpg");
    }
}

TEST(ShippedPictures, FlagsFollowTheFilesPresentAtStart) {
    copy_resource("logo.png", QDir::currentPath());
    copy_resource("Host_check_in.png", QDir::currentPath());
    AppHarness h;
    EXPECT_TRUE(h->resources().has_logo);
    // qrcode.png was not copied, so has_qr is false while qr_path still names where it would be.
    EXPECT_FALSE(h->resources().has_qr);
    EXPECT_TRUE(h->resources().has_host_qr);
    EXPECT_EQ(h->resources().qr_path, QDir::current().absoluteFilePath("qrcode.png"));
}

TEST(StartState, FieldsHoldTheirStartValues) {
    AppHarness h;
    EXPECT_TRUE(h->games().library().empty());
    EXPECT_TRUE(h->games().current() && h->games().current()->empty());
    EXPECT_TRUE(h->games().cards().empty());
    EXPECT_TRUE(h->show().queue().empty());
    EXPECT_TRUE(h->show().history().isEmpty());
    EXPECT_TRUE(h->show().played_titles().isEmpty());
    EXPECT_FALSE(h->show().current_song().has_value());
    EXPECT_FALSE(h->show().is_playing());
    EXPECT_FALSE(h->show().is_paused());
    EXPECT_FALSE(h->show().is_muted());
    EXPECT_EQ(h->show().current_song_id(), 0);
    EXPECT_EQ(h->show().remaining_play_s(), 0.0);
    EXPECT_FALSE(h->show().clock_stopped());
    EXPECT_FALSE(h->show().reveal_pending());
    EXPECT_EQ(h->show().reveal_remaining_ms(), 0.0);
    EXPECT_FALSE(h->show().song_revealed());
    EXPECT_EQ(h->winner_check().game_mode(), GameMode::Single);
    EXPECT_FALSE(h->winner_check().verification_active());
    EXPECT_FALSE(h->winner_check().verification_cid().has_value());
    EXPECT_TRUE(h->winner_check().verification_songs().isEmpty());
    EXPECT_FALSE(h->guest_screen().window());
    // A fresh Guest Screen starts scrolled to 600.
    EXPECT_EQ(h->guest_screen().scroll_y(), 600);
    EXPECT_FALSE(h->guest_screen().background_image().has_value());
    // Show settings at their defaults.
    EXPECT_EQ(*h->settings().start_offset(), 30);
    EXPECT_EQ(*h->settings().play_duration(), 42);
    EXPECT_EQ(*h->settings().reveal_time(), 15);
    EXPECT_EQ(*h->settings().fade_in_time(), 1.0);
    EXPECT_EQ(*h->settings().fade_out_time(), 1.0);
    EXPECT_EQ(h->settings().guest_font_size(), 60);
    EXPECT_EQ(h->settings().card_font_size(), 11);
    EXPECT_TRUE(h->settings().auto_play_active());
}

TEST(EntryPoint, MissingLibrariesShowOnlyTheErrorBox) {
    ScriptedDialogs recorded;
    Components c;
    c.libraries_ok = false;
    c.missing_lib_error = "The audio mixer (SDL2_mixer 2) could not be found.";
    // Exactly one error box is recorded, with "Missing Libraries: " put before the detected
    // message.
    show_missing_libraries(c, recorded.make());
    ASSERT_EQ(recorded.shown.size(), 1u);
    EXPECT_EQ(recorded.shown[0].kind, "error");
    EXPECT_EQ(recorded.shown[0].title, "Error");
    EXPECT_EQ(recorded.shown[0].text, "Missing Libraries: The audio mixer (SDL2_mixer 2) could not be found.");
}

TEST(EntryPoint, EveryComponentIsFound) {
    // Runs detection for real, so every component must be present where the tests run.
    const Components c = detect_components();
    EXPECT_TRUE(c.libraries_ok) << c.missing_lib_error.toStdString();
    EXPECT_TRUE(c.tag_reader_ok);
    EXPECT_TRUE(c.image_lib_ok);
    EXPECT_TRUE(c.dnd_ok);
}
