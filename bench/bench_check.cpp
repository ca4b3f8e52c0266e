// CHECK GAME of a 100-track game of mixed MP3/M4A/Ogg/WAV with 42 s clips: the wall time of the whole
// check through the application (button to result table), the longest stretch the UI thread was busy
// meanwhile, and the decode throughput against FFmpeg's own command-line decoding of the same windows
// (two at a time, like the check's two workers), which is the floor.
// Run: build/bench/bench_check   (makes its corpus with ffmpeg under the build folder on first run)
#include "audio/decode_process.h"
#include "bench/bench_main.h"
#include "console/check_game_state.h"
#include "console/game_store.h"
#include "console/pre_show_check.h"
#include "console/qel_bingo_app.h"
#include "console/show.h"
#include "precheck/check_game_window.h"
#include "precheck/track_check.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <ctime>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>

namespace {
constexpr int TRACKS = 100;
constexpr double START_S = 30, PLAY_S = 42;

double cpu_s(int who) {
    rusage u{};
    getrusage(who, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

bool run(const QString& program, const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(program, args);
    return p.waitForFinished(600000) && p.exitCode() == 0;
}

// Four 90 s sources, one per format, and 100 hard links to them under distinct names (distinct paths
// are distinct tracks to the check; links keep the corpus small on disk).
QStringList make_corpus(const QString& folder) {
    QDir().mkpath(folder);
    const QStringList formats{QStringLiteral("mp3"), QStringLiteral("m4a"), QStringLiteral("ogg"),
                              QStringLiteral("wav")};
    for (const QString& ext : formats) {
        const QString source = folder + QStringLiteral("/source.") + ext;
        if (!QFile::exists(source))
            run(QStringLiteral("ffmpeg"),
                {"-v", "error", "-y", "-f", "lavfi", "-i",
                 "anoisesrc=duration=90:color=pink:amplitude=0.3:sample_rate=44100", "-ac", "2", source});
    }
    QStringList paths;
    for (int i = 0; i < TRACKS; ++i) {
        const QString ext = formats[i % formats.size()];
        const QString path = folder + QStringLiteral("/track_%1.%2").arg(i, 3, 10, QLatin1Char('0')).arg(ext);
        if (!QFile::exists(path))
            ::link(QFile::encodeName(folder + QStringLiteral("/source.") + ext).constData(),
                   QFile::encodeName(path).constData());
        paths << path;
    }
    return paths;
}

double ffmpeg_floor_s(const QStringList& paths) {
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < paths.size(); i += 2) {
        std::vector<std::unique_ptr<QProcess>> pair;
        for (int j = i; j < std::min<int>(i + 2, paths.size()); ++j) {
            auto p = std::make_unique<QProcess>();
            p->setStandardOutputFile(QProcess::nullDevice());
            p->start(QStringLiteral("ffmpeg"),
                     {"-v", "error", "-ss", QString::number(START_S), "-t", QString::number(PLAY_S), "-i",
                      paths[j], "-f", "s16le", "-ac", "2", "-ar", "44100", "-"});
            pair.push_back(std::move(p));
        }
        for (auto& p : pair)
            p->waitForFinished(120000);
    }
    return t.elapsed() / 1000.0;
}
} // namespace

int main(int argc, char** argv) {
    default_to_offscreen_and_silent();
    QApplication application(argc, argv);
    const QStringList paths =
        make_corpus(QCoreApplication::applicationDirPath() + QStringLiteral("/check_corpus"));

    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    Dialogs quiet = silent_dialogs();
    auto root = std::make_unique<QWidget>();
    AppContext ctx{*settle_program_paths(home.path()), BuildSettings::from_build(), detect_components(),
                   quiet};
    ctx.start_tutorial = false;
    ctx.start_update_check = false;
    auto app = std::make_unique<QELBingoApp>(root.get(), std::move(ctx));
    auto playlist = std::make_shared<Playlist>();
    for (int i = 0; i < paths.size(); ++i)
        playlist->push_back({paths[i], QStringLiteral("Song %1").arg(i + 1)});
    app->games().library().set(QStringLiteral("Bench"), playlist);
    app->games().set_current(playlist);
    // The console is on screen when a host presses the button: its fonts and style are loaded then,
    // and the first window shown in a process would otherwise count them against the check.
    root->resize(1280, 900);
    root->show();
    QElapsedTimer shown;
    shown.start();
    while (shown.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);

    // The UI thread's longest busy stretch: the largest gap between ticks of a 4 ms timer, less the
    // tick. A zero-delay timer would keep the loop spinning and take a core from the check's workers.
    QElapsedTimer clock;
    clock.start();
    // On a busy machine a gap can also be the UI thread waiting for a core; the UI thread's own
    // processor time between two ticks is the part it spent working.
    const auto thread_ns = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<qint64>(t.tv_sec) * 1000000000 + t.tv_nsec;
    };
    qint64 last_ns = clock.nsecsElapsed(), longest_ns = 0;
    qint64 last_busy_ns = thread_ns(), longest_busy_ns = 0;
    int ticks = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(4);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest_ns = std::max(longest_ns, now - last_ns - 4000000);
        last_ns = now;
        const qint64 busy = thread_ns();
        longest_busy_ns = std::max(longest_busy_ns, busy - last_busy_ns);
        last_busy_ns = busy;
        ++ticks;
    });

    // Processor time as well as wall time: on a machine shared with others the wall time says more about
    // them than about the check, while the processor time the check needs is what two idle cores share.
    warm_decoder_helper(DecoderOptions::current(), 5000);
    const double console_cpu_before = cpu_s(RUSAGE_SELF);
    const double helper_cpu_before = decoder_cpu_seconds();
    QElapsedTimer wall;
    wall.start();
    // The press itself and the showing of the result count as blocks too: the probe runs around both.
    probe.start();
    last_ns = clock.nsecsElapsed();
    last_busy_ns = thread_ns();
    app->ui().btn_check_game->click();
    while (app->precheck().state()->run)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    for (const int seen = ticks; ticks < seen + 2;)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    probe.stop();
    const double check_s = wall.elapsed() / 1000.0;
    const double console_cpu = cpu_s(RUSAGE_SELF) - console_cpu_before;
    const double helper_cpu = decoder_cpu_seconds() - helper_cpu_before;
    const double children_before = cpu_s(RUSAGE_CHILDREN);
    // "--no-floor" skips the ffmpeg comparison (for profiling the check alone).
    const bool with_floor = !QCoreApplication::arguments().contains(QStringLiteral("--no-floor"));
    const double floor_s = with_floor ? ffmpeg_floor_s(paths) : 0.0;
    const double floor_cpu = cpu_s(RUSAGE_CHILDREN) - children_before;
    const double audio_s = TRACKS * PLAY_S;

    std::printf("CHECK GAME, %d tracks (mp3/m4a/ogg/wav), %.0f s clips from %.0f s, 2 workers\n", TRACKS,
                PLAY_S, START_S);
    std::printf("  whole check (button to result table): %.2f s   (target < 10 s)\n", check_s);
    std::printf("  decode throughput in the check:       %.0f s of audio per second\n", audio_s / check_s);
    std::printf("  ffmpeg CLI, same windows, 2 at once:  %.2f s = %.0f s of audio per second (the floor)\n",
                floor_s, audio_s / floor_s);
    std::printf("  processor time of the check:          %.2f s (console %.2f s + clip processes %.2f s)\n",
                console_cpu + helper_cpu, console_cpu, helper_cpu);
    std::printf("  processor time of the ffmpeg CLI:     %.2f s\n", floor_cpu);
    std::printf("  longest UI-thread block:              %.1f ms   (target < 16 ms)\n", longest_ns / 1e6);
    std::printf("  longest UI-thread working stretch:    %.1f ms (a longer block is a wait for a core)\n",
                longest_busy_ns / 1e6);
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) == 3)
        std::printf("  load average now:                     %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    app.reset();
    return 0;
}
