// The Guest Screen's costs: one frame at television sizes with a long history, reading and scaling a
// camera photo, and the longest time the UI thread is blocked while the screen opens, is resized and
// gets a new background.
//
//   build/bench/bench_guest_screen --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include "app/qel_bingo_app.h"
#include "guest_screen/background_scaler.h"
#include "guest_screen/frame_renderer.h"
#include "guest_screen/picture_scaling.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <QWidget>
#include <benchmark/benchmark.h>
#include <ctime>
#include <memory>
#include "bench/bench_main.h"

namespace {
QTemporaryDir& scratch() {
    static QTemporaryDir dir;
    return dir;
}

// A 6000 x 4000 photo-like JPEG (smooth gradients and detail), written once per run.
const QString& camera_jpeg() {
    static const QString path = [] {
        QImage img(6000, 4000, QImage::Format_RGB32);
        for (int y = 0; y < img.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
            for (int x = 0; x < img.width(); ++x)
                line[x] = qRgb((x / 24) % 256, (y / 16) % 256, ((x ^ y) & 0x3f) + 96);
        }
        const QString p = QDir(scratch().path()).filePath(QStringLiteral("camera.jpg"));
        img.save(p, "JPEG", 90);
        return p;
    }();
    return path;
}

QImage solid(int w, int h, QColor c) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(c);
    return img;
}

void BM_Frame(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    FrameContent content;
    content.font_size = 60;
    for (int i = 0; i < 500; ++i)
        content.history.prepend(QStringLiteral("#%1: Song Title Number %1 (Remastered)").arg(i + 1));
    content.background = solid(w, h, QColor(40, 40, 90));
    content.reveal_text = QStringLiteral("Bohemian Rhapsody And Another Long Title To Wrap");
    content.grid_visible = true;
    content.card_number = QStringLiteral("137");
    for (int i = 0; i < 25; ++i) {
        content.card_titles << QStringLiteral("Card Title %1 With Words").arg(i);
        if (i % 3 == 0)
            content.played_titles << content.card_titles.back();
    }
    StaticLayer layer{QStringLiteral("QEL GAMES MUSIC BINGO"), QStringLiteral("SINGLE BINGO"),
                      solid(100, 100, Qt::white), solid(150, 150, Qt::white)};
    // The window's backing store format.
    QImage target(w, h, QImage::Format_ARGB32_Premultiplied);
    FrameCache cache;
    // Mid-block: the titles fill the whole window.
    content.scroll_y = -60 * 2 * 250;
    for (auto _ : state) {
        QPainter p(&target);
        draw_frame(p, QSize(w, h), content, layer, cache);
        p.end();
        content.scroll_y = next_scroll_y(content.scroll_y, 500, 60, h);
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_Frame)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);

void BM_ReadAndScaleCameraJpeg(benchmark::State& state) {
    const QString& path = camera_jpeg();
    for (auto _ : state) {
        auto scaled = read_and_scale_picture(path, int(state.range(0)), int(state.range(1)));
        if (!scaled)
            state.SkipWithError(qPrintable(scaled.error));
        benchmark::DoNotOptimize(scaled);
    }
}
BENCHMARK(BM_ReadAndScaleCameraJpeg)
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

Dialogs quiet_dialogs(const QString& chosen_picture, bool* reported) {
    Dialogs d;
    d.info = [reported](QWidget*, const QString&, const QString&) { *reported = true; };
    d.warning = [](QWidget*, const QString&, const QString&) {};
    d.error = [reported](QWidget*, const QString&, const QString&) { *reported = true; };
    d.ask_yes_no = [](QWidget*, const QString&, const QString&) { return false; };
    d.ask_ok_cancel = d.ask_yes_no;
    d.ask_text = [](QWidget*, const QString&, const QString&, const QString&) {
        return std::optional<QString>();
    };
    d.ask_integer = [](QWidget*, const QString&, const QString&) { return std::optional<int>(); };
    d.choose_folder = [](QWidget*, const QString&, const QString&) { return std::optional<QString>(); };
    d.choose_file = [chosen_picture](QWidget*, const QString&, const QString&) {
        return std::optional<QString>(chosen_picture);
    };
    d.open_with_system = [](const QString&) { return Status::success(); };
    return d;
}

// CPU time of the calling thread. On a busy machine the wall clock also counts the time the scheduler
// gives to other processes, which is no block of ours; both are reported.
qint64 thread_cpu_ns() {
#ifdef CLOCK_THREAD_CPUTIME_ID
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
#else
    static QElapsedTimer t;
    if (!t.isValid())
        t.start();
    return t.nsecsElapsed();
#endif
}

struct Longest {
    qint64 cpu_ns = 0, wall_ns = 0;
    void time(const std::function<void()>& step) {
        QElapsedTimer wall;
        wall.start();
        const qint64 cpu0 = thread_cpu_ns();
        step();
        cpu_ns = std::max(cpu_ns, thread_cpu_ns() - cpu0);
        wall_ns = std::max(wall_ns, wall.nsecsElapsed());
    }
    // Runs the event loop until `done`, one timed pass at a time.
    void passes_until(const std::function<bool()>& done) {
        QElapsedTimer guard;
        guard.start();
        while (!done() && guard.elapsed() < 30000)
            time([] { QCoreApplication::processEvents(QEventLoop::AllEvents); });
    }
};

void BM_UiThreadLongestBlock(benchmark::State& state) {
    QTemporaryDir home;
    auto settled = settle_program_paths(home.path());
    if (!settled) {
        state.SkipWithError("no data folder");
        return;
    }
    // The host's background is the camera photo itself; the new one is a copy of it.
    const QString other = QDir(home.path()).filePath(QStringLiteral("new background.jpg"));
    QFile::copy(camera_jpeg(), other);
    QFile::copy(camera_jpeg(), QDir(settled->DATA_FOLDER).filePath(QStringLiteral("custom_tv_bg.jpg")));
    double worst_cpu_ms = 0, worst_wall_ms = 0;
    for (auto _ : state) {
        bool reported = false;
        QWidget root;
        AppContext ctx{*settled, BuildSettings::from_build(), Components{}, quiet_dialogs(other, &reported)};
        ctx.start_tutorial = false;
        ctx.start_update_check = false;
        auto app = std::make_unique<QELBingoApp>(&root, std::move(ctx));
        for (int i = 0; i < 500; ++i)
            app->played_history.prepend(QStringLiteral("#%1: Song %1").arg(i + 1));
        auto settled_bg = [&]() -> bool { return app->tv_bg_scaler && !app->tv_bg_scaler->busy(); };
        Longest longest;
        longest.time([&] { app->open_second_screen(); });
        longest.passes_until(settled_bg);
        for (int i = 0; i < 10; ++i) {
            longest.time([&] { app->second_window->resize(1280 + 64 * i, 720 + 36 * i); });
            QElapsedTimer gap;
            gap.start();
            longest.passes_until([&] { return gap.elapsed() > 20; });
        }
        longest.time([&] { app->change_tv_background(); });
        longest.passes_until([&] { return reported; });
        worst_cpu_ms = std::max(worst_cpu_ms, double(longest.cpu_ns) / 1e6);
        worst_wall_ms = std::max(worst_wall_ms, double(longest.wall_ns) / 1e6);
        app.reset();
    }
    state.counters["longest_block_cpu_ms"] = worst_cpu_ms;
    state.counters["longest_block_wall_ms"] = worst_wall_ms;
}
BENCHMARK(BM_UiThreadLongestBlock)->Unit(benchmark::kMillisecond)->Iterations(2);
} // namespace

int main(int argc, char** argv) { return run_benchmarks_in_qt(argc, argv); }
