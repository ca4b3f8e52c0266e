// A song start on its way: the console stays free while the decoding helper works, and whatever the
// host does before the clip could start, nothing plays late, twice, or counts wrongly. The host's input
// goes to the main window as keys and clicks.
#include "audio/audio_mixer.h"
#include "audio/decode_process.h"
#include "tests/support/window_input.h"
#include "tests/console/play_test_support.h"
#include "tests/support/fixtures.h"
#include "console/game_store.h"
#include "console/show.h"
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

namespace {
// For one scope, every clip is decoded by a helper that waits until the gate opens: a slow disk or a
// busy machine, as long as a test needs it.
class GatedDecoder {
  public:
    GatedDecoder() {
        static int made = 0;
        ++made;
        gate_ = home_path() + QStringLiteral("/gate%1").arg(made);
        const QString real = DecoderOptions::current().helper_path;
        const QString script = home_path() + QStringLiteral("/gated%1.sh").arg(made);
        write_file(script, QStringLiteral("#!/bin/sh\nwhile [ ! -e '%1' ]; do sleep 0.02; done\nexec '%2'\n")
                               .arg(gate_, real)
                               .toUtf8());
        QFile::setPermissions(script, QFile::permissions(script) | QFileDevice::ExeOwner);
        qputenv("QEL_DECODER_CHILD", script.toUtf8());
    }
    ~GatedDecoder() {
        close_entry();
        open();
    }
    // Starts asked for from now on use the usual helper.
    void close_entry() { qunsetenv("QEL_DECODER_CHILD"); }
    void open() { write_file(gate_, "open"); }

  private:
    QString gate_;
};

QPushButton* button_with_text(QWidget* root, const QString& text) {
    for (auto* b : root->findChildren<QPushButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

// The window shown, a game of three songs in the order Alpha, Bravo, Charlie, and a second game.
void ready_for_a_show(AppHarness& h) {
    QELBingoApp& app = *h;
    select_game(app, {QStringLiteral("Alpha"), QStringLiteral("Bravo"), QStringLiteral("Charlie")});
    app.games().library().set(QStringLiteral("Other Game"),
                          std::make_shared<Playlist>(Playlist{{seconds_clip(), QStringLiteral("Zulu")},
                                                              {seconds_clip(), QStringLiteral("Yankee")}}));
    app.games().refresh_library_ui();
    app.ui().game_selector->setEditText(QStringLiteral("Test Game"));
    set_entries(app, QStringLiteral("0"), QStringLiteral("60"), QStringLiteral("15"), QStringLiteral("0"),
                QStringLiteral("0"));
    app.ui().chk_auto_play->setChecked(true);
    h.root->resize(1280, 900);
    show_for_input(h.root.get());
}

// Long enough for any dropped start to have ended and its answer to have come back, were it to play.
void give_a_dropped_start_its_chance(AppHarness& h) {
    pump_events(1000);
    EXPECT_FALSE(h->show().song_start_pending());
}
} // namespace

// The UI thread runs its events while the helper works: a timer set after the press fires before the
// clip has come, and the start then goes on with every rule of a song start.
TEST(PendingStart, TheConsoleRunsWhileTheClipIsOnItsWay) {
    AppHarness h;
    ready_for_a_show(h);
    QELBingoApp& app = *h;
    GatedDecoder gated;
    const QString counter_before = counter(app);
    key_click(h.root.get(), Qt::Key_N, QStringLiteral("n"));
    ASSERT_TRUE(app.show().song_start_pending());
    bool timer_ran = false;
    QTimer::singleShot(0, [&] { timer_ran = true; });
    ASSERT_TRUE(wait_until([&] { return timer_ran; }, 3000));
    EXPECT_TRUE(app.show().song_start_pending());
    // Nothing of the song is shown or counted before it sounds.
    EXPECT_FALSE(app.show().current_song());
    EXPECT_TRUE(app.show().played_titles().isEmpty());
    EXPECT_EQ(counter(app), counter_before);
    EXPECT_FALSE(app.audio()->music_playing());
    gated.open();
    ASSERT_TRUE(wait_for_song_start(app));
    EXPECT_EQ(app.show().current_song(), QStringLiteral("Alpha"));
    EXPECT_EQ(now_playing(app), QStringLiteral("PLAYING: Alpha"));
    EXPECT_EQ(counter(app), QStringLiteral("Song: 1 / 3"));
    EXPECT_EQ(button_text(app), QStringLiteral("PAUSE"));
    EXPECT_TRUE(app.show().is_playing());
    EXPECT_TRUE(app.audio()->music_playing());
    EXPECT_TRUE(wait_until([&] { return countdown(app).startsWith(QStringLiteral("TIMER: 59.")); }, 3000));
}

namespace {
enum class Then { nothing_plays, first_plays, second_plays };
struct HostActionCase {
    const char* action;
    bool after_a_song; // Alpha plays before the pending start (of Bravo) is asked for
    std::function<void(AppHarness&)> act;
    Then then;
    QString now_playing;       // afterwards, once nothing is on its way
    std::deque<int> queue;     // afterwards
    QStringList played_titles; // afterwards
    QStringList history;       // afterwards
    QString counter;           // afterwards; empty: as before the pending start
    bool shuffled = false;     // the queue was filled anew: only its positions are known
};
// What each host action leaves behind once nothing is on its way any more.
std::vector<HostActionCase> host_action_cases() {
    const auto key = [](Qt::Key k, const char* text) {
        return [k, text](AppHarness& h) { key_click(h.root.get(), k, QString::fromLatin1(text)); };
    };
    return {
        // The newer press wins; the song that never sounded comes back first.
        {"NEXT SONG again",
         false,
         key(Qt::Key_N, "n"),
         Then::second_plays,
         QStringLiteral("PLAYING: Bravo"),
         {0, 2},
         {QStringLiteral("Bravo")},
         {},
         QStringLiteral("Song: 1 / 3")},
        {"NEXT SONG again, clicked",
         true,
         [](AppHarness& h) { click_on(h->ui().btn_next); },
         Then::second_plays,
         QStringLiteral("PLAYING: Charlie"),
         {1},
         {QStringLiteral("Alpha"), QStringLiteral("Charlie")},
         {QStringLiteral("#1: Alpha")},
         QStringLiteral("Song: 2 / 3")},
        // A pause before the music: nothing starts, and PLAY later starts the same song.
        {"PLAY / PAUSE",
         false,
         key(Qt::Key_Space, " "),
         Then::nothing_plays,
         QStringLiteral("READY"),
         {0, 1, 2},
         {},
         {},
         {}},
        {"PLAY / PAUSE after a song",
         true,
         key(Qt::Key_Space, " "),
         Then::nothing_plays,
         QStringLiteral("READY"),
         {1, 2},
         {QStringLiteral("Alpha")},
         {QStringLiteral("#1: Alpha")},
         {}},
        // The claimed card is checked against the songs heard: the one on its way is not among them.
        {"BINGO / PAUSE",
         true,
         key(Qt::Key_B, "b"),
         Then::nothing_plays,
         QStringLiteral("READY"),
         {1, 2},
         {QStringLiteral("Alpha")},
         {QStringLiteral("#1: Alpha")},
         {}},
        // Talkover is the host's voice over the next song too.
        {"TALKOVER",
         true,
         key(Qt::Key_T, "t"),
         Then::first_plays,
         QStringLiteral("PLAYING: Bravo"),
         {2},
         {QStringLiteral("Alpha"), QStringLiteral("Bravo")},
         {QStringLiteral("#1: Alpha")},
         QStringLiteral("Song: 2 / 3")},
        {"STOP, Yes",
         true,
         [](AppHarness& h) {
             h.dialogs->answer(true);
             key_click(h.root.get(), Qt::Key_S, QStringLiteral("s"));
         },
         Then::nothing_plays,
         QStringLiteral("READY"),
         {0, 1, 2},
         {},
         {},
         QStringLiteral("Song: 3"),
         true},
        {"STOP, No",
         true,
         [](AppHarness& h) {
             h.dialogs->answer(false);
             key_click(h.root.get(), Qt::Key_S, QStringLiteral("s"));
         },
         Then::first_plays,
         QStringLiteral("PLAYING: Bravo"),
         {2},
         {QStringLiteral("Alpha"), QStringLiteral("Bravo")},
         {QStringLiteral("#1: Alpha")},
         QStringLiteral("Song: 2 / 3")},
        // Another game: its queue is whole and nothing of the first game plays.
        {"another game selected",
         true,
         [](AppHarness& h) {
             QLineEdit* edit = h->ui().game_selector->lineEdit();
             click_on(edit);
             edit->selectAll();
             type_text(h.root.get(), QStringLiteral("Other Game"));
             key_click(h.root.get(), Qt::Key_Return);
         },
         Then::nothing_plays,
         QStringLiteral("READY"),
         {0, 1},
         {},
         {QStringLiteral("#1: Alpha")},
         QStringLiteral("Song: 0 / 2"),
         true},
        // Nothing of the wiped game is left to play, played or shown.
        {"MASTER RESET",
         true,
         [](AppHarness& h) {
             h.dialogs->answer(true);
             click_on(button_with_text(h.root.get(), QStringLiteral("MASTER RESET")));
         },
         Then::nothing_plays,
         QStringLiteral("READY"),
         {},
         {},
         {},
         QStringLiteral("Song: 0 / 0")},
    };
}
} // namespace

// What each host action does to a start still on its way. The first press of NEXT SONG waits at the
// gate; the action follows at once, and starts asked for after it use the usual helper.
TEST(PendingStart, EveryHostActionWhileAStartIsOnItsWay) {
    for (const HostActionCase& c : host_action_cases()) {
        SCOPED_TRACE(c.action);
        AppHarness h;
        ready_for_a_show(h);
        QELBingoApp& app = *h;
        if (c.after_a_song) {
            key_click(h.root.get(), Qt::Key_N, QStringLiteral("n"));
            ASSERT_TRUE(wait_for_song_start(app));
            ASSERT_EQ(app.show().current_song(), QStringLiteral("Alpha"));
        }
        const int id_before = app.show().current_song_id();
        const QString counter_before = counter(app);
        std::optional<GatedDecoder> gated(std::in_place);
        key_click(h.root.get(), Qt::Key_N, QStringLiteral("n"));
        ASSERT_TRUE(app.show().song_start_pending());
        gated->close_entry();
        c.act(h);
        gated.reset(); // the gate opens: a start that was dropped could now play, were it still wanted
        ASSERT_TRUE(wait_for_song_start(app));
        give_a_dropped_start_its_chance(h);

        const QString first = c.after_a_song ? QStringLiteral("Bravo") : QStringLiteral("Alpha");
        const QString second = c.after_a_song ? QStringLiteral("Charlie") : QStringLiteral("Bravo");
        switch (c.then) {
        case Then::nothing_plays:
            EXPECT_FALSE(app.show().current_song());
            EXPECT_FALSE(app.show().is_playing());
            EXPECT_FALSE(app.audio()->music_playing());
            EXPECT_EQ(button_text(app), QStringLiteral("PLAY"));
            EXPECT_EQ(countdown(app), QStringLiteral("TIMER: 00.0"));
            break;
        case Then::first_plays:
        case Then::second_plays:
            EXPECT_EQ(app.show().current_song(), c.then == Then::first_plays ? first : second);
            EXPECT_TRUE(app.show().is_playing());
            EXPECT_TRUE(app.audio()->music_playing());
            EXPECT_NE(app.show().current_song_id(), id_before);
            break;
        }
        EXPECT_EQ(now_playing(app), c.now_playing);
        EXPECT_EQ(counter(app), c.counter.isEmpty() ? counter_before : c.counter);
        std::deque<int> queue = app.show().queue();
        if (c.shuffled)
            std::sort(queue.begin(), queue.end());
        EXPECT_EQ(queue, c.queue);
        QStringList played = app.show().played_titles().values();
        played.sort();
        EXPECT_EQ(played, c.played_titles);
        EXPECT_EQ(history_rows(app), c.history);
        EXPECT_TRUE(app.show().failed_start_paths().isEmpty()); // a dropped start is no failed song
        if (c.action == std::string("TALKOVER")) {
            EXPECT_TRUE(app.show().is_muted());
            EXPECT_EQ(app.ui().btn_mute->text(), QStringLiteral("UNMUTE"));
            EXPECT_NEAR(app.audio()->music_volume(), 0.1, 1e-9);
        }
        if (app.ui().game_selector->hasFocus())
            click_on(app.ui().history_list); // the typing is over (the selector acts again when it loses focus)
        if (QString::fromLatin1(c.action).startsWith(QStringLiteral("PLAY / PAUSE"))) {
            // The song that waited first in the queue is the one PLAY starts.
            key_click(h.root.get(), Qt::Key_Space, QStringLiteral(" "));
            ASSERT_TRUE(wait_for_song_start(app));
            EXPECT_EQ(app.show().current_song(), first);
            EXPECT_TRUE(app.audio()->music_playing());
        }
    }
}

// The host closes the window while a clip is on its way: the start and its helper end with the
// application, and the answer that comes later goes nowhere.
TEST(PendingStart, ClosingTheWindowWhileAClipIsOnItsWay) {
    std::optional<GatedDecoder> gated;
    {
        AppHarness h;
        ready_for_a_show(h);
        gated.emplace();
        key_click(h.root.get(), Qt::Key_N, QStringLiteral("n"));
        ASSERT_TRUE(h->show().song_start_pending());
        h.root->close();
    }
    gated.reset();
    pump_events(1000); // no crash, no post to the closed application
    SUCCEED();
}
