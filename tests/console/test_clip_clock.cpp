// The clip clock and the timed reveal, with short real durations.
#include "audio/audio_mixer.h"
#include "audio/clock_worker.h"
#include "tests/console/play_test_support.h"
#include "console/guest_screen.h"
#include "console/show.h"
#include "console/winner_check.h"
#include "tests/support/window_input.h"
#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

namespace {
void game_of_three(AppHarness& h, const QString& play, const QString& reveal = QStringLiteral("15"),
                   const QString& fade_out = QStringLiteral("0")) {
    select_game(*h, {QStringLiteral("Alpha"), QStringLiteral("Bravo"), QStringLiteral("Charlie")});
    set_entries(*h, QStringLiteral("0"), play, reveal, QStringLiteral("0"), fade_out);
}

// Pumps events for `ms`, collecting every text the countdown shows.
QSet<QString> watch_countdown(QELBingoApp& app, int ms) {
    QSet<QString> seen;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        seen.insert(countdown(app));
        pump_events(3);
    }
    return seen;
}

// A timer never fires early; on a busy machine it may fire somewhat late.
void expect_took(qint64 elapsed_ms, double expected_ms, double early_slack_ms = 30.0) {
    EXPECT_GE(static_cast<double>(elapsed_ms), expected_ms - early_slack_ms);
    EXPECT_LE(static_cast<double>(elapsed_ms), expected_ms + 250.0);
}

size_t stop_questions(AppHarness& h) { return h.dialogs->of_kind(QStringLiteral("yes_no")).size(); }
} // namespace

TEST(ClipClock, CountsDownThenFadesOutAndAdvancesAfter1500Ms) {
    AppHarness h;
    game_of_three(h, QStringLiteral("1"), QStringLiteral("15"), QStringLiteral("0.3"));
    press(*h, h->ui().btn_play_pause);
    EXPECT_TRUE(wait_until([&] { return countdown(*h) == QStringLiteral("TIMER: 0.9"); }, 500));
    QElapsedTimer t;
    t.start();
    ASSERT_TRUE(wait_until([&] { return !h->show().is_playing(); }, 2000));
    const qint64 expired_ms = t.elapsed();
    EXPECT_EQ(countdown(*h), QStringLiteral("TIMER: 00.0"));
    EXPECT_EQ(button_text(*h), QStringLiteral("PAUSE")); // the expiry leaves the labels
    EXPECT_EQ(now_playing(*h), QStringLiteral("PLAYING: Alpha"));
    EXPECT_GT(expired_ms, 700);
    // The music fades out over 0.3 s, then stops.
    EXPECT_TRUE(h->audio()->music_playing());
    EXPECT_TRUE(wait_until([&] { return !h->audio()->music_playing(); }, 1000));
    ASSERT_TRUE(wait_until([&] { return h->show().current_song() == QStringLiteral("Bravo"); }, 3000));
    expect_took(t.elapsed() - expired_ms, 1500.0, 80.0); // the expiry is seen a little after it ran
    EXPECT_EQ(h->show().history(), QStringList{QStringLiteral("#1: Alpha")});
    EXPECT_TRUE(h->show().is_playing());
}

// A fade-out longer than the advance's 1.5 s is heard to its end: the next song starts when it is over.
TEST(ClipClock, AFadeOutLongerThanTheAdvanceWaitEndsBeforeTheNextSong) {
    AppHarness h;
    game_of_three(h, QStringLiteral("0"), QStringLiteral("15"), QStringLiteral("2.5"));
    press(*h, h->ui().btn_next);
    ASSERT_TRUE(wait_until([&] { return !h->show().is_playing(); }, 500));
    QElapsedTimer t;
    t.start();
    qint64 music_heard_until_ms = 0;
    ASSERT_TRUE(wait_until(
        [&] {
            if (h->audio()->music_playing())
                music_heard_until_ms = t.elapsed();
            return h->show().song_start_pending() || h->show().current_song() == QStringLiteral("Bravo");
        },
        4000));
    const qint64 next_ms = t.elapsed();
    expect_took(next_ms, 2500.0, 80.0);
    EXPECT_GE(music_heard_until_ms, 2000) << "the fade ran";
    EXPECT_LT(music_heard_until_ms, next_ms) << "Alpha's fade had ended before Bravo was asked for";
    ASSERT_TRUE(wait_for_song_start(*h));
    EXPECT_EQ(h->show().current_song(), QStringLiteral("Bravo"));
}

TEST(ClipClock, PlayLengthZeroExpiresAtOnceWithoutACountdown) {
    AppHarness h;
    game_of_three(h, QStringLiteral("0"));
    press(*h, h->ui().btn_next);
    // From Alpha's start (its expiry follows at once) to the advance asking for Bravo; the time Bravo's
    // clip then takes to come is the decoding helper's.
    QElapsedTimer t;
    t.start();
    const QSet<QString> seen = watch_countdown(*h, 300);
    EXPECT_FALSE(h->show().is_playing());
    EXPECT_EQ(seen, QSet<QString>{QStringLiteral("TIMER: 00.0")});
    ASSERT_TRUE(wait_until(
        [&] { return h->show().song_start_pending() || h->show().current_song() == QStringLiteral("Bravo"); },
        3000));
    EXPECT_GE(t.elapsed(), 1450);
    EXPECT_LE(t.elapsed(), 1900);
    ASSERT_TRUE(wait_for_song_start(*h));
    EXPECT_EQ(h->show().current_song(), QStringLiteral("Bravo"));
}

TEST(ClipClock, AutoPlayOffAsksTheStopQuestion) {
    for (bool yes : {false, true}) {
        AppHarness h;
        game_of_three(h, QStringLiteral("0"));
        h->ui().chk_auto_play->setChecked(false);
        h.dialogs->answer(yes);
        press(*h, h->ui().btn_next);
        ASSERT_TRUE(wait_until([&] { return stop_questions(h) == 1; }, 1000));
        pump_events(1800);
        EXPECT_EQ(stop_questions(h), 1u);
        if (yes) {
            EXPECT_FALSE(h->show().current_song());
            EXPECT_EQ(now_playing(*h), QStringLiteral("READY"));
        } else {
            EXPECT_EQ(h->show().current_song(), QStringLiteral("Alpha")); // current and silent; no advance
            EXPECT_FALSE(h->show().is_playing());
        }
    }
}

// With AUTO-PLAY off the reset question follows the clip's end with No as its default answer. After
// No the console says the clip has ended, nothing claims to play, and neither PLAY / PAUSE nor a BINGO's
// pause and CONTINUE asks again for that clip: PLAY goes on with the next song.
TEST(ClipClock, AfterNoAtTheClipsEndNothingClaimsToPlayAndNothingAsksAgain) {
    AppHarness h;
    game_of_three(h, QStringLiteral("0"));
    h->ui().chk_auto_play->setChecked(false);
    press(*h, h->ui().btn_next);
    ASSERT_TRUE(wait_until([&] { return stop_questions(h) == 1; }, 1000));
    EXPECT_EQ(str(h.dialogs->of_kind(QStringLiteral("yes_no"))[0].default_answer), "No");
    EXPECT_EQ(str(now_playing(*h)), "ENDED: Alpha");
    EXPECT_EQ(str(button_text(*h)), "PLAY");
    EXPECT_EQ(str(countdown(*h)), "TIMER: 00.0");
    EXPECT_TRUE(h->show().clip_ended());
    h->ui().btn_bingo->click();
    ASSERT_TRUE(h->winner_check().popup());
    h->winner_check().close_pop_and_continue(std::nullopt);
    pump_events(300);
    EXPECT_EQ(stop_questions(h), 1u);
    EXPECT_EQ(str(now_playing(*h)), "ENDED: Alpha");
    EXPECT_FALSE(h->show().is_playing());
    h->ui().edit_play->setText(QStringLiteral("60"));
    press(*h, h->ui().btn_play_pause);
    EXPECT_EQ(stop_questions(h), 1u);
    EXPECT_EQ(h->show().current_song(), QStringLiteral("Bravo"));
    EXPECT_EQ(str(now_playing(*h)), "PLAYING: Bravo");
    EXPECT_EQ(str(button_text(*h)), "PAUSE");
    EXPECT_EQ(h->show().history(), QStringList{QStringLiteral("#1: Alpha")});
}

TEST(ClipClock, FadeOutThatIsNoNumberMakesTheExpiryDoNothing) {
    AppHarness h;
    game_of_three(h, QStringLiteral("0"), QStringLiteral("15"), QStringLiteral("slow"));
    press(*h, h->ui().btn_next);
    const int id = h->show().current_song_id();
    pump_events(1900);
    EXPECT_TRUE(h->show().is_playing());
    EXPECT_TRUE(h->audio()->music_playing());
    EXPECT_EQ(h->show().current_song_id(), id);
    EXPECT_EQ(h->show().current_song(), QStringLiteral("Alpha"));
    EXPECT_TRUE(h.dialogs->shown.empty());
}

TEST(ClipClock, PauseAndResumeKeepTheRemainingClipTime) {
    AppHarness h;
    game_of_three(h, QStringLiteral("2"));
    h->ui().chk_auto_play->setChecked(false);
    press(*h, h->ui().btn_play_pause);
    pump_events(500);
    press(*h, h->ui().btn_play_pause);
    EXPECT_LE(h->show().remaining_play_s(), 1.5 + 0.01);
    EXPECT_GE(h->show().remaining_play_s(), 1.3);
    pump_events(50);
    const QString frozen = countdown(*h);
    EXPECT_TRUE(frozen.startsWith(QStringLiteral("TIMER: 1.")));
    const QSet<QString> while_paused = watch_countdown(*h, 600);
    EXPECT_EQ(while_paused, QSet<QString>{frozen});
    EXPECT_TRUE(h->show().is_playing());
    EXPECT_EQ(stop_questions(h), 0u);
    const double left_ms = h->show().remaining_play_s() * 1000.0;
    QElapsedTimer t;
    t.start();
    press(*h, h->ui().btn_play_pause);
    ASSERT_TRUE(wait_until([&] { return !h->show().is_playing(); }, 3000));
    expect_took(t.elapsed(), left_ms);
}

TEST(ClipClock, PauseAndResumeWithinOneSleepStillExpireOnce) {
    for (int round = 0; round < 5; ++round) {
        AppHarness h;
        game_of_three(h, QStringLiteral("1"));
        h->ui().chk_auto_play->setChecked(false);
        press(*h, h->ui().btn_play_pause);
        pump_events(300 + 7 * round);
        press(*h, h->ui().btn_play_pause);
        press(*h, h->ui().btn_play_pause); // resumed before the old worker woke up
        ASSERT_TRUE(wait_until([&] { return stop_questions(h) >= 1; }, 2000));
        pump_events(300);
        EXPECT_EQ(stop_questions(h), 1u);
    }
}

TEST(ClipClock, PauseInTheLastMomentExpiresOnlyAfterTheResume) {
    AppHarness h;
    game_of_three(h, QStringLiteral("1"));
    h->ui().chk_auto_play->setChecked(false);
    press(*h, h->ui().btn_play_pause);
    pump_events(970);
    press(*h, h->ui().btn_play_pause);
    pump_events(300);
    EXPECT_TRUE(h->show().is_playing());
    EXPECT_EQ(stop_questions(h), 0u);
    press(*h, h->ui().btn_play_pause);
    EXPECT_TRUE(wait_until([&] { return stop_questions(h) == 1; }, 500));
}

TEST(ClipClock, NewSongWithinTheAdvanceWaitIsNotCutShort) {
    AppHarness h;
    game_of_three(h, QStringLiteral("0"));
    press(*h, h->ui().btn_next); // Alpha runs out at once; the advance is armed
    ASSERT_TRUE(wait_until([&] { return !h->show().is_playing(); }, 500));
    h->ui().edit_play->setText(QStringLiteral("60"));
    pump_events(500);
    press(*h, h->ui().btn_next); // Bravo, by hand
    const int bravo = h->show().current_song_id();
    pump_events(1500);
    EXPECT_EQ(h->show().current_song(), QStringLiteral("Bravo"));
    EXPECT_EQ(h->show().current_song_id(), bravo);
    EXPECT_EQ(h->show().queue().size(), 1u);
}

TEST(ClipClock, ConfirmedStopWithinTheAdvanceWaitStaysStopped) {
    AppHarness h;
    game_of_three(h, QStringLiteral("0"));
    press(*h, h->ui().btn_next);
    ASSERT_TRUE(wait_until([&] { return !h->show().is_playing(); }, 500));
    h.dialogs->answer(true);
    h->show().stop_audio();
    pump_events(1800);
    EXPECT_FALSE(h->show().current_song());
    EXPECT_EQ(counter(*h), QStringLiteral("Song: 3"));
}

TEST(ClipClock, PauseWithinTheAdvanceWaitStillAdvances) {
    AppHarness h;
    game_of_three(h, QStringLiteral("0"));
    press(*h, h->ui().btn_next);
    ASSERT_TRUE(wait_until([&] { return !h->show().is_playing(); }, 500));
    h->ui().edit_play->setText(QStringLiteral("60"));
    press(*h, h->ui().btn_play_pause); // Expired-paused
    EXPECT_TRUE(wait_until([&] { return h->show().current_song() == QStringLiteral("Bravo"); }, 2500));
}

TEST(ClipClock, RevealComesAfterTheRevealTimeWhileTheGuestScreenIsOpen) {
    AppHarness h;
    game_of_three(h, QStringLiteral("60"), QStringLiteral("1"));
    h->guest_screen().open();
    QElapsedTimer t;
    t.start();
    press(*h, h->ui().btn_next);
    EXPECT_FALSE(h->show().song_revealed());
    ASSERT_TRUE(wait_until([&] { return h->show().song_revealed(); }, 2000));
    expect_took(t.elapsed(), 1000.0);
    EXPECT_EQ(history_rows(*h), QStringList{QStringLiteral("#1: Alpha")});
    // Pause after the reveal, resume: no second reveal, no second entry.
    press(*h, h->ui().btn_play_pause);
    EXPECT_EQ(h->show().reveal_remaining_ms(), 0.0);
    press(*h, h->ui().btn_play_pause);
    pump_events(200);
    EXPECT_EQ(h->show().history().size(), 1);
    press(*h, h->ui().btn_next); // already in the history: not registered again
    EXPECT_EQ(h->show().history().size(), 1);
    EXPECT_FALSE(h->show().song_revealed());
    h->guest_screen().close();
}

TEST(ClipClock, RevealTimeZeroRevealsAsSoonAsTheUiIsFree) {
    AppHarness h;
    game_of_three(h, QStringLiteral("60"), QStringLiteral("0"));
    h->guest_screen().open();
    h->ui().btn_next->click();
    // Only posted work runs (the start goes on in a post; timers do not fire), so the moment the start
    // is done is seen before the UI thread is free for the reveal.
    QElapsedTimer cap;
    cap.start();
    while (h->show().song_start_pending() && cap.elapsed() < 20000) {
        QCoreApplication::sendPostedEvents();
        QThread::msleep(1);
    }
    EXPECT_TRUE(h->show().is_playing());
    EXPECT_FALSE(h->show().song_revealed());
    pump_events(30);
    EXPECT_TRUE(h->show().song_revealed());
    h->guest_screen().close();
}

TEST(ClipClock, PausedRevealWaitsOnlyForWhatWasLeft) {
    AppHarness h;
    game_of_three(h, QStringLiteral("60"), QStringLiteral("1"));
    h->guest_screen().open();
    press(*h, h->ui().btn_next);
    pump_events(600);
    press(*h, h->ui().btn_play_pause);
    EXPECT_FALSE(h->show().reveal_pending());
    EXPECT_NEAR(h->show().reveal_remaining_ms(), 400.0, 60.0);
    pump_events(800);
    EXPECT_FALSE(h->show().song_revealed());
    QElapsedTimer t;
    t.start();
    press(*h, h->ui().btn_play_pause);
    ASSERT_TRUE(wait_until([&] { return h->show().song_revealed(); }, 2000));
    expect_took(t.elapsed(), 400.0);
    h->guest_screen().close();
}

TEST(ClipClock, RevealLapsesWhenTheGuestScreenClosesFirst) {
    AppHarness h;
    game_of_three(h, QStringLiteral("60"), QStringLiteral("1"));
    h->guest_screen().open();
    press(*h, h->ui().btn_next);
    ASSERT_TRUE(h->show().reveal_pending());
    h->guest_screen().window()->close(); // the host closes the Guest Screen
    pump_events(1300);
    EXPECT_FALSE(h->show().song_revealed());
    EXPECT_TRUE(h->show().history().isEmpty());
    // The lapsed reveal is not armed again by a pause and resume.
    press(*h, h->ui().btn_play_pause);
    press(*h, h->ui().btn_play_pause);
    EXPECT_FALSE(h->show().song_revealed());
    EXPECT_TRUE(h->show().history().isEmpty());
}

TEST(ClipClock, GuestScreenOpenedDuringASongRevealsItAtItsUsualPoint) {
    struct Case {
        int played_ms;      // of the clip, before the pause
        double reveal_ms;   // expected wait after the resume
    };
    for (const Case c : {Case{300, 700}, Case{1200, 0}}) {
        AppHarness h;
        game_of_three(h, QStringLiteral("60"), QStringLiteral("1"));
        // A stale held delay from an earlier song must not be used.
        h->show().hold_reveal_for_test(5000);
        press(*h, h->ui().btn_next); // the Guest Screen is closed: no reveal armed
        EXPECT_FALSE(h->show().reveal_pending());
        h->guest_screen().open();
        pump_events(c.played_ms);
        press(*h, h->ui().btn_play_pause);
        pump_events(300); // paused time does not count
        QElapsedTimer t;
        t.start();
        press(*h, h->ui().btn_play_pause);
        ASSERT_TRUE(wait_until([&] { return h->show().song_revealed(); }, 3000));
        expect_took(t.elapsed(), c.reveal_ms);
        EXPECT_EQ(h->show().history(), QStringList{QStringLiteral("#1: Alpha")});
        h->guest_screen().close();
    }
}

TEST(ClipClock, StaleWorkerNeverTouchesTheNewSong) {
    AppHarness h;
    game_of_three(h, QStringLiteral("1"));
    press(*h, h->ui().btn_next);
    pump_events(900);
    h->ui().edit_play->setText(QStringLiteral("30"));
    press(*h, h->ui().btn_next); // Alpha's worker is in its last sleep
    QStringList seen;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 400) {
        if (seen.isEmpty() || seen.back() != countdown(*h))
            seen << countdown(*h);
        pump_events(2);
    }
    EXPECT_TRUE(h->show().is_playing());
    EXPECT_EQ(h->show().current_song(), QStringLiteral("Bravo"));
    // Once Bravo's countdown shows, nothing of Alpha's (its last tenths or its expiry) comes after.
    const qsizetype first_new = seen.indexOf(QStringLiteral("TIMER: 30.0"));
    ASSERT_GE(first_new, 0) << seen.join(QStringLiteral(", ")).toStdString();
    for (qsizetype i = first_new; i < seen.size(); ++i)
        EXPECT_TRUE(seen[i].startsWith(QStringLiteral("TIMER: 29.")) || seen[i] == QStringLiteral("TIMER: 30.0"))
            << seen.join(QStringLiteral(", ")).toStdString();
}

TEST(ClipClock, WorkerOutlivingTheApplicationPostsNowhere) {
    {
        AppHarness h;
        game_of_three(h, QStringLiteral("1"));
        press(*h, h->ui().btn_next);
        pump_events(100);
    } // the application goes while its worker sleeps
    pump_events(1200); // no crash, no post to a dead object
    SUCCEED();
}
