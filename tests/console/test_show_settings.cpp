// The show settings kept between runs: written on change, restored at the next start (the program
// built twice on the same HOME), a damaged file kept aside, and the master reset.
#include "console/show_settings.h"
#include "base/json_text.h"
#include "tests/support/window_input.h"
#include "tests/support/app_fixture.h"
#include "tests/support/fixtures.h"
#include "console/game_store.h"
#include "console/show_settings_store.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {
// The settings file's path in the harness's data folder. The tests check whether it exists as well
// as what it holds.
QString settings_file(const AppHarness& h) {
    return QDir(h.paths.data_folder).filePath("qel_settings.json");
}

// What the controls show, in the order of the settings struct.
struct Shown {
    QString start, play, reveal, fade_in, fade_out;
    int guest_font, card_font;
    bool auto_play;
    QString mode, game;
    // The defaulted comparison compares every member, so EXPECT_EQ can compare two Shown values
    // directly.
    bool operator==(const Shown&) const = default;
};

// Joins the fields with "|" so that a failing EXPECT_EQ prints both values on one readable line.
std::ostream& operator<<(std::ostream& os, const Shown& s) {
    return os << s.start.toStdString() << "|" << s.play.toStdString() << "|" << s.reveal.toStdString() << "|"
              << s.fade_in.toStdString() << "|" << s.fade_out.toStdString() << "|" << s.guest_font << "|"
              << s.card_font << "|" << s.auto_play << "|" << s.mode.toStdString() << "|"
              << s.game.toStdString();
}

// The game is the selector's current text, which can be a name the host typed but never selected,
// as one test below shows.
Shown shown(AppHarness& h) {
    return {h->ui().edit_start->text(),           h->ui().edit_play->text(),           h->ui().edit_reveal->text(),
            h->ui().edit_fade_in->text(),         h->ui().edit_fade_out->text(),       h->ui().slider_guest_font->value(),
            h->ui().slider_card_font->value(),      h->ui().chk_auto_play->isChecked(),
            game_mode_text(h->winner_check().game_mode()),
            h->ui().game_selector->currentText()};
}

// What a first start shows: entries 30, 42, 15, 1.0 and 1.0, both font sliders, auto play on,
// single bingo and no game.
const Shown START_VALUES = {"30", "42", "15", "1.0", "1.0", 60, 11, true, "SINGLE BINGO", ""};

void add_game(AppHarness& h, const QString& name) {
    // A file that exists is enough for the playlist entry; its content is not audio.
    const QString file = QDir(home_path()).filePath(name + ".mp3");
    write_file(file, "not really audio, but the file exists");
    h->games().library().set(name, std::make_shared<Playlist>(Playlist{{file, "Song of " + name}}));
    // The library must save, and refreshing puts the new game into the selector.
    ASSERT_TRUE(h->games().save_library());
    h->games().refresh_library_ui();
}

// Types into an entry as the host does: click, select all, type, leave with Tab.
void retype(AppHarness& h, QLineEdit* entry, const QString& text) {
    // Clicking focuses the entry, then select-all and Backspace empty it before typing. Tab moves
    // the focus on, which ends the edit.
    click_on(entry);
    entry->selectAll();
    key_click(h.root.get(), Qt::Key_Backspace);
    type_text(h.root.get(), text);
    key_click(h.root.get(), Qt::Key_Tab);
}

void show_window(AppHarness& h) {
    h.root->setWindowState(Qt::WindowNoState);
    h.root->resize(1280, 950);
    show_for_input(h.root.get());
}
} // namespace

TEST(ShowSettingsFile, StoredFormRoundTripsAndKeepsStartValuesForBadMembers) {
    ShowSettings s;
    s.start_s = 12;
    s.fade_in_s = 2.5;
    s.guest_font_size = 88;
    s.auto_play = false;
    s.game_mode = GameMode::Blackout;
    s.last_game = QChar(0xFEFF) + QString::fromUtf8("Caf\xC3\xA9 Night"); // U+FEFF is part of the name
    s.guest_screen_name = "HDMI-1";
    // Members left unset keep their start values, so play_s is stored as 42 and card_font_size as
    // 11.
    const QByteArray stored = show_settings_to_stored_json(s);
    // One line in the stored form; whole numbers as integers.
    EXPECT_TRUE(
        stored.startsWith("{\"start_s\": 12, \"play_s\": 42, \"reveal_s\": 15, \"fade_in_s\": 2.5, "
                          "\"fade_out_s\": 1, \"tv_font_size\": 88, \"card_font_size\": 11, "
                          "\"auto_play\": false, \"game_mode\": \"BLACKOUT BINGO\", "
                          "\"last_game\": \"\\ufeffCaf\\u00e9 Night\", \"tv_screen_name\": \"HDMI-1\""))
        << stored.toStdString();
    EXPECT_TRUE(stored.endsWith("}"));
    // The stored form is a single line, with no newline anywhere in it.
    EXPECT_FALSE(stored.contains('\n'));
    // Reading the stored text back must give a value equal to s in every member.
    auto back = show_settings_from_stored_json(stored);
    ASSERT_TRUE(back);
    EXPECT_TRUE(*back == s);

    struct Case {
        const char* json;
        ShowSettings expected;
    };
    ShowSettings loud_guest;
    loud_guest.guest_font_size = 100;
    ShowSettings double_mode;
    double_mode.game_mode = GameMode::Double;
    // Each member falls back to its start value on its own. "{}" gives the defaults; an unknown
    // key is ignored; 100 is taken but 101 and 7 are not; a string "70" is the wrong kind;
    // auto_play 1 is not a boolean, so it stays true while DOUBLE BINGO from the same text is
    // still used.
    const Case cases[] = {
        {"{}", ShowSettings{}},
        {"{\"tv_font_size\": 100, \"unknown\": [1, 2]}", loud_guest},
        {"{\"tv_font_size\": 101}", ShowSettings{}}, // off the slider's scale
        {"{\"card_font_size\": 7}", ShowSettings{}},
        {"{\"tv_font_size\": \"70\"}", ShowSettings{}},        // wrong kind
        {"{\"game_mode\": \"TRIPLE BINGO\"}", ShowSettings{}}, // no such mode
        {"{\"game_mode\": \"DOUBLE BINGO\", \"auto_play\": 1}", double_mode},
        {"{\"start_s\": null, \"fade_out_s\": \"1.0\"}", ShowSettings{}},
    };
    for (const Case& c : cases) {
        auto got = show_settings_from_stored_json(c.json);
        ASSERT_TRUE(got) << c.json;
        EXPECT_TRUE(*got == c.expected) << c.json;
    }
    // Empty text, a cut-off object, an array, a bare string and a partial literal all give no
    // value at all, not defaults.
    for (const char* damaged : {"", "{\"start_s\": 3", "[1, 2]", "\"text\"", "nul"})
        EXPECT_FALSE(show_settings_from_stored_json(damaged)) << damaged;

    // With the second argument true, whole numbers get ".0" (1 becomes "1.0"); with false, 30
    // stays "30". Fractions print as they are either way, as 2.25 and 30.5 show.
    EXPECT_EQ(str(setting_number_text(30, false)), "30");
    EXPECT_EQ(str(setting_number_text(1, true)), "1.0");
    EXPECT_EQ(str(setting_number_text(2.25, true)), "2.25");
    EXPECT_EQ(str(setting_number_text(30.5, false)), "30.5");
}

TEST(ShowSettings, FirstStartShowsTheStartValuesAndWritesNothing) {
    AppHarness h;
    EXPECT_EQ(shown(h), START_VALUES);
    // Nothing is written until something changes.
    EXPECT_FALSE(QFileInfo::exists(settings_file(h)));
}

TEST(ShowSettings, WrittenOnChangeAndRestoredAtTheNextStart) {
    // Declared outside the block so it outlives the first harness. The second harness, on the same
    // HOME, reads what the first one wrote.
    Shown changed;
    {
        AppHarness h;
        add_game(h, "Friday Quiz");
        add_game(h, "Saturday Party");
        show_window(h);
        retype(h, h->ui().edit_start, "45");
        EXPECT_TRUE(QFileInfo::exists(settings_file(h))) << "an edited entry is written at once";
        retype(h, h->ui().edit_play, "20.5");
        retype(h, h->ui().edit_reveal, "8");
        retype(h, h->ui().edit_fade_in, "2.5");
        retype(h, h->ui().edit_fade_out, "0.5");
        // The sliders are set directly rather than by keys; setting them is enough to store them.
        h->ui().slider_guest_font->setValue(75);
        h->ui().slider_card_font->setValue(14);
        click_on(h->ui().chk_auto_play);
        ASSERT_FALSE(h->ui().chk_auto_play->isChecked());
        // Clicking the double button sets DOUBLE BINGO.
        click_on(h->ui().btn_double);
        h->ui().game_selector->setEditText("Saturday Party");
        h->games().on_game_selected();
        // Then the host types another name without selecting it: the selected game is what counts.
        h->ui().game_selector->setEditText("Fri");
        changed = shown(h);
        // The selector reads "Fri" at this point, so the expected game is put back to the selected
        // one.
        changed.game = "Saturday Party";
    }
    AppHarness again;
    EXPECT_EQ(shown(again), changed);
    EXPECT_EQ(changed,
              (Shown{"45", "20.5", "8", "2.5", "0.5", 75, 14, false, "DOUBLE BINGO", "Saturday Party"}));
    // The "bg" colour property marks the selected mode's button.
    EXPECT_EQ(str(again->ui().btn_double->property("bg").toString()), "#EC4899") << "the mode shows as selected";
    EXPECT_EQ(again->ui().tree->topLevelItemCount(), 1) << "the last game is selected, its tracks listed";
    // The selected game has one track and none has been played, so the counter reads 0 of 1.
    EXPECT_EQ(str(again->ui().lbl_song_counter->text()), "Song: 0 / 1");
}

TEST(ShowSettings, TextsThatAreNotNumbersAreNotStored) {
    {
        AppHarness h;
        show_window(h);
        retype(h, h->ui().edit_start, "12");
        // Empty text, letters and a second point are not numbers, so each is set without replacing
        // the stored value.
        for (const QString& junk : {QStringLiteral(""), QStringLiteral("abc"), QStringLiteral("1.2.3")}) {
            h->ui().edit_start->setText(junk);
            h->ui().edit_fade_in->setText(junk);
        }
    }
    AppHarness again;
    EXPECT_EQ(str(again->ui().edit_start->text()), "12") << "the last number typed";
    // Fade in never held a number typed here, so its start value 1.0 comes back.
    EXPECT_EQ(str(again->ui().edit_fade_in->text()), "1.0");
}

TEST(ShowSettings, TheGuestScreensScreenIsKept) {
    {
        AppHarness h;
        h->settings().set_guest_screen_name("HDMI-2");
        // The name is stored through an explicit save.
        h->settings().save();
    }
    AppHarness again;
    EXPECT_EQ(str(again->settings().guest_screen_name()), "HDMI-2");
}

TEST(ShowSettings, ADamagedFileIsKeptAsideAndTheStartValuesUsed) {
    // Resolves the data folder the harness will use on this HOME, so the damaged file is in place
    // before the program starts.
    const auto paths = settle_program_paths(home_path());
    ASSERT_TRUE(paths);
    const QString file = QDir(paths->data_folder).filePath("qel_settings.json");
    // The object is cut off partway, so it cannot be parsed.
    const QByteArray damaged = "{\"start_s\": 45, \"play_s\": 2";
    write_file(file, damaged);
    AppHarness h;
    EXPECT_EQ(shown(h), START_VALUES);
    // The damage is handled without any dialog.
    EXPECT_TRUE(h.dialogs->shown.empty());
    const QStringList aside =
        QDir(h.paths.data_folder).entryList({"qel_settings.json.unreadable-*"}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(read_file(QDir(h.paths.data_folder).filePath(aside[0])).toStdString(), damaged.toStdString());
    EXPECT_FALSE(QFileInfo::exists(file));
    // The next change writes a good file beside the kept one.
    h->ui().slider_card_font->setValue(9);
    auto stored = show_settings_from_stored_json(read_file(file));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->card_font_size, 9);
}

TEST(ShowSettings, MasterResetRestoresTheStartValues) {
    {
        AppHarness h;
        add_game(h, "Friday Quiz");
        show_window(h);
        retype(h, h->ui().edit_reveal, "5");
        h->ui().slider_guest_font->setValue(90);
        h->ui().chk_auto_play->setChecked(false);
        h->winner_check().set_game_mode(GameMode::Blackout);
        h->settings().set_guest_screen_name("HDMI-2");
        h->ui().game_selector->setEditText("Friday Quiz");
        h->games().on_game_selected();
        ASSERT_TRUE(QFileInfo::exists(settings_file(h)));
        // The yes answer is queued before the wipe asks for confirmation.
        h.dialogs->answer(true);
        h->games().wipe_all_memory();
        EXPECT_TRUE(h.dialogs->saw("info", "Reset", "System wiped clean."));
        EXPECT_EQ(shown(h), START_VALUES);
        EXPECT_EQ(str(h->ui().btn_single->property("bg").toString()), "#EC4899");
        EXPECT_EQ(str(h->settings().guest_screen_name()), "");
        // The reset removes the settings file rather than writing the defaults, so the next start
        // is again a first start.
        EXPECT_FALSE(QFileInfo::exists(settings_file(h)));
    }
    AppHarness again;
    EXPECT_EQ(shown(again), START_VALUES);
    EXPECT_EQ(str(again->settings().guest_screen_name()), "");
}
