// Songs that cannot start: damaged files and a decoding helper that crashes, hangs, dies mid-clip or is
// missing. The console survives each, plays none of it as a song, and the show goes on.
#include "audio/audio_mixer.h"
#include "audio/decode_client.h"
#include "audio/decode_process.h"
#include "base/post.h"
#include "console/game_store.h"
#include "console/guest_screen.h"
#include "console/show.h"
#include "tests/console/play_test_support.h"
#include "tests/support/fixtures.h"
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTimer>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {
// For one scope, replaces the program that decodes each clip (QEL_DECODER_CHILD: the launcher runs it in
// place of its own fork) or the helper itself (QEL_DECODER_PATH: the launcher, as an installation could
// be broken), and the deadline.
class HelperSwap {
  public:
    explicit HelperSwap(const QString& path, int deadline_ms = 0, const char* variable = "QEL_DECODER_CHILD")
        : variable_(variable) {
        qputenv(variable_, path.toUtf8());
        if (deadline_ms > 0)
            qputenv("QEL_DECODER_DEADLINE_MS", QByteArray::number(deadline_ms));
    }
    ~HelperSwap() {
        qunsetenv(variable_);
        qunsetenv("QEL_DECODER_DEADLINE_MS");
    }

  private:
    const char* variable_;
};

QString real_helper() {
    return DecoderOptions::current().helper_path;
}

// A shell script standing in for the helper; `$REAL` is the real one (given a request on stdin, it
// decodes that one clip).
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
    (*app.games().current())[0].file = first_file;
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
    {
        // A header that claims ten seconds over a fifth of a second of sound: the clip would be a blip.
        const QString blip = home_path() + QStringLiteral("/blip.wav");
        write_file(blip, read_file(seconds_clip(QStringLiteral("wav"))).left(44 + 22050 * 2 / 5));
        faults.push_back({QStringLiteral("a fifth of a second of sound"),
                          blip,
                          {},
                          0,
                          QStringLiteral("less than a second of sound")});
    }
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
        app.ui().chk_auto_play->setChecked(true);
        {
            std::optional<HelperSwap> swap;
            if (!f.helper.isEmpty())
                swap.emplace(f.helper, f.deadline_ms);
            press(app, app.ui().btn_next);
            EXPECT_TRUE(h.dialogs->shown.empty()) << h.dialogs->shown[0].text.toStdString();
            EXPECT_FALSE(app.show().current_song());
            EXPECT_FALSE(app.show().is_playing());
            EXPECT_FALSE(app.show().played_titles().contains(QStringLiteral("Broken")));
            EXPECT_TRUE(app.show().history().isEmpty());
            EXPECT_TRUE(app.show().failed_start_paths().contains(f.file));
            EXPECT_TRUE(now_playing(app).startsWith(QStringLiteral("CANNOT PLAY: Broken")))
                << now_playing(app).toStdString();
            EXPECT_TRUE(now_playing(app).contains(f.error_holds)) << now_playing(app).toStdString();
            EXPECT_FALSE(app.audio()->music_playing());
        }
        // The next song plays (through the real helper again) after the usual advance delay.
        ASSERT_TRUE(wait_until([&] { return app.show().current_song() == QStringLiteral("Good"); }, 5000));
        EXPECT_TRUE(app.show().is_playing());
        EXPECT_TRUE(app.audio()->music_playing());
        EXPECT_EQ(counter(app), QStringLiteral("Song: 1 / 2"));
        EXPECT_EQ(app.show().played_titles(), QSet<QString>{QStringLiteral("Good")});
        EXPECT_TRUE(h.dialogs->shown.empty());
        press(app, app.ui().btn_next); // the end of the queue: "Good" enters the history, "Broken" never does
        EXPECT_EQ(history_rows(app), QStringList{QStringLiteral("#1: Good")});
    }
}

// With AUTO-PLAY off the "Error" box stays, and nothing advances by itself.
TEST(FailedStart, WithoutAutoPlayTheErrorBoxStaysAndNothingAdvances) {
    AppHarness h;
    QELBingoApp& app = *h;
    const QString damaged = fixture_path(QStringLiteral("play/damaged/absurd-sample-rate.wav"));
    select_two(app, damaged);
    app.ui().chk_auto_play->setChecked(false);
    press(app, app.ui().btn_next);
    ASSERT_EQ(h.dialogs->shown.size(), 1u);
    EXPECT_EQ(h.dialogs->shown[0].title, QStringLiteral("Error"));
    EXPECT_TRUE(h.dialogs->shown[0].text.contains(QStringLiteral("absurd-sample-rate.wav")));
    EXPECT_EQ(now_playing(app), QStringLiteral("CANNOT PLAY: Broken"));
    EXPECT_FALSE(app.show().current_song());
    pump_events(1800);
    EXPECT_FALSE(app.show().current_song());
    EXPECT_EQ(h.dialogs->shown.size(), 1u);
    press(app, app.ui().btn_play_pause); // with no song current, PLAY starts the next one
    EXPECT_EQ(app.show().current_song(), QStringLiteral("Good"));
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
    (*app.games().current())[1].file = junk;
    set_entries(app, QStringLiteral("0"), QStringLiteral("30"), QStringLiteral("0"), QStringLiteral("0"),
                QStringLiteral("0"));
    app.ui().chk_auto_play->setChecked(true);
    app.guest_screen().open();
    press(app, app.ui().btn_next);
    ASSERT_TRUE(wait_until([&] { return app.show().song_revealed(); }, 2000));
    press(app, app.ui().btn_next);
    EXPECT_FALSE(app.show().current_song());
    EXPECT_FALSE(app.show().song_revealed());
    EXPECT_FALSE(app.show().reveal_armed_for_song());
    EXPECT_FALSE(app.show().reveal_pending());
    EXPECT_FALSE(app.show().played_titles().contains(QStringLiteral("Junk")));
    EXPECT_EQ(history_rows(app), QStringList{QStringLiteral("#1: Heard")});
    ASSERT_TRUE(wait_until([&] { return app.show().current_song() == QStringLiteral("Next"); }, 5000));
    EXPECT_EQ(counter(app), QStringLiteral("Song: 2 / 3"));
    app.guest_screen().close();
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
        press(app, app.ui().btn_next);
    }
    EXPECT_TRUE(h.dialogs->shown.empty());
    EXPECT_EQ(app.show().current_song(), QStringLiteral("Cut"));
    EXPECT_TRUE(app.audio()->music_playing());
    EXPECT_TRUE(wait_until([&] { return !app.audio()->music_playing(); }, 5000)); // about 1.6 s of sound
    EXPECT_TRUE(app.show().is_playing()); // the clip's clock still runs; the host moves on
    press(app, app.ui().btn_next);
    EXPECT_EQ(app.show().current_song(), QStringLiteral("Whole"));
    EXPECT_TRUE(app.audio()->music_playing());
}

// A helper missing from the installation is no fault of any song: the box names the helper with
// AUTO-PLAY on as well, and the song stays first in the queue.
TEST(FailedStart, MissingHelperIsNamedAndNoSongIsUsedUp) {
    AppHarness h;
    QELBingoApp& app = *h;
    select_game(app, {QStringLiteral("First"), QStringLiteral("Second")});
    set_entries(app, QStringLiteral("0"), QStringLiteral("30"), QStringLiteral("15"), QStringLiteral("0"),
                QStringLiteral("0"));
    app.ui().chk_auto_play->setChecked(true);
    {
        HelperSwap swap(home_path() + QStringLiteral("/nowhere/qel_music_bingo_decoder"), 0,
                        "QEL_DECODER_PATH");
        press(app, app.ui().btn_next);
        ASSERT_EQ(h.dialogs->shown.size(), 1u);
        EXPECT_EQ(h.dialogs->shown[0].title, QStringLiteral("Error"));
        EXPECT_TRUE(
            h.dialogs->shown[0].text.contains(QStringLiteral("\"qel_music_bingo_decoder\" is missing")))
            << h.dialogs->shown[0].text.toStdString();
        EXPECT_FALSE(app.show().current_song());
        EXPECT_EQ(app.show().queue().size(), 2u);
        pump_events(1800);
        EXPECT_FALSE(app.show().current_song()); // no automatic advance through a broken installation
        auto clip = decode_clip(seconds_clip(), 0, 1);
        ASSERT_FALSE(clip);
        EXPECT_TRUE(clip.error.contains(QStringLiteral("qel_music_bingo_decoder")))
            << clip.error.toStdString();
    }
    press(app, app.ui().btn_next);
    EXPECT_EQ(app.show().current_song(), QStringLiteral("First"));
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
        // Sound went out, then the helper said it stopped before the clip's end: not the clip asked for.
        {QStringLiteral("cut short"),
         helper_script(
             QStringLiteral("short.sh"),
             QStringLiteral("\"$REAL\" | head -c 100000\necho 'stopped at its deadline' >&2; exit 4")),
         0, QStringLiteral("stopped at its deadline")},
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

// The launcher itself failing: one that dies at once or never takes its requests gives an error naming
// it, and a launcher lost between clips or during one is replaced by the next clip; a clip whose
// launcher died is an error, never a hang.
TEST(DecodeClient, LauncherFaultsAreErrorsAndALostLauncherIsReplaced) {
    if (!DecoderOptions::current().launcher)
        GTEST_SKIP() << "clips run in a process each, with no launcher";
    struct Case {
        QString what;
        QString launcher;
        int deadline_ms;
        QString error_holds;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("dies at once"),
         helper_script(QStringLiteral("launcher_dies.sh"), QStringLiteral("kill -SEGV $$")), 0,
         QStringLiteral("launcher_dies.sh\" stopped")},
        {QStringLiteral("never answers"),
         helper_script(QStringLiteral("launcher_sleeps.sh"), QStringLiteral("exec sleep 60")), 600,
         QStringLiteral("within 0.6 seconds")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what.toStdString());
        HelperSwap swap(c.launcher, c.deadline_ms, "QEL_DECODER_PATH");
        auto clip = decode_clip(seconds_clip(), 0, 2);
        ASSERT_FALSE(clip);
        EXPECT_TRUE(clip.error.contains(c.error_holds)) << clip.error.toStdString();
    }

    ASSERT_TRUE(decode_clip(seconds_clip(), 0, 1));
    const int first = decoder_launcher_pid();
    ASSERT_GT(first, 0);
    ::kill(first, SIGKILL);
    ASSERT_TRUE(wait_until([&] { return decoder_launcher_pid() != first; }, 5000));
    auto again = decode_clip(seconds_clip(QStringLiteral("ogg")), 1, 1);
    ASSERT_TRUE(again) << again.error.toStdString();
    EXPECT_EQ(again->samples.size(), 44100u * 2);
    EXPECT_GT(decoder_launcher_pid(), 0);

    // Lost while a clip's process hangs: the clip fails and its process is ended.
    std::shared_ptr<DecodeRun> run;
    {
        HelperSwap swap(helper_script(QStringLiteral("hang.sh"), QStringLiteral("exec sleep 60")));
        run = DecodeRun::start(seconds_clip(), 0, 2);
    }
    ASSERT_TRUE(wait_until([&] { return run->helper_pid() > 0; }, 5000));
    const int hung = run->helper_pid();
    ::kill(decoder_launcher_pid(), SIGKILL);
    ASSERT_TRUE(wait_until([&] { return run->finished(); }, 10000));
    ASSERT_TRUE(run->failure());
    EXPECT_TRUE(run->failure()->contains(QStringLiteral("stopped before it had finished")))
        << run->failure()->toStdString();
    // The kill is sent before the run reports its end, but the process may take a moment to die.
    QByteArray stat;
    EXPECT_TRUE(wait_until(
        [&] {
            stat = read_file(QStringLiteral("/proc/%1/stat").arg(hung));
            return stat.isEmpty() || stat.contains(") Z "); // gone, or dead and unreaped
        },
        5000))
        << stat.constData();
    EXPECT_TRUE(decode_clip(seconds_clip(), 0, 1));
}

namespace {
// This program's child processes that run the helper in its one-clip mode and have not ended.
std::vector<int> one_clip_helpers() {
    const QString helper = QFileInfo(DecoderOptions::current().helper_path).canonicalFilePath();
    std::vector<int> found;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool numeric = false;
        const int pid = entry.toInt(&numeric);
        if (!numeric)
            continue;
        const QByteArray stat = read_file(QStringLiteral("/proc/%1/stat").arg(pid));
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 2 || fields[0] == "Z" || fields[1].toInt() != ::getpid())
            continue;
        const QList<QByteArray> args = read_file(QStringLiteral("/proc/%1/cmdline").arg(pid)).split('\0');
        if (QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath() == helper &&
            (args.size() == 1 || (args.size() == 2 && args[1].isEmpty())))
            found.push_back(pid);
    }
    return found;
}
} // namespace

// Where each clip starts a helper of its own, one is started ahead for the next clip, so a song start
// does not wait for it to load. The next clip uses it, and one killed while it waited costs that clip
// nothing: the clip gets a helper of its own.
TEST(DecodeClient, AHelperStartedAheadServesTheNextClipEvenIfItDied) {
#ifdef BINGO_TSAN
    GTEST_SKIP() << "Qt starts processes with clone(CLONE_VM), which the thread checker cannot follow";
#endif
    DecoderOptions options = DecoderOptions::current();
    options.launcher = false;
    const auto clip_of = [&](const QString& ext, double start_s) {
        auto run = DecodeRun::start(seconds_clip(ext), start_s, 1, options);
        run->wait_finished();
        EXPECT_FALSE(run->failure()) << run->failure()->toStdString();
        EXPECT_EQ(run->available(), 44100u * 4);
    };
    clip_of(QStringLiteral("mp3"), 0);
    std::vector<int> spares;
    ASSERT_TRUE(wait_until([&] { return (spares = one_clip_helpers()).size() == 1; }, 5000));
    const int first = spares[0];

    clip_of(QStringLiteral("ogg"), 1);
    ASSERT_TRUE(
        wait_until([&] { return (spares = one_clip_helpers()).size() == 1 && spares[0] != first; }, 5000))
        << "the waiting helper was not the one used";

    ::kill(spares[0], SIGKILL);
    ASSERT_TRUE(wait_until(
        [&] {
            const QByteArray stat = read_file(QStringLiteral("/proc/%1/stat").arg(spares[0]));
            return stat.isEmpty() || stat.contains(") Z "); // dead, its descriptors closed
        },
        5000));
    clip_of(QStringLiteral("wav"), 2);
    EXPECT_TRUE(wait_until([&] { return one_clip_helpers().size() == 1; }, 5000));
}

// A clip the helper stops at its deadline after sound went out is an error and says so; a clip that
// ends at the track's end is not. The file is a named pipe fed part of a WAV, the rest only after the
// helper's deadline, so the helper is mid-clip when its time runs out.
TEST(DecodeClient, AClipCutAtTheDeadlineIsToldFromOneAtTheTracksEnd) {
    const QByteArray wav = read_file(seconds_clip(QStringLiteral("wav"))); // 10 s, 22.05 kHz mono
    ASSERT_GT(wav.size(), 200000);

    auto ends = DecodeRun::start(seconds_clip(QStringLiteral("wav")), 5, 8);
    ends->wait_finished();
    EXPECT_FALSE(ends->failure()) << ends->failure()->toStdString();
    EXPECT_FALSE(ends->cut_short());
    EXPECT_EQ(ends->available(), 5u * 44100 * 4);

    const QString fifo = home_path() + QStringLiteral("/slow.wav");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    DecoderOptions options = DecoderOptions::current();
    options.deadline_ms = 1500;
    const auto started = std::chrono::steady_clock::now();
    auto cut = DecodeRun::start(fifo, 0, 8, options);
    std::thread feeder([&] {
        // The helper closes its end once it stops: a write after that must fail here, not raise SIGPIPE.
        sigset_t pipe_signal;
        sigemptyset(&pipe_signal);
        sigaddset(&pipe_signal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
        int fd = -1;
        while (fd < 0 && std::chrono::steady_clock::now() < started + std::chrono::seconds(10)) {
            fd = ::open(QFile::encodeName(fifo).constData(),
                        O_WRONLY | O_NONBLOCK | O_CLOEXEC); // no reader yet: ENXIO
            if (fd < 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (fd < 0)
            return;
        ::fcntl(fd, F_SETFL, 0);
        const auto put = [fd](const QByteArray& bytes) {
            for (qsizetype at = 0; at < bytes.size();) {
                const ssize_t w =
                    ::write(fd, bytes.constData() + at, static_cast<std::size_t>(bytes.size() - at));
                if (w <= 0)
                    return;
                at += w;
            }
        };
        put(wav.left(300000)); // nearly 7 s of sound: past what opening the file reads ahead
        cut->wait_for(1, std::chrono::seconds(10));
        std::this_thread::sleep_until(started + std::chrono::milliseconds(1700));
        put(wav.mid(300000));
        ::close(fd);
    });
    cut->wait_finished();
    feeder.join();
    ASSERT_TRUE(cut->failure());
    EXPECT_TRUE(cut->cut_short());
    EXPECT_TRUE(cut->failure()->contains(QStringLiteral("took too long"))) << cut->failure()->toStdString();
    EXPECT_GT(cut->available(), 0u);
    EXPECT_LT(cut->available(), 8u * 44100 * 4);
}
