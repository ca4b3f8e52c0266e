// Songs that cannot start: damaged files and a decoding helper that crashes, hangs, dies mid-clip or is
// missing. The console survives each, plays none of it as a song, and the show goes on.
#include "play/audio_mixer.h"
#include "play/decode_client.h"
#include "play/decode_process.h"
#include "tests/play/play_test_support.h"
#include "tests/support/fixtures.h"
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>
#include <thread>

namespace {
// Replaces the decoding helper (and its deadline) for one scope, as an installation could be broken.
class HelperSwap {
  public:
    HelperSwap(const QString& path, int deadline_ms = 0) {
        qputenv("QEL_DECODER_PATH", path.toUtf8());
        if (deadline_ms > 0)
            qputenv("QEL_DECODER_DEADLINE_MS", QByteArray::number(deadline_ms));
    }
    ~HelperSwap() {
        qunsetenv("QEL_DECODER_PATH");
        qunsetenv("QEL_DECODER_DEADLINE_MS");
    }
};

QString real_helper() {
    return DecoderOptions::current().helper_path;
}

// A shell script standing in for the helper; `$REAL` is the real one.
QString helper_script(const QString& name, const QString& body) {
    const QString path = home_path() + QLatin1Char('/') + name;
    write_file(
        path,
        (QStringLiteral("#!/bin/sh\nREAL='%1'\n").arg(real_helper()) + body + QLatin1Char('\n')).toUtf8());
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
    return path;
}

// A game whose first song is `first_file` and second a good clip, played in that order.
void select_two(QELBingoApp& app, const QString& first_file) {
    select_game(app, {QStringLiteral("Broken"), QStringLiteral("Good")});
    (*app.current_playlist)[0].file = first_file;
    set_entries(app, QStringLiteral("0"), QStringLiteral("30"), QStringLiteral("15"), QStringLiteral("0"),
                QStringLiteral("0"));
}

struct Fault {
    QString what;
    QString file;        // the first song's file
    QString helper;      // empty: the real helper
    int deadline_ms = 0; // 0: the usual deadline
    QString error_holds; // a piece of the reported reason
};
} // namespace

// With AUTO-PLAY on: no box, the failure in the now-playing line, the song neither current nor
// counted nor in the history, and the next song plays after the advance delay.
TEST(FailedStart, EveryFaultSkipsTheSongAndTheShowGoesOn) {
    const QString good = seconds_clip(QStringLiteral("mp3"));
    std::vector<Fault> faults;
    for (const QString& name : QDir(fixture_path(QStringLiteral("play/damaged"))).entryList(QDir::Files))
        faults.push_back({name, fixture_path(QStringLiteral("play/damaged/") + name), {}, 0, name});
    ASSERT_GE(faults.size(), 2u);
    faults.push_back({QStringLiteral("helper crashes"), good,
                      helper_script(QStringLiteral("crash.sh"), QStringLiteral("kill -SEGV $$")), 0,
                      QStringLiteral("signal 11")});
    faults.push_back(
        {QStringLiteral("helper killed before the first second"), good,
         helper_script(QStringLiteral("cut.sh"), QStringLiteral("\"$REAL\" | head -c 60000\nkill -KILL $$")),
         0, QStringLiteral("signal 9")});
    faults.push_back({QStringLiteral("helper never answers"), good,
                      helper_script(QStringLiteral("hang.sh"), QStringLiteral("exec sleep 60")), 700,
                      QStringLiteral("seconds.mp3")});
    faults.push_back({QStringLiteral("helper answers nonsense"), good,
                      helper_script(QStringLiteral("talk.sh"), QStringLiteral("head -c 100000 /dev/urandom")),
                      0, QStringLiteral("does not understand")});

    for (const Fault& f : faults) {
        SCOPED_TRACE(f.what.toStdString());
        AppHarness h;
        QELBingoApp& app = *h;
        select_two(app, f.file);
        app.chk_auto_play->setChecked(true);
        {
            std::optional<HelperSwap> swap;
            if (!f.helper.isEmpty())
                swap.emplace(f.helper, f.deadline_ms);
            app.btn_next->click();
            EXPECT_TRUE(h.dialogs->shown.empty()) << h.dialogs->shown[0].text.toStdString();
            EXPECT_FALSE(app.current_song);
            EXPECT_FALSE(app.is_playing);
            EXPECT_FALSE(app.played_song_titles.contains(QStringLiteral("Broken")));
            EXPECT_TRUE(app.played_history.isEmpty());
            EXPECT_TRUE(app.failed_start_paths.contains(f.file));
            EXPECT_TRUE(now_playing(app).startsWith(QStringLiteral("CANNOT PLAY: Broken")))
                << now_playing(app).toStdString();
            EXPECT_TRUE(now_playing(app).contains(f.error_holds)) << now_playing(app).toStdString();
            EXPECT_FALSE(app.audio->music_playing());
        }
        // The next song plays (through the real helper again) after the usual advance delay.
        ASSERT_TRUE(wait_until([&] { return app.current_song == QStringLiteral("Good"); }, 5000));
        EXPECT_TRUE(app.is_playing);
        EXPECT_TRUE(app.audio->music_playing());
        EXPECT_EQ(counter(app), QStringLiteral("Song: 1 / 2"));
        EXPECT_EQ(app.played_song_titles, QSet<QString>{QStringLiteral("Good")});
        EXPECT_TRUE(h.dialogs->shown.empty());
        app.btn_next->click(); // the end of the queue: "Good" enters the history, "Broken" never does
        EXPECT_EQ(history_rows(app), QStringList{QStringLiteral("#1: Good")});
    }
}

// With AUTO-PLAY off the "Error" box stays, and nothing advances by itself.
TEST(FailedStart, WithoutAutoPlayTheErrorBoxStaysAndNothingAdvances) {
    AppHarness h;
    QELBingoApp& app = *h;
    const QString damaged = fixture_path(QStringLiteral("play/damaged/absurd-sample-rate.wav"));
    select_two(app, damaged);
    app.chk_auto_play->setChecked(false);
    app.btn_next->click();
    ASSERT_EQ(h.dialogs->shown.size(), 1u);
    EXPECT_EQ(h.dialogs->shown[0].title, QStringLiteral("Error"));
    EXPECT_TRUE(h.dialogs->shown[0].text.contains(QStringLiteral("absurd-sample-rate.wav")));
    EXPECT_EQ(now_playing(app), QStringLiteral("CANNOT PLAY: Broken"));
    EXPECT_FALSE(app.current_song);
    pump_events(1800);
    EXPECT_FALSE(app.current_song);
    EXPECT_EQ(h.dialogs->shown.size(), 1u);
    app.btn_play_pause->click(); // with no song current, PLAY starts the next one
    EXPECT_EQ(app.current_song, QStringLiteral("Good"));
    EXPECT_EQ(counter(app), QStringLiteral("Song: 1 / 2"));
}

// A failed start after a revealed song: the Guest Screen never shows the failed title, nothing of the
// song before stays armed, and no card can win on the failed title.
TEST(FailedStart, NothingOfThePreviousSongStaysArmed) {
    AppHarness h;
    QELBingoApp& app = *h;
    select_game(app, {QStringLiteral("Heard"), QStringLiteral("Junk"), QStringLiteral("Next")});
    const QString junk = home_path() + QStringLiteral("/._junk.mp3");
    static const char apple_double[] = "\0\5\26\7\0\2\0\0Mac OS X        "; // a macOS "._" file's header
    write_file(junk, QByteArray(apple_double, sizeof apple_double - 1));
    (*app.current_playlist)[1].file = junk;
    set_entries(app, QStringLiteral("0"), QStringLiteral("30"), QStringLiteral("0"), QStringLiteral("0"),
                QStringLiteral("0"));
    app.chk_auto_play->setChecked(true);
    QWidget screen;
    app.second_window = &screen;
    app.btn_next->click();
    ASSERT_TRUE(wait_until([&] { return app.song_revealed; }, 2000));
    app.btn_next->click();
    EXPECT_FALSE(app.current_song);
    EXPECT_FALSE(app.song_revealed);
    EXPECT_FALSE(app.reveal_armed_for_song);
    EXPECT_FALSE(app.reveal_job);
    EXPECT_FALSE(app.played_song_titles.contains(QStringLiteral("Junk")));
    EXPECT_EQ(history_rows(app), QStringList{QStringLiteral("#1: Heard")});
    ASSERT_TRUE(wait_until([&] { return app.current_song == QStringLiteral("Next"); }, 5000));
    EXPECT_EQ(counter(app), QStringLiteral("Song: 2 / 3"));
    app.second_window = nullptr;
}

// A helper that dies after the first second was delivered: the song had started and counts; its clip
// ends early on what came, the console goes on, and the next song plays.
TEST(FailedStart, HelperKilledMidClipEndsTheClipEarly) {
    AppHarness h;
    QELBingoApp& app = *h;
    select_game(app, {QStringLiteral("Cut"), QStringLiteral("Whole")});
    set_entries(app, QStringLiteral("0"), QStringLiteral("30"), QStringLiteral("15"), QStringLiteral("0"),
                QStringLiteral("0"));
    {
        HelperSwap swap(helper_script(QStringLiteral("mid.sh"),
                                      QStringLiteral("\"$REAL\" | head -c 280000\nkill -KILL $$")));
        app.btn_next->click();
    }
    EXPECT_TRUE(h.dialogs->shown.empty());
    EXPECT_EQ(app.current_song, QStringLiteral("Cut"));
    EXPECT_TRUE(app.audio->music_playing());
    EXPECT_TRUE(wait_until([&] { return !app.audio->music_playing(); }, 5000)); // about 1.6 s of sound
    EXPECT_TRUE(app.is_playing); // the clip's clock still runs; the host moves on
    app.btn_next->click();
    EXPECT_EQ(app.current_song, QStringLiteral("Whole"));
    EXPECT_TRUE(app.audio->music_playing());
}

// A helper missing from the installation is no fault of any song: the box names the helper with
// AUTO-PLAY on as well, and the song stays first in the queue.
TEST(FailedStart, MissingHelperIsNamedAndNoSongIsUsedUp) {
    AppHarness h;
    QELBingoApp& app = *h;
    select_game(app, {QStringLiteral("First"), QStringLiteral("Second")});
    set_entries(app, QStringLiteral("0"), QStringLiteral("30"), QStringLiteral("15"), QStringLiteral("0"),
                QStringLiteral("0"));
    app.chk_auto_play->setChecked(true);
    {
        HelperSwap swap(home_path() + QStringLiteral("/nowhere/qel_music_bingo_decoder"));
        app.btn_next->click();
        ASSERT_EQ(h.dialogs->shown.size(), 1u);
        EXPECT_EQ(h.dialogs->shown[0].title, QStringLiteral("Error"));
        EXPECT_TRUE(
            h.dialogs->shown[0].text.contains(QStringLiteral("\"qel_music_bingo_decoder\" is missing")))
            << h.dialogs->shown[0].text.toStdString();
        EXPECT_FALSE(app.current_song);
        EXPECT_EQ(app.play_queue.size(), 2u);
        pump_events(1800);
        EXPECT_FALSE(app.current_song); // no automatic advance through a broken installation
        auto clip = decode_clip(seconds_clip(), 0, 1);
        ASSERT_FALSE(clip);
        EXPECT_TRUE(clip.error.contains(QStringLiteral("qel_music_bingo_decoder")))
            << clip.error.toStdString();
    }
    app.btn_next->click();
    EXPECT_EQ(app.current_song, QStringLiteral("First"));
    EXPECT_EQ(counter(app), QStringLiteral("Song: 1 / 2"));
}

// The same faults through the analysis entry point: an error naming the cause, never a crash or a hang.
TEST(DecodeClient, HelperFaultsAreErrors) {
    struct Case {
        QString what;
        QString helper;
        int deadline_ms;
        QString error_holds;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("crash"), helper_script(QStringLiteral("crash.sh"), QStringLiteral("kill -SEGV $$")),
         0, QStringLiteral("signal 11")},
        {QStringLiteral("hang"), helper_script(QStringLiteral("hang.sh"), QStringLiteral("exec sleep 60")),
         600, QStringLiteral("within 0.6 seconds")},
        {QStringLiteral("refusal"),
         helper_script(QStringLiteral("no.sh"), QStringLiteral("echo 'the helper says no' >&2; exit 2")), 0,
         QStringLiteral("the helper says no")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what.toStdString());
        HelperSwap swap(c.helper, c.deadline_ms);
        auto clip = decode_clip(seconds_clip(), 0, 2);
        ASSERT_FALSE(clip);
        EXPECT_TRUE(clip.error.contains(c.error_holds)) << clip.error.toStdString();
    }
    for (const QString& name : QDir(fixture_path(QStringLiteral("play/damaged"))).entryList(QDir::Files)) {
        SCOPED_TRACE(name.toStdString());
        auto clip = decode_clip(fixture_path(QStringLiteral("play/damaged/") + name), 0, 5);
        ASSERT_FALSE(clip);
        EXPECT_TRUE(clip.error.contains(name)) << clip.error.toStdString();
    }
    // Several threads at once, each with its own helper.
    std::vector<std::thread> threads;
    std::atomic<int> good{0};
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&good, i] {
            auto clip =
                decode_clip(seconds_clip(i % 2 ? QStringLiteral("ogg") : QStringLiteral("m4a")), i, 1.5);
            if (clip && clip->samples.size() == static_cast<size_t>(1.5 * 44100) * 2)
                ++good;
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(good.load(), 4);
}
