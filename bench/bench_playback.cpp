// Playback timing: from pressing "NEXT SONG >>" to the first audible sample, per format (through the
// decoding helper), how late a clip ends after its play length, and the console's memory over 1,000
// song starts.
// Run: QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy build/bench/bench_playback
// (the dummy driver still mixes in real time; the mixer counts the first buffer above silence).
#include "audio/audio_mixer.h"
#include "audio/clock_worker.h"
#include "audio/decode_process.h"
#include "bench/bench_main.h"
#include "console/game_store.h"
#include "console/qel_bingo_app.h"
#include "console/show.h"
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {
QString clip(const QString& ext) {
    return QStringLiteral(BINGO_SOURCE_DIR_FOR_BENCH "/tests/fixtures/play/seconds.") + ext;
}

// An application on its own root window in a throw-away HOME, with dialogs that answer No.
struct BenchApp {
    QTemporaryDir home;
    std::unique_ptr<QWidget> root = std::make_unique<QWidget>();
    std::unique_ptr<QELBingoApp> app;

    explicit BenchApp(const QString& ext, int songs) {
        qputenv("HOME", home.path().toUtf8());
        Dialogs quiet;
        quiet.info = quiet.warning = [](QWidget*, const QString&, const QString&) {};
        // A song that cannot start would spoil every figure: say why.
        quiet.error = [](QWidget*, const QString& title, const QString& text) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(title), qPrintable(text));
        };
        quiet.ask_yes_no =
            quiet.ask_ok_cancel = [](QWidget*, const QString&, const QString&) { return false; };
        AppContext ctx{*settle_program_paths(home.path()), BuildSettings::from_build(), detect_components(),
                       quiet};
        ctx.start_tutorial = false;
        ctx.start_update_check = false;
        app = std::make_unique<QELBingoApp>(root.get(), std::move(ctx));
        auto playlist = std::make_shared<Playlist>();
        for (int i = 0; i < songs; ++i)
            playlist->push_back({clip(ext), QStringLiteral("Song %1").arg(i + 1)});
        app->games().set_current(playlist);
        std::deque<int> in_order;
        for (int i = 0; i < songs; ++i)
            in_order.push_back(i);
        app->show().begin_game(in_order);
        app->ui().edit_start->setText(QStringLiteral("3"));
        app->ui().edit_play->setText(QStringLiteral("60"));
        app->ui().edit_fade_in->setText(QStringLiteral("0"));
        app->ui().chk_auto_play->setChecked(false);
    }
    ~BenchApp() {
        app.reset();
        root.reset();
    }
};

void pump() {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

// `warm`: the next decoding helper has finished loading before the press, as between songs of a show
// (each start leaves the next helper loading); without it starts follow each other at once.
void BM_NextSongToFirstSound(benchmark::State& state, const char* ext, bool warm) {
    BenchApp b(QString::fromLatin1(ext), 1000);
    if (!b.app->audio()) {
        state.SkipWithError("the audio mixer did not open");
        return;
    }
    std::vector<double> ms;
    for (auto _ : state) {
        b.app->show().stop_audio_logic();
        // Let the mixer drain to silence so the next sound is the new song's.
        const double quiet_until = monotonic_seconds() + 0.05;
        while (monotonic_seconds() < quiet_until)
            pump();
        if (warm) {
            const DecoderOptions options = DecoderOptions::current();
            warm_decoder_helper(options, 3000);
            // A helper started ahead of its clip (no launcher) gives no sign when it has loaded; between
            // songs of a show it has seconds.
            if (!options.launcher || !decoder_launcher_available()) {
                const double loaded_by = monotonic_seconds() + 0.5;
                while (monotonic_seconds() < loaded_by)
                    pump();
            }
        }
        const auto heard_before = b.app->audio()->audible_buffers();
        const double pressed = monotonic_seconds();
        b.app->ui().btn_next->click();
        while (b.app->audio()->audible_buffers() == heard_before && monotonic_seconds() - pressed < 2.0)
            pump();
        state.SetIterationTime(monotonic_seconds() - pressed);
        ms.push_back((monotonic_seconds() - pressed) * 1000.0);
    }
    // Every start goes through the decoding helper (a warm one waits for each song).
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["p90_ms"] = ms[ms.size() * 9 / 10];
    state.counters["max_ms"] = ms.back();
}

// NEXT SONG, then the event loop until the clip has started (a start waits for its first second off the
// UI thread, and a newer press would drop it).
void next_song_started(QELBingoApp& app) {
    app.ui().btn_next->click();
    while (app.show().song_start_pending())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// What a song start costs the UI thread: the press itself (the helper is asked, nothing is awaited) and
// the posted step that starts the clip once its first second has come (the pass of posted work that ran
// it, an upper bound). The time in between is the helper's, spent while the console runs its events.
void BM_SongStartOnTheUiThread(benchmark::State& state) {
    BenchApp b(QStringLiteral("mp3"), 1000);
    if (!b.app->audio()) {
        state.SkipWithError("the audio mixer did not open");
        return;
    }
    std::vector<double> press_ms, finish_ms, waited_ms;
    for (auto _ : state) {
        const double pressed = monotonic_seconds();
        b.app->ui().btn_next->click();
        const double returned = monotonic_seconds();
        double finish = 0;
        while (b.app->show().song_start_pending()) {
            // Posted work only (the start's step and the clock's ticks), so the pass that starts the
            // clip times little else.
            const double before = monotonic_seconds();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
            if (!b.app->show().song_start_pending())
                finish = monotonic_seconds() - before;
            else
                QThread::usleep(200);
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        press_ms.push_back((returned - pressed) * 1000.0);
        finish_ms.push_back(finish * 1000.0);
        waited_ms.push_back((monotonic_seconds() - pressed) * 1000.0);
        state.SetIterationTime(returned - pressed + finish);
    }
    const auto report = [&](const char* name, std::vector<double>& v) {
        std::sort(v.begin(), v.end());
        state.counters[std::string(name) + "_median_ms"] = v[v.size() / 2];
        state.counters[std::string(name) + "_max_ms"] = v.back();
    };
    report("press", press_ms);
    report("start_post", finish_ms);
    report("until_started", waited_ms);
}
BENCHMARK(BM_SongStartOnTheUiThread)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

// The console's memory over 1,050 song starts through the helper: what a long night of play leaves.
// The resident size is read after 50 starts (allocator pools and caches settled) and then every 250
// starts, so growth that keeps rising (a leak) is told from a level that stays (a plateau).
void BM_ConsoleMemoryOverSongStarts(benchmark::State& state) {
    BenchApp b(QStringLiteral("mp3"), 1100);
    if (!b.app->audio()) {
        state.SkipWithError("the audio mixer did not open");
        return;
    }
    for (auto _ : state) {
        int started = 0;
        auto start_until = [&](int n) {
            for (; started < n; ++started)
                next_song_started(*b.app);
        };
        start_until(50);
        const long before = resident_kb();
        state.counters["rss_at_50_kb"] = static_cast<double>(before);
        long previous = before;
        for (int at : {250, 500, 750, 1050}) {
            start_until(at);
            const long now = resident_kb();
            state.counters["rss_at_" + std::to_string(at) + "_kb"] = static_cast<double>(now);
            state.counters["growth_to_" + std::to_string(at) + "_kb"] = static_cast<double>(now - previous);
            previous = now;
        }
        state.counters["growth_kb"] = static_cast<double>(previous - before);
        state.counters["played"] = static_cast<double>(b.app->show().played_titles().size());
    }
}
BENCHMARK(BM_ConsoleMemoryOverSongStarts)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_NextSongToFirstSound, mp3, "mp3", false)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(40);
BENCHMARK_CAPTURE(BM_NextSongToFirstSound, mp3_warm, "mp3", true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(40);
BENCHMARK_CAPTURE(BM_NextSongToFirstSound, ogg, "ogg", false)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(40);
BENCHMARK_CAPTURE(BM_NextSongToFirstSound, ogg_warm, "ogg", true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(40);
BENCHMARK_CAPTURE(BM_NextSongToFirstSound, m4a, "m4a", false)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(40);
BENCHMARK_CAPTURE(BM_NextSongToFirstSound, m4a_warm, "m4a", true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(40);
BENCHMARK_CAPTURE(BM_NextSongToFirstSound, wav, "wav", false)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(40);
BENCHMARK_CAPTURE(BM_NextSongToFirstSound, wav_warm, "wav", true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(40);

// 100 clips of 250 ms each, each started the way a resume starts the clock; the lateness is the time
// from the end of the play length to the expiry having run on the UI thread.
void BM_ClipExpiryLateness(benchmark::State& state) {
    BenchApp b(QStringLiteral("mp3"), 2);
    b.app->ui().edit_fade_out->setText(QStringLiteral("0"));
    std::vector<double> late_ms;
    for (auto _ : state) {
        late_ms.clear();
        next_song_started(*b.app);
        for (int i = 0; i < 100; ++i) {
            b.app->show().restart_clock_for_test(0.25);
            const double due = b.app->show().clock_started_at_s() + 0.25;
            // Block until posted work arrives (a tick or the expiry) instead of spinning, so the
            // measuring loop does not compete with the worker for the CPU.
            while (b.app->show().is_playing())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            late_ms.push_back((monotonic_seconds() - due) * 1000.0);
        }
    }
    std::sort(late_ms.begin(), late_ms.end());
    state.counters["median_late_ms"] = late_ms[late_ms.size() / 2];
    state.counters["p90_late_ms"] = late_ms[late_ms.size() * 9 / 10];
    state.counters["max_late_ms"] = late_ms.back();
    state.counters["min_late_ms"] = late_ms.front();
}
BENCHMARK(BM_ClipExpiryLateness)->Unit(benchmark::kMillisecond)->Iterations(1);
} // namespace

int main(int argc, char** argv) {
    return run_benchmarks_in_qt(argc, argv);
}
