// History, counters, the end of the queue, talkover across songs and failed song starts.
#include "audio/audio_mixer.h"
#include "tests/console/play_test_support.h"
#include "tests/support/fixtures.h"
#include "console/game_store.h"
#include "console/guest_screen.h"
#include "console/show.h"
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

namespace {
QStringList titles(int n) {
    QStringList out;
    for (int i = 1; i <= n; ++i)
        out << QStringLiteral("Song %1").arg(i);
    return out;
}

// Sets start 0, play 60, reveal 15 and fade-in 0 (the last entry 0), so each clip outlasts the
// test and no song ends on its own between presses.
void long_clips(QELBingoApp& app) {
    set_entries(app, QStringLiteral("0"), QStringLiteral("60"), QStringLiteral("15"), QStringLiteral("0"),
                QStringLiteral("0"));
}
} // namespace

// PLAY starts the first song and each NEXT starts one more, so after four presses five songs have
// started: the counter reads 5 of 30.
TEST(PlaybackRules, CounterCountsSongsOfTheGame) {
    AppHarness h;
    select_game(*h, titles(30));
    long_clips(*h);
    press(*h, h->ui().btn_play_pause);
    EXPECT_EQ(counter(*h), QStringLiteral("Song: 1 / 30"));
    EXPECT_EQ(now_playing(*h), QStringLiteral("PLAYING: Song 1"));
    for (int i = 0; i < 4; ++i)
        press(*h, h->ui().btn_next);
    EXPECT_EQ(counter(*h), QStringLiteral("Song: 5 / 30"));
    // The queue keeps only positions not yet started: 30 − 5 = 25.
    EXPECT_EQ(h->show().queue().size(), 25u);
    EXPECT_EQ(h->show().played_titles().size(), 5);
}

// A song enters the history only once it is left behind, numbered in the order it entered and
// listed newest first; a title already there gets no second row.
TEST(PlaybackRules, HistoryNumbersNewestFirstAndNeverTwice) {
    AppHarness h;
    select_game(*h, {QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Same"), QStringLiteral("Aqua"),
                     QStringLiteral("Same"), QStringLiteral("Last")});
    long_clips(*h);
    press(*h, h->ui().btn_next);               // One
    EXPECT_TRUE(h->show().history().isEmpty()); // not revealed, not skipped: not yet in the history
    EXPECT_TRUE(h->show().played_titles().contains(QStringLiteral("One")));
    for (int i = 0; i < 5; ++i)
        press(*h, h->ui().btn_next); // registers One, Two, Same, Aqua, Same (again: no entry)
    const QStringList expected = {QStringLiteral("#4: Aqua"), QStringLiteral("#3: Same"), QStringLiteral("#2: Two"),
                                  QStringLiteral("#1: One")};
    // Six presses started all six songs, but only five were left behind and "Same" counts once, so
    // four rows.
    EXPECT_EQ(h->show().history(), expected);
    EXPECT_EQ(history_rows(*h), expected);
    // Registers the current song ("Last") without starting another; calling it again adds nothing,
    // because "Last" is already listed.
    h->show().force_register_history(); // Last
    EXPECT_EQ(h->show().history().front(), QStringLiteral("#5: Last"));
    h->show().force_register_history();
    EXPECT_EQ(h->show().history().size(), 5);
}

// Runs once per answer to the Stop question, each time in a fresh harness, so the two runs share
// no state.
TEST(PlaybackRules, EndOfQueueSaysDoneThenAsksToStop) {
    for (bool yes : {true, false}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        AppHarness h;
        select_game(*h, {QStringLiteral("A"), QStringLiteral("B")});
        long_clips(*h);
        press(*h, h->ui().btn_next);
        press(*h, h->ui().btn_next);
        // The answer is set before the third press, because that press both says the queue is done
        // and asks whether to stop; the dialog stub replies with the stored answer.
        h.dialogs->answer(yes);
        press(*h, h->ui().btn_next);
        // Exactly two boxes: the "End" info first, then the "Stop" question.
        ASSERT_EQ(h.dialogs->shown.size(), 2u);
        EXPECT_EQ(h.dialogs->shown[0].kind, QStringLiteral("info"));
        EXPECT_EQ(h.dialogs->shown[0].title, QStringLiteral("End"));
        EXPECT_EQ(h.dialogs->shown[0].text, QStringLiteral("Done!"));
        EXPECT_EQ(h.dialogs->shown[0].parent, h.root.get());
        EXPECT_EQ(h.dialogs->shown[1].title, QStringLiteral("Stop"));
        EXPECT_EQ(h.dialogs->shown[1].default_answer, QStringLiteral("No")) << "Enter never resets the night";
        EXPECT_FALSE(h->audio()->music_playing());
        if (yes) {
            EXPECT_EQ(now_playing(*h), QStringLiteral("READY"));
            EXPECT_EQ(button_text(*h), QStringLiteral("PLAY"));
            EXPECT_EQ(countdown(*h), QStringLiteral("TIMER: 00.0"));
            // After Yes the counter shows the count with no total, the history is cleared, and the
            // queue again holds both positions.
            EXPECT_EQ(counter(*h), QStringLiteral("Song: 2"));
            EXPECT_TRUE(history_rows(*h).isEmpty());
            EXPECT_EQ(h->show().queue().size(), 2u);
            EXPECT_FALSE(h->show().current_song());
            // The game can be played again from the start.
            press(*h, h->ui().btn_play_pause);
            EXPECT_EQ(counter(*h), QStringLiteral("Song: 1 / 2"));
        } else {
            // The last song stays current, registered, with the music and its clock stopped.
            EXPECT_EQ(h->show().current_song(), QStringLiteral("B"));
            EXPECT_EQ(h->show().history(), (QStringList{QStringLiteral("#2: B"), QStringLiteral("#1: A")}));
            EXPECT_TRUE(h->show().clock_stopped());
            EXPECT_EQ(counter(*h), QStringLiteral("Song: 2 / 2"));
            // Nothing claims to play any more.
            EXPECT_EQ(now_playing(*h), QStringLiteral("ENDED: B"));
            EXPECT_EQ(button_text(*h), QStringLiteral("PLAY"));
            EXPECT_FALSE(h->show().is_playing());
        }
    }
}

// The reset is confirmed with Yes before the click; the checks below hold for the game's songs,
// its queue, its history and the screen.
TEST(PlaybackRules, MasterResetLeavesNothingOfTheWipedGameToPlay) {
    AppHarness h;
    select_game(*h, titles(3));
    long_clips(*h);
    press(*h, h->ui().btn_next);
    press(*h, h->ui().btn_next);
    ASSERT_TRUE(h->audio()->music_playing());
    h.dialogs->answer(true);
    button(h.root.get(), QStringLiteral("MASTER RESET"))->click();
    ASSERT_FALSE(h.dialogs->shown.empty());
    EXPECT_EQ(h.dialogs->shown.front().default_answer, QStringLiteral("No")); // Enter never wipes the night
    ASSERT_TRUE(h.dialogs->saw(QStringLiteral("info"), QStringLiteral("Reset"),
                               QStringLiteral("System wiped clean.")));
    // Checked straight after the reset and again after each button press below, so neither PLAY
    // nor NEXT can bring back anything of the wiped game.
    const auto expect_nothing_left = [&] {
        EXPECT_FALSE(h->audio()->music_playing());
        EXPECT_FALSE(h->show().current_song());
        EXPECT_TRUE(h->show().queue().empty());
        EXPECT_TRUE(h->show().history().isEmpty());
        EXPECT_TRUE(h->show().played_titles().isEmpty());
        EXPECT_TRUE(h->games().current()->empty());
        EXPECT_EQ(counter(*h), QStringLiteral("Song: 0 / 0"));
        EXPECT_EQ(now_playing(*h), QStringLiteral("READY"));
        EXPECT_EQ(button_text(*h), QStringLiteral("PLAY"));
        EXPECT_TRUE(history_rows(*h).isEmpty());
    };
    expect_nothing_left();
    // Each press is traced by the button's text, so a failure names the button that revived
    // something.
    for (QPushButton* b : {h->ui().btn_play_pause, h->ui().btn_next}) {
        SCOPED_TRACE(b->text().toStdString());
        press(*h, b);
        expect_nothing_left();
    }
}

// Without a selected game, PLAY starts nothing and shows no box, and stop_audio still leaves the
// counter at zero of zero.
TEST(PlaybackRules, StopWithoutAGameCountsZero) {
    AppHarness h;
    h.dialogs->answer(true);
    press(*h, h->ui().btn_play_pause); // nothing to play: no song, no box
    EXPECT_TRUE(h.dialogs->shown.empty());
    h->show().stop_audio();
    EXPECT_EQ(counter(*h), QStringLiteral("Song: 0 / 0"));
    EXPECT_TRUE(h->show().queue().empty());
}

TEST(PlaybackRules, WithoutTheMixerOnlyStopWorks) {
    // No such audio driver: the mixer does not open, as on a computer without sound.
    const QByteArray driver = qgetenv("SDL_AUDIODRIVER");
    qputenv("SDL_AUDIODRIVER", "no_such_driver");
    AppHarness h;
    qputenv("SDL_AUDIODRIVER", driver);
    // A null mixer is the state under test: every check below runs without audio.
    ASSERT_EQ(h->audio(), nullptr);
    select_game(*h, titles(3));
    press(*h, h->ui().btn_play_pause);
    press(*h, h->ui().btn_next);
    EXPECT_FALSE(h->show().current_song());
    // PLAY and NEXT started nothing, so all three positions are still queued.
    EXPECT_EQ(h->show().queue().size(), 3u);
    h.dialogs->answer(true);
    h->show().stop_audio();
    // Stop still works: confirmed with Yes, it leaves the counter at the three songs of the game.
    EXPECT_EQ(counter(*h), QStringLiteral("Song: 3"));
}

// Talkover lowers the music volume to 0.1 and is kept across NEXT and across a stop; it can only
// be switched while a song plays.
TEST(PlaybackRules, TalkoverLastsAcrossSongsAndResets) {
    AppHarness h;
    select_game(*h, titles(3));
    long_clips(*h);
    h->ui().btn_mute->click(); // nothing plays: nothing happens
    EXPECT_FALSE(h->show().is_muted());
    press(*h, h->ui().btn_next);
    h->ui().btn_mute->click();
    EXPECT_EQ(h->ui().btn_mute->text(), QStringLiteral("UNMUTE"));
    press(*h, h->ui().btn_next);
    EXPECT_TRUE(h->show().is_muted());
    EXPECT_EQ(h->ui().btn_mute->text(), QStringLiteral("UNMUTE"));
    // The second song starts at the talkover volume, not at full volume.
    EXPECT_NEAR(h->audio()->music_volume(), 0.1, 1e-9);
    h.dialogs->answer(true);
    h->show().stop_audio();
    EXPECT_TRUE(h->show().is_muted());
    EXPECT_NEAR(h->audio()->music_volume(), 0.1, 1e-9);
    h->ui().btn_mute->click(); // after the reset nothing plays, so it cannot be switched off yet
    EXPECT_TRUE(h->show().is_muted());
    press(*h, h->ui().btn_next);
    h->ui().btn_mute->click();
    EXPECT_FALSE(h->show().is_muted());
    // Switched off while a song plays, the volume returns to 1.0.
    EXPECT_NEAR(h->audio()->music_volume(), 1.0, 1e-9);
}

// Queue positions are zero-based into the three tracks: 7 and -1 name none and are skipped, so
// position 2 starts "Song 3" and only the stale 3 remains.
TEST(PlaybackRules, AQueuedPositionThatNamesNoTrackIsSkipped) {
    AppHarness h;
    select_game(*h, titles(3));
    long_clips(*h);
    h->show().begin_game({7, -1, 2, 3});
    press(*h, h->ui().btn_next);
    EXPECT_EQ(h->show().current_song(), QStringLiteral("Song 3"));
    EXPECT_EQ(h->show().queue(), std::deque<int>{3});
    h.dialogs->answer(false);
    press(*h, h->ui().btn_next); // only a stale position is left: the end of the queue
    EXPECT_TRUE(h.dialogs->saw(QStringLiteral("info"), QStringLiteral("End"), QStringLiteral("Done!")));
}

// Each case breaks one thing about the only song, "Tune", and checks the error box, what counts as
// played, and whether the clip and its clock run.
TEST(PlaybackRules, FailedSongStartShowsWhyAndCountsOnlyAStartedClip) {
    struct Case {
        QString what;
        QString file_ext; // empty: a file that does not exist
        QString start, play, reveal, fade_in;
        bool guest_screen;
        QStringList error_holds; // pieces the error text must hold
        bool plays;              // the clip and its clock run in spite of the failure
    };
    // The test clips are ten seconds long, as the "0:10" in the errors shows, so a start of 10 or
    // more is at or past the end.
    const std::vector<Case> cases = {
        {QStringLiteral("missing file"), QString(), "0", "60", "15", "0", false, {QStringLiteral("Tune")}, false},
        {QStringLiteral("mp3 start past end"), "mp3", "12", "60", "15", "0", false, {QStringLiteral("Tune"), QStringLiteral("0:10")}, false},
        {QStringLiteral("ogg start past end"), "ogg", "25", "60", "15", "0", false, {QStringLiteral("Tune"), QStringLiteral("0:10")}, false},
        {QStringLiteral("wav start at the end"), "wav", "10", "60", "15", "0", false, {QStringLiteral("Tune"), QStringLiteral("0:10")}, false},
        {QStringLiteral("m4a start past end"), "m4a", "11", "60", "15", "0", false, {QStringLiteral("Tune"), QStringLiteral("0:10")}, false},
        {QStringLiteral("negative start"), "mp3", "-5", "60", "15", "0", false, {QStringLiteral("Tune")}, false},
        {QStringLiteral("start not a number"), "mp3", "abc", "60", "15", "0", false, {QStringLiteral("Start(s):"), QStringLiteral("abc")}, false},
        {QStringLiteral("fade-in not a number"), "mp3", "0", "60", "15", "x", false, {QStringLiteral("Fade In:")}, false},
        {QStringLiteral("play not a number"), "mp3", "0", "", "15", "0", false, {QStringLiteral("Play(s):")}, false},
        {QStringLiteral("reveal not a number, screen open"), "mp3", "0", "60", "soon", "0", true, {QStringLiteral("Reveal(s):")}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what.toStdString());
        AppHarness h;
        QELBingoApp& app = *h;
        // The missing-file case still builds an mp3 game and then points its only track at a path
        // that does not exist.
        select_game(app, {QStringLiteral("Tune")}, c.file_ext.isEmpty() ? QStringLiteral("mp3") : c.file_ext);
        if (c.file_ext.isEmpty())
            (*app.games().current())[0].file = home_path() + QStringLiteral("/gone.mp3");
        // The fifth entry is 1 here, unlike the 0 of the other tests.
        set_entries(app, c.start, c.play, c.reveal, c.fade_in, QStringLiteral("1"));
        if (c.guest_screen)
            app.guest_screen().open();
        app.ui().chk_auto_play->setChecked(false); // the box is the failure's report without AUTO-PLAY
        const QString counter_before = counter(app);
        const QString line_before = now_playing(app);
        press(app, app.ui().btn_next);
        // Exactly one box per failed start, always of kind "error".
        ASSERT_EQ(h.dialogs->shown.size(), 1u);
        EXPECT_EQ(h.dialogs->shown[0].kind, QStringLiteral("error"));
        EXPECT_EQ(h.dialogs->shown[0].title, QStringLiteral("Error"));
        for (const QString& piece : c.error_holds)
            EXPECT_TRUE(h.dialogs->shown[0].text.contains(piece)) << h.dialogs->shown[0].text.toStdString();
        // A song counts as played once its clip starts; one that never started is not current, not
        // played and not counted. A setting that holds no number is not the song's fault: it stays next.
        const bool started = c.plays || c.what == QStringLiteral("play not a number");
        // A start or fade-in that is not a number keeps the song queued (size 1) and leaves the
        // now-playing line unchanged; every other failed start drops the song (size 0) and shows
        // CANNOT PLAY.
        const bool setting_fault = c.what.endsWith(QStringLiteral("not a number")) && !started;
        if (started) {
            EXPECT_EQ(app.show().current_song(), QStringLiteral("Tune"));
            EXPECT_TRUE(app.show().played_titles().contains(QStringLiteral("Tune")));
            EXPECT_EQ(now_playing(app), QStringLiteral("PLAYING: Tune"));
            EXPECT_EQ(counter(app), QStringLiteral("Song: 1 / 1"));
        } else {
            EXPECT_FALSE(app.show().current_song());
            EXPECT_TRUE(app.show().played_titles().isEmpty());
            EXPECT_EQ(counter(app), counter_before);
            EXPECT_EQ(now_playing(app), setting_fault ? line_before : QStringLiteral("CANNOT PLAY: Tune"));
            EXPECT_EQ(app.show().queue().size(), setting_fault ? 1u : 0u);
        }
        // No reveal is left waiting after a failure, whether or not the clip started.
        EXPECT_FALSE(app.show().reveal_pending());
        if (c.plays) {
            EXPECT_TRUE(app.show().is_playing());
            EXPECT_TRUE(app.audio()->music_playing());
            // A 60-second clip counts down from 60, so within a second the timer reads
            // 59-something and starts with "TIMER: 5".
            EXPECT_TRUE(wait_until([&] { return countdown(app).startsWith(QStringLiteral("TIMER: 5")); }, 1000));
        } else if (c.what != QStringLiteral("play not a number")) {
            EXPECT_FALSE(app.show().is_playing());
            EXPECT_FALSE(app.audio()->music_playing());
        } else {
            // The clip plays, but without a play length no clock runs for it.
            EXPECT_TRUE(app.audio()->music_playing());
            // Waits 150 ms so that a running clock would have moved the timer away from 00.0.
            pump_events(150);
            EXPECT_EQ(countdown(app), QStringLiteral("TIMER: 00.0"));
        }
        // Closes the guest screen that only the reveal case opened; for the other cases it was
        // never opened.
        app.guest_screen().close();
    }
}
