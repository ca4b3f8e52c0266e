// CHECK GAME through the application: the button, the progress window and its Cancel, the result
// table and its mends, and even loudness heard through SDL's disk audio driver.
#include "audio/audio_mixer.h"
#include "console/check_game_state.h"
#include "console/game_store.h"
#include "console/pre_show_check.h"
#include "console/show.h"
#include "precheck/check_game_window.h"
#include "precheck/track_check.h"
#include "tests/console/play_test_support.h"
#include "tests/support/check_game.h"
#include "tests/support/fixtures.h"
#include "tests/support/window_input.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QTableWidget>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>
#include <QtEndian>
#include <cmath>
#include <gtest/gtest.h>

namespace {
void select_playlist(QELBingoApp& app, const Playlist& playlist,
                     const QString& name = QStringLiteral("Check")) {
    app.games().library().set(name, std::make_shared<Playlist>(playlist));
    app.games().refresh_library_ui();
    app.ui().game_selector->setEditText(name);
    app.games().on_game_selected();
    ASSERT_EQ(app.games().current()->size(), playlist.size());
}

CheckResultWindow* results(QELBingoApp& app) {
    return app.precheck().state() ? app.precheck().state()->results.data() : nullptr;
}

bool select_row_of(CheckResultWindow* w, const QString& title, const QString& problem) {
    for (int r = 0; r < w->table()->rowCount(); ++r) {
        if (w->table()->item(r, 0)->text().endsWith(title) && w->table()->item(r, 1)->text() == problem) {
            w->table()->selectRow(r);
            return true;
        }
    }
    return false;
}

void click(QPushButton* button) {
    ASSERT_TRUE(button->isVisible() || !button->window()->isVisible());
    ASSERT_TRUE(button->isEnabled());
    button->click();
}
} // namespace

TEST(CheckGameApp, ChecksWithoutBlockingThenMendsFromTheTable) {
    AppHarness h;
    QELBingoApp& app = *h;
    ASSERT_TRUE(app.ui().btn_check_game);
    EXPECT_EQ(app.ui().btn_check_game->accessibleName(), QStringLiteral("CHECK GAME"));
    EXPECT_FALSE(app.ui().btn_check_game->toolTip().isEmpty());
    EXPECT_FALSE(app.ui().chk_even_loudness->toolTip().isEmpty());
    EXPECT_FALSE(app.ui().chk_even_loudness->isChecked()); // not before a game has been checked
    select_playlist(app, check_game_playlist());

    // The main window keeps running its timers while the workers decode.
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(10);
    click(app.ui().btn_check_game);
    ASSERT_TRUE(app.precheck().state() && app.precheck().state()->progress);
    EXPECT_TRUE(app.precheck().state()->progress->isVisible());
    EXPECT_FALSE(app.precheck().state()->progress->isModal());
    ASSERT_TRUE(wait_until([&] { return results(app) && results(app)->isVisible(); }, 120000));
    EXPECT_GT(ticks, 5);
    EXPECT_TRUE(!app.precheck().state()->progress ||
                !app.precheck().state()->progress->isVisible()); // closed

    CheckResultWindow* w = results(app);
    EXPECT_EQ(w->table()->rowCount(), 8);
    EXPECT_EQ(w->table()->item(0, 1)->text(), QStringLiteral("File missing"));
    EXPECT_EQ(w->table()->item(0, 0)->text(), QStringLiteral("2. Gone Song"));
    EXPECT_TRUE(app.ui().chk_even_loudness->isChecked()); // ticked once a game has been checked
    EXPECT_TRUE(read_file(app.data_folder() + QStringLiteral("/qel_settings.json"))
                    .contains("\"even_loudness\": true"));
    EXPECT_TRUE(QFile::exists(app.data_folder() + QStringLiteral("/qel_loudness.json")));

    // Rename one of the two tracks that share a title: both rows go.
    ASSERT_TRUE(select_row_of(w, QStringLiteral("Same Title"), QStringLiteral("Same title twice")));
    h.dialogs->answer(QStringLiteral("Another Title"));
    click(w->rename_button());
    EXPECT_EQ(w->table()->rowCount(), 6);
    int renamed = 0;
    for (const SongEntry& s : *app.games().current())
        renamed += s.title == QStringLiteral("Another Title");
    EXPECT_EQ(renamed, 1);

    // Remove the text file from the game.
    ASSERT_TRUE(select_row_of(w, QStringLiteral("Text File"), QStringLiteral("Cannot be played")));
    h.dialogs->answer(true);
    click(w->remove_button());
    EXPECT_EQ(w->table()->rowCount(), 5);
    EXPECT_EQ(app.games().current()->size(), check_game_playlist().size() - 1);
    EXPECT_EQ(app.ui().tree->topLevelItemCount(), static_cast<int>(app.games().current()->size()));

    // A second check reads what the first measured: no decoding, same table.
    click(app.ui().btn_check_game);
    ASSERT_TRUE(wait_until([&] { return !app.precheck().state()->run; }, 60000));
    EXPECT_EQ(results(app)->table()->rowCount(), 5);
}

TEST(CheckGameApp, AGameWithoutProblemsSaysSo) {
    AppHarness h;
    const Playlist all = check_game_playlist();
    select_playlist(*h, {all[0], all[2]});
    click(h->ui().btn_check_game);
    ASSERT_TRUE(wait_until([&] { return results(*h) && results(*h)->isVisible(); }, 60000));
    EXPECT_EQ(results(*h)->summary()->text(),
              QStringLiteral("No problems found: all 2 tracks of \"Check\" are ready to play."));
    EXPECT_FALSE(results(*h)->table()->isVisible());
}

// What the host meets on a night: a track without a title and one whose title has a character no card
// font has (an icon font's); the check's windows stand clear of EVEN LOUDNESS and every other control of the
// main window, so the host can use them while reading the result.
TEST(CheckGameApp, FindsBlankAndBadlyPrintingTitlesAndHidesNoControl) {
    AppOptions shown;
    shown.show = true;
    AppHarness h(shown);
    show_for_input(h.root.get());
    QELBingoApp& app = *h;
    const Playlist all = check_game_playlist();
    Playlist game{all[0], all[2], all[0]};
    game[1].title = QStringLiteral("  ");
    game[2].title = QStringLiteral("Արամ 上を \uE000");
    select_playlist(app, game);
    // The main window's controls where the host sees them now.
    const auto controls_now = [&] {
        std::vector<std::pair<QString, QRect>> controls;
        for (QWidget* w : h.root->findChildren<QWidget*>())
            if ((qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
                 qobject_cast<QSlider*>(w) || qobject_cast<QComboBox*>(w)) &&
                w->window() == h.root.get() && w->isVisible())
                controls.emplace_back(w->accessibleName(), QRect(w->mapToGlobal(QPoint(0, 0)), w->size()));
        return controls;
    };
    const auto hides_nothing = [&](QWidget* window) {
        const auto controls = controls_now();
        ASSERT_GT(controls.size(), 20u);
        const QRect r = window->frameGeometry();
        for (const auto& [name, rect] : controls)
            EXPECT_FALSE(r.intersects(rect))
                << window->windowTitle().toStdString() << " hides " << name.toStdString();
        EXPECT_TRUE(window->screen()->availableGeometry().contains(r)) << "on the screen";
    };

    click(app.ui().btn_check_game);
    ASSERT_TRUE(app.precheck().state()->progress);
    hides_nothing(app.precheck().state()->progress);
    ASSERT_TRUE(wait_until([&] { return results(app) && results(app)->isVisible(); }, 60000));
    CheckResultWindow* w = results(app);
    hides_nothing(w);
    EXPECT_GE(w->width(), CheckResultWindow::smallest_size().width());
    std::vector<std::pair<QString, QString>> rows;
    for (int r = 0; r < w->table()->rowCount(); ++r)
        rows.emplace_back(w->table()->item(r, 0)->text(), w->table()->item(r, 1)->text());
    EXPECT_EQ(rows, (std::vector<std::pair<QString, QString>>{
                        {QStringLiteral("2.   "), QStringLiteral("Title is blank")},
                        {QStringLiteral("3. Արամ 上を \uE000"), QStringLiteral("Title cannot be printed")}}));
}

TEST(CheckGameApp, CancelStopsTheCheckAndShowsNoResult) {
    AppHarness h;
    Playlist many;
    const Playlist all = check_game_playlist();
    for (int i = 0; i < 30; ++i)
        many.push_back({all[0].file, QStringLiteral("Track %1").arg(i)});
    select_playlist(*h, many);
    click(h->ui().btn_check_game);
    ASSERT_TRUE(h->precheck().state()->progress);
    click(h->precheck().state()->progress->cancel_button());
    EXPECT_TRUE(!h->precheck().state()->progress || !h->precheck().state()->progress->isVisible());
    ASSERT_TRUE(wait_until([&] { return !h->precheck().state()->run; }, 60000));
    EXPECT_FALSE(results(*h));
    EXPECT_LT(h->precheck().state()->analysed.size(), 30);
    // A check afterwards runs to its end.
    select_playlist(*h, {all[0], all[2]});
    click(h->ui().btn_check_game);
    EXPECT_TRUE(wait_until([&] { return results(*h) && results(*h)->isVisible(); }, 60000));
}

namespace {
constexpr int RATE = 44100;

// Plays one clip of the fixture game through the disk driver and returns its left channel.
class EvenLoudness : public ::testing::Test {
  protected:
    void SetUp() override {
        saved_driver_ = qgetenv("SDL_AUDIODRIVER");
        qputenv("SDL_AUDIODRIVER", "disk");
        const Playlist all = check_game_playlist();
        game_ = {all[0], all[7]}; // "Clean MP3" and "Loud Song", 12 dB apart
    }
    void TearDown() override {
        qputenv("SDL_AUDIODRIVER", saved_driver_);
        qunsetenv("SDL_DISKAUDIOFILE");
    }

    void check_the_game() {
        qputenv("SDL_DISKAUDIOFILE", (home_path() + QStringLiteral("/check.raw")).toUtf8());
        AppHarness h;
        select_playlist(*h, game_);
        click(h->ui().btn_check_game);
        ASSERT_TRUE(wait_until([&] { return results(*h) && results(*h)->isVisible(); }, 60000));
    }

    // The left channel of `track` played from Start(s) 30 for about a second and a half; with
    // `talkover`, the mute button goes down half way.
    std::vector<double> play(int track, bool even, bool talkover = false, bool expect_ticked = false,
                             const QString& start = QStringLiteral("30")) {
        const QString out = home_path() + QStringLiteral("/heard_%1.raw").arg(++plays_);
        qputenv("SDL_DISKAUDIOFILE", out.toUtf8());
        {
            AppHarness h;
            QELBingoApp& app = *h;
            select_playlist(app, game_);
            if (expect_ticked) {
                EXPECT_TRUE(app.ui().chk_even_loudness->isChecked()); // the check ticked it and it was stored
            }
            if (app.ui().chk_even_loudness->isChecked() != even)
                app.ui().chk_even_loudness->click();
            set_entries(app, start, QStringLiteral("42"), QStringLiteral("15"), QStringLiteral("0"),
                        QStringLiteral("0"));
            app.show().begin_game({track});
            press(app, app.ui().btn_next);
            EXPECT_TRUE(app.show().is_playing());
            pump_events(talkover ? 800 : 1500);
            if (talkover) {
                app.ui().btn_mute->click();
                pump_events(800);
            }
        }
        const QByteArray raw = read_file(out);
        std::vector<double> heard;
        bool started = false;
        for (qsizetype at = 0; at + 4 <= raw.size(); at += 4) {
            const double v = qFromLittleEndian<qint16>(raw.constData() + at) / 32768.0;
            started = started || std::abs(v) > 0.001;
            if (started)
                heard.push_back(v);
        }
        return heard;
    }

    static double rms_db(const std::vector<double>& s, double from_s, double to_s) {
        double sum = 0;
        std::size_t n = 0;
        for (auto i = static_cast<std::size_t>(from_s * RATE);
             i < static_cast<std::size_t>(to_s * RATE) && i < s.size(); ++i, ++n)
            sum += s[i] * s[i];
        return n ? 10 * std::log10(sum / static_cast<double>(n)) : -200;
    }
    static double peak(const std::vector<double>& s) {
        double p = 0;
        for (double v : s)
            p = std::max(p, std::abs(v));
        return p;
    }

    QByteArray saved_driver_;
    Playlist game_;
    int plays_ = 0;
};
} // namespace

TEST_F(EvenLoudness, TwoTracks12DbApartPlayAlikeWithTheSwitchAndApartWithout) {
    check_the_game();
    const std::vector<double> quiet_on = play(0, true, false, true);
    const std::vector<double> loud_on = play(1, true);
    const std::vector<double> quiet_off = play(0, false);
    const std::vector<double> loud_off = play(1, false);
    for (const auto* heard : {&quiet_on, &loud_on, &quiet_off, &loud_off}) {
        ASSERT_GT(heard->size(), static_cast<std::size_t>(RATE)) << "nothing was heard";
        EXPECT_LT(peak(*heard), 32767.0 / 32768.0); // no sample clips
    }
    EXPECT_NEAR(rms_db(loud_on, 0.2, 1.0) - rms_db(quiet_on, 0.2, 1.0), 0.0, 1.0);
    EXPECT_NEAR(rms_db(loud_off, 0.2, 1.0) - rms_db(quiet_off, 0.2, 1.0), 12.0, 1.0);
}

TEST_F(EvenLoudness, ANewStartIsMeasuredInTheBackgroundAndSaidUntilThen) {
    check_the_game(); // measured at Start(s) 30 only
    {
        AppHarness h;
        QELBingoApp& app = *h;
        show_for_input(app.root());
        select_playlist(app, game_);
        ASSERT_TRUE(app.ui().chk_even_loudness->isChecked());
        QLabel* status = app.ui().lbl_loudness_status;
        ASSERT_TRUE(status);
        EXPECT_FALSE(status->toolTip().isEmpty());
        EXPECT_EQ(status->accessibleName(), QStringLiteral("Even loudness status"));
        pump_events(900);
        EXPECT_EQ(status->text(), QString()); // everything measured at this window
        const int height = status->height();

        click_on(app.ui().edit_start);
        key_chord(app.root(), Qt::ControlModifier, Qt::Key_A);
        type_text(app.root(), QStringLiteral("12"));
        ASSERT_EQ(app.ui().edit_start->text(), QStringLiteral("12"));
        EXPECT_TRUE(wait_until(
            [&] { return status->text().startsWith(QStringLiteral("Measuring loudness: ")); }, 5000))
            << str(status->text());
        EXPECT_TRUE(status->text().contains(QStringLiteral("of 2 clips"))) << str(status->text());
        EXPECT_EQ(status->height(), height); // nothing below it moves when it speaks
        ASSERT_TRUE(wait_until([&] { return !app.precheck().state()->measuring; }, 60000));
        EXPECT_EQ(status->text(), QString());
        // Only the switch's clips at the new window were measured: no CHECK GAME window came up.
        EXPECT_FALSE(results(app));
    }
    // The next run has them from the loudness file, and the two clips play alike from Start(s) 12.
    const std::vector<double> quiet = play(0, true, false, false, QStringLiteral("12"));
    const std::vector<double> loud = play(1, true, false, false, QStringLiteral("12"));
    ASSERT_GT(quiet.size(), static_cast<std::size_t>(RATE));
    ASSERT_GT(loud.size(), static_cast<std::size_t>(RATE));
    EXPECT_NEAR(rms_db(loud, 0.2, 1.0) - rms_db(quiet, 0.2, 1.0), 0.0, 1.0);
}

TEST_F(EvenLoudness, AClipThatCannotBeMeasuredIsSaidToPlayAtItsOwnLevel) {
    check_the_game();
    AppHarness h;
    QELBingoApp& app = *h;
    select_playlist(app, game_);
    ASSERT_TRUE(app.ui().chk_even_loudness->isChecked());
    // Start(s) past the end of both songs: nothing of them can be measured there.
    app.ui().edit_start->setText(QStringLiteral("3000"));
    ASSERT_TRUE(wait_until(
        [&] { return app.precheck().state() && app.precheck().state()->measuring_total > 0; }, 5000));
    ASSERT_TRUE(wait_until([&] { return !app.precheck().state()->measuring; }, 60000));
    EXPECT_TRUE(app.ui().lbl_loudness_status->text().startsWith(
        QStringLiteral("2 of the game's clips could not be measured")))
        << str(app.ui().lbl_loudness_status->text());
    // Turning the switch off says nothing more; back at a measured window, nothing is said either.
    app.ui().chk_even_loudness->click();
    EXPECT_EQ(app.ui().lbl_loudness_status->text(), QString());
    app.ui().chk_even_loudness->click();
    app.ui().edit_start->setText(QStringLiteral("30"));
    pump_events(900);
    EXPECT_EQ(app.ui().lbl_loudness_status->text(), QString());
}

TEST_F(EvenLoudness, TalkoverStillGivesATenthOfTheLevel) {
    check_the_game();
    const std::vector<double> heard = play(1, true, true);
    ASSERT_GT(heard.size(), static_cast<std::size_t>(RATE));
    const double before = rms_db(heard, 0.1, 0.6);
    const double after = rms_db(heard, 1.1, 1.4);
    EXPECT_NEAR(after - before, -20.0, 1.0); // a tenth of the amplitude
}

TEST(CheckGameApp, TheHostManualExplainsCheckGameAfterItsOwnText) {
    AppHarness h;
    h->show_manual();
    QString shown;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* text = w->findChild<QTextEdit*>();
        if (w->windowTitle() == QStringLiteral("Host Manual") && w->isVisible() && text)
            shown = text->toPlainText();
    }
    ASSERT_TRUE(shown.startsWith(h->paths().user_manual_text));
    // After the manual's own text; the sections added later follow it.
    EXPECT_GE(shown.indexOf(check_game_manual_section()), h->paths().user_manual_text.size());
    EXPECT_TRUE(shown.contains(QStringLiteral("   - CHECK GAME (under the game buttons)")));
    EXPECT_TRUE(shown.contains(QStringLiteral("   - EVEN LOUDNESS plays every checked clip")));
}

TEST(CheckGameApp, ASongThatFailedToStartInTheShowIsListedFirst) {
    AppHarness h;
    const Playlist all = check_game_playlist();
    select_playlist(*h, {all[0], all[2], all[4]});
    h->show().add_failed_start_for_test(all[0].file); // readable now, but it failed in front of the room
    h->show().add_failed_start_for_test(all[4].file); // too short: the check's own reason is enough
    click(h->ui().btn_check_game);
    ASSERT_TRUE(wait_until([&] { return results(*h) && results(*h)->isVisible(); }, 60000));
    QTableWidget* t = results(*h)->table();
    ASSERT_EQ(t->rowCount(), 2);
    EXPECT_EQ(t->item(0, 0)->text(), QStringLiteral("1. Clean MP3"));
    EXPECT_EQ(t->item(0, 1)->text(), QStringLiteral("Did not start in the show"));
    EXPECT_EQ(t->item(1, 1)->text(), QStringLiteral("Shorter than Start(s)"));
}

// PLAY CLIP asks the helper and returns: the clip sounds once its first second is there. A press whose
// helper hangs holds up nothing, and a newer press wins over it (it never sounds nor reports); on its
// own, such a press ends in the error box when its wait runs out.
TEST(CheckGameApp, PlayClipNeverHoldsTheWindowsWhileTheHelperWorks) {
    AppHarness h;
    QELBingoApp& app = *h;
    const Playlist all = check_game_playlist();
    select_playlist(app, {all[0], all[4]});
    app.show().add_failed_start_for_test(all[0].file); // listed, though it plays
    click(app.ui().btn_check_game);
    ASSERT_TRUE(wait_until([&] { return results(app) && results(app)->isVisible(); }, 60000));
    CheckResultWindow* w = results(app);
    show_for_input(w);
    ASSERT_TRUE(select_row_of(w, QStringLiteral("Clean MP3"), QStringLiteral("Did not start in the show")));

    const QString hang = home_path() + QStringLiteral("/hang.sh");
    write_file(hang, "#!/bin/sh\nexec sleep 60\n");
    QFile::setPermissions(hang, QFile::permissions(hang) | QFileDevice::ExeOwner);
    const auto press_with_hanging_helper = [&] {
        qputenv("QEL_DECODER_CHILD", hang.toUtf8());
        qputenv("QEL_DECODER_DEADLINE_MS", "700");
        click_on(w->play_button());
        qunsetenv("QEL_DECODER_CHILD");
        qunsetenv("QEL_DECODER_DEADLINE_MS");
    };

    press_with_hanging_helper();
    EXPECT_TRUE(h.dialogs->shown.empty());
    click_on(w->play_button()); // the real helper this time
    ASSERT_TRUE(wait_until([&] { return app.audio()->music_playing(); }, 5000));
    pump_events(1500); // past the first press's wait
    EXPECT_TRUE(h.dialogs->shown.empty());
    app.audio()->halt_music();

    press_with_hanging_helper();
    EXPECT_TRUE(h.dialogs->shown.empty());
    ASSERT_TRUE(wait_until([&] { return !h.dialogs->shown.empty(); }, 5000));
    EXPECT_EQ(h.dialogs->shown[0].title, QStringLiteral("Error"));
    EXPECT_TRUE(h.dialogs->shown[0].text.contains(QStringLiteral("clean_a.mp3")))
        << str(h.dialogs->shown[0].text);
    EXPECT_FALSE(app.audio()->music_playing());
}
