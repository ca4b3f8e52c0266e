// The playback state machine as one table: every state with every event.
#include "audio/audio_mixer.h"
#include "tests/console/play_test_support.h"
#include "console/show.h"
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {
// The five states that state_of can read off the show. No row of ROWS starts or ends in
// expired_paused, although reach can still produce it.
enum class State { idle, playing, paused, expired, expired_paused };
// The six events, each driven by fire. Most go through the console's buttons; forced_pause and the
// two STOP answers call the show directly.
enum class Event { play_pause, forced_pause, next_song, talkover, stop_yes, stop_no };

// The readable names feed SCOPED_TRACE and the failure message after the state check. "?" is
// returned only for a value outside the enumerators.
const char* name(State s) {
    switch (s) {
    case State::idle: return "Idle";
    case State::playing: return "Playing";
    case State::paused: return "Paused";
    case State::expired: return "Expired";
    case State::expired_paused: return "Expired-paused";
    }
    return "?";
}
const char* name(Event e) {
    switch (e) {
    case Event::play_pause: return "PLAY / PAUSE";
    case Event::forced_pause: return "forced pause";
    case Event::next_song: return "NEXT SONG >>";
    case Event::talkover: return "TALKOVER";
    case Event::stop_yes: return "STOP, Yes";
    case Event::stop_no: return "STOP, No";
    }
    return "?";
}

// The state is read from three queries. With no current song the state is Idle, whatever the other
// flags say. With a song, is_playing separates Playing/Paused from Expired/Expired-paused, and
// is_paused picks within each pair. For example, a current song that is neither playing nor paused
// reads as Expired.
State state_of(QELBingoApp& app) {
    if (!app.show().current_song())
        return State::idle;
    if (app.show().is_playing())
        return app.show().is_paused() ? State::paused : State::playing;
    return app.show().is_paused() ? State::expired_paused : State::expired;
}

// AUTO-PLAY is off so that a clip's end asks the STOP question, which is answered No (the
// unanswered default): the song stays current and silent, as the Expired state describes, and the
// console says so ("ENDED: ..." and PLAY).
void reach(AppHarness& h, State s) {
    QELBingoApp& app = *h;
    // Three titles, so a refilled queue holds 3. The refill checks below expect "Song: 3" for this
    // reason.
    select_game(app, {QStringLiteral("Alpha"), QStringLiteral("Bravo"), QStringLiteral("Charlie")});
    app.ui().chk_auto_play->setChecked(false);
    set_entries(app, QStringLiteral("1"), QStringLiteral("60"), QStringLiteral("15"), QStringLiteral("0"),
                QStringLiteral("0"));
    // Idle returns here, before anything is played, so no song is current.
    if (s == State::idle)
        return;
    if (s == State::expired || s == State::expired_paused) {
        // A play length of "0" makes the clip end at once. The wait needs both the stopped
        // playback and exactly one yes_no dialog, the STOP question the expiry asks.
        app.ui().edit_play->setText(QStringLiteral("0"));
        app.show().toggle_play_pause();
        ASSERT_TRUE(wait_for_song_start(app));
        ASSERT_TRUE(wait_until([&] {
            return !app.show().is_playing() && h.dialogs->of_kind(QStringLiteral("yes_no")).size() == 1;
        }));
        // The length goes back to 60, so a song that a later event starts in these rows keeps
        // playing instead of expiring like this one.
        app.ui().edit_play->setText(QStringLiteral("60"));
        EXPECT_EQ(now_playing(app), QStringLiteral("ENDED: %1").arg(*app.show().current_song()));
        EXPECT_EQ(button_text(app), QStringLiteral("PLAY"));
        // The expiry's own STOP question is cleared so that, in the stop rows, saw() can only
        // match the question that the fired event asks.
        h.dialogs->shown.clear();
    } else {
        app.show().toggle_play_pause();
        ASSERT_TRUE(wait_for_song_start(app));
    }
    // A second toggle pauses a playing song. Applied to Expired it gives Expired-paused, which
    // ROWS never uses.
    if (s == State::paused || s == State::expired_paused)
        app.show().toggle_play_pause();
    // This is an ASSERT, so a wrong start state is a fatal failure, and the test body stops
    // through HasFatalFailure.
    ASSERT_EQ(state_of(app), s);
}

void fire(AppHarness& h, Event e) {
    QELBingoApp& app = *h;
    switch (e) {
    case Event::play_pause: press(app, app.ui().btn_play_pause); break;
    // The true argument marks the pause as forced. The rows expect it to pause a playing song and
    // to do nothing in every other state.
    case Event::forced_pause: app.show().toggle_play_pause(true); break;
    case Event::next_song: press(app, app.ui().btn_next); break;
    case Event::talkover: app.ui().btn_mute->click(); break;
    // The answer is scripted before stop_audio, so the Yes/No question that stop_audio asks
    // receives it.
    case Event::stop_yes: h.dialogs->answer(true); app.show().stop_audio(); break;
    case Event::stop_no: h.dialogs->answer(false); app.show().stop_audio(); break;
    }
}

// One expected transition. Besides the target state, the row states how history, queue, button and
// talkover must look once the event's posted work has run.
struct Row {
    State from;
    Event event;
    State to;
    int history_added;   // entries added to the history (-1: emptied)
    int queue_taken;     // positions taken off the queue (-1: refilled)
    QString button;      // the PLAY / PAUSE button afterwards; empty: unchanged
    bool muted;          // talkover afterwards
};

// An empty button text means "unchanged": the check compares the button with its text from before
// the event.
const QString UNCHANGED;
const QString PAUSE = QStringLiteral("PAUSE"), RESUME = QStringLiteral("RESUME"), PLAY = QStringLiteral("PLAY");

// There are 24 rows, four start states times six events, and each runs in a fresh harness. Playing
// + NEXT SONG, for example, expects history to gain one entry, the queue to lose one position and
// the button to read PAUSE.
const std::vector<Row> ROWS = {
    {State::idle, Event::play_pause, State::playing, 0, 1, PAUSE, false},
    {State::idle, Event::forced_pause, State::idle, 0, 0, UNCHANGED, false},
    {State::idle, Event::next_song, State::playing, 0, 1, PAUSE, false},
    {State::idle, Event::talkover, State::idle, 0, 0, UNCHANGED, false},
    {State::idle, Event::stop_yes, State::idle, -1, -1, PLAY, false},
    {State::idle, Event::stop_no, State::idle, 0, 0, UNCHANGED, false},

    {State::playing, Event::play_pause, State::paused, 0, 0, RESUME, false},
    {State::playing, Event::forced_pause, State::paused, 0, 0, RESUME, false},
    {State::playing, Event::next_song, State::playing, 1, 1, PAUSE, false},
    {State::playing, Event::talkover, State::playing, 0, 0, UNCHANGED, true},
    {State::playing, Event::stop_yes, State::idle, -1, -1, PLAY, false},
    {State::playing, Event::stop_no, State::playing, 0, 0, UNCHANGED, false},

    {State::paused, Event::play_pause, State::playing, 0, 0, PAUSE, false},
    {State::paused, Event::forced_pause, State::paused, 0, 0, UNCHANGED, false},
    {State::paused, Event::next_song, State::playing, 1, 1, PAUSE, false},
    {State::paused, Event::talkover, State::paused, 0, 0, UNCHANGED, true},
    {State::paused, Event::stop_yes, State::idle, -1, -1, PLAY, false},
    {State::paused, Event::stop_no, State::paused, 0, 0, UNCHANGED, false},

    // A clip that ran out has nothing to pause or resume: PLAY / PAUSE goes on with the next song, and
    // the Expired-paused state, whose resume ran the clip out and asked again at once, is never reached.
    {State::expired, Event::play_pause, State::playing, 1, 1, PAUSE, false},
    {State::expired, Event::forced_pause, State::expired, 0, 0, UNCHANGED, false},
    {State::expired, Event::next_song, State::playing, 1, 1, PAUSE, false},
    {State::expired, Event::talkover, State::expired, 0, 0, UNCHANGED, false},
    {State::expired, Event::stop_yes, State::idle, -1, -1, PLAY, false},
    {State::expired, Event::stop_no, State::expired, 0, 0, UNCHANGED, false},
};
} // namespace

TEST(PlaybackTransitions, EveryStateWithEveryEvent) {
    for (const Row& row : ROWS) {
        SCOPED_TRACE(std::string(name(row.from)) + " + " + name(row.event));
        // A new harness for each row keeps one row's session, queue and dialogs out of the next.
        AppHarness h;
        QELBingoApp& app = *h;
        reach(h, row.from);
        // A failed reach ends the whole test rather than checking events from the wrong state.
        if (HasFatalFailure())
            return;
        // This snapshot of song, history, queue and labels is what the unchanged cases of each row
        // are compared with.
        const auto before_song = app.show().current_song();
        const int before_id = app.show().current_song_id();
        const auto before_history = app.show().history();
        const auto before_queue = app.show().queue().size();
        const QString before_button = button_text(app), before_now = now_playing(app), before_counter = counter(app);
        const double before_remaining = app.show().remaining_play_s();

        fire(h, row.event);
        // Let posted work run: the expiry that follows a resume with no time left, the countdown.
        pump_events(150);

        EXPECT_EQ(state_of(app), row.to) << name(state_of(app));
        EXPECT_EQ(button_text(app), row.button.isEmpty() ? before_button : row.button);
        EXPECT_EQ(app.show().is_muted(), row.muted);
        // Talkover shows up three ways: the flag, the button text (UNMUTE/TALKOVER) and the music
        // volume (0.1 muted, 1.0 otherwise). Only the talkover rows from Playing and Paused expect
        // it on, so talkover in Idle or Expired leaves the volume at 1.0.
        EXPECT_EQ(app.ui().btn_mute->text(), row.muted ? QStringLiteral("UNMUTE") : QStringLiteral("TALKOVER"));
        EXPECT_NEAR(app.audio()->music_volume(), row.muted ? 0.1 : 1.0, 1e-9);
        // The history list in the window must mirror the show's history after every event.
        EXPECT_EQ(history_rows(app), app.show().history());

        // -1 is a STOP with Yes: both the history and the record of played titles are emptied.
        if (row.history_added < 0) {
            EXPECT_TRUE(app.show().history().isEmpty());
            EXPECT_TRUE(app.show().played_titles().isEmpty());
        } else {
            EXPECT_EQ(app.show().history().size(), before_history.size() + row.history_added);
            if (row.history_added == 1) {
                // Every row that adds an entry starts from the session's first song, so the new
                // front entry is always "#1:" naming the song that was current before the event.
                EXPECT_EQ(app.show().history().front(), QStringLiteral("#1: %1").arg(*before_song));
            }
        }

        if (row.queue_taken < 0) {
            // A refilled queue is back to all three titles, with the READY labels, a zero timer
            // and no reveal.
            EXPECT_EQ(app.show().queue().size(), 3u);
            EXPECT_EQ(counter(app), QStringLiteral("Song: 3"));
            EXPECT_EQ(now_playing(app), QStringLiteral("READY"));
            EXPECT_EQ(countdown(app), QStringLiteral("TIMER: 00.0"));
            EXPECT_FALSE(app.show().song_revealed());
        } else if (row.queue_taken == 1) {
            EXPECT_EQ(app.show().queue().size(), before_queue - 1);
            EXPECT_NE(app.show().current_song(), before_song);
            EXPECT_NE(app.show().current_song_id(), 0);
            EXPECT_TRUE(app.show().played_titles().contains(*app.show().current_song()));
            EXPECT_EQ(now_playing(app), QStringLiteral("PLAYING: %1").arg(*app.show().current_song()));
            // The counter shows songs taken so far. For example, after NEXT SONG from Playing the
            // queue holds 1, so it reads "Song: 2 / 3".
            EXPECT_EQ(counter(app), QStringLiteral("Song: %1 / 3").arg(3 - app.show().queue().size()));
            EXPECT_TRUE(app.audio()->music_playing());
            EXPECT_FALSE(app.audio()->music_paused());
        } else {
            // No position taken: the same song, id and labels as before the event.
            EXPECT_EQ(app.show().queue().size(), before_queue);
            EXPECT_EQ(app.show().current_song(), before_song);
            EXPECT_EQ(app.show().current_song_id(), before_id);
            EXPECT_EQ(now_playing(app), before_now);
            EXPECT_EQ(counter(app), before_counter);
        }

        // Rows that leave a song in its place keep what a pause or a forced pause must keep.
        if (row.from == row.to && row.event == Event::forced_pause) {
            EXPECT_DOUBLE_EQ(app.show().remaining_play_s(), before_remaining);
        }
        if (row.to == State::paused) {
            EXPECT_TRUE(app.audio()->music_paused());
        }
        if (row.from == State::paused && row.to == State::playing && row.event == Event::play_pause) {
            EXPECT_FALSE(app.audio()->music_paused());
        }
        if (row.event == Event::stop_yes || row.event == Event::stop_no) {
            // Both STOP answers require that the warning question itself was shown.
            EXPECT_TRUE(h.dialogs->saw(QStringLiteral("yes_no"), QStringLiteral("Stop"),
                                       QStringLiteral("\u26A0\uFE0F WARNING \u26A0\uFE0F\n\nStop game and RESET session?")));
        }
        if (row.event == Event::stop_yes) {
            EXPECT_FALSE(app.audio()->music_playing());
        }
    }
}
