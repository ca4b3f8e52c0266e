// The Guest Screen's costs: one frame at television sizes with a long history, reading and scaling a
// camera photo, and the longest time the UI thread is blocked while the screen opens, is resized and
// gets a new background.
//
//   build/bench/bench_guest_screen --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
//
// The photo benchmarks run twice: on a smooth synthetic picture, and on a noisy camera-like one of about
// 14 MB (made at the first run into build/bench/guest_screen_photos/), which decodes at a real photo's pace.
#include "console/qel_bingo_app.h"
#include "console/show.h"
#include "guest_screen/background_scaler.h"
#include "guest_screen/frame_renderer.h"
#include "pictures/picture_scaling.h"

#include "bench/bench_main.h"
#include "console/guest_screen.h"
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QPainter>
#include <QTemporaryDir>
#include <QWidget>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>
#include <ctime>
#include <memory>

namespace {
QTemporaryDir& scratch() {
    static QTemporaryDir dir;
    return dir;
}

// A 6000 x 4000 photo-like JPEG (smooth gradients and detail), written once per run. It compresses to
// about 1.3 MB, far less than a real photograph, and decodes faster than one.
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

// A picture as hard to decode as a camera's: a scene of sky, walls and foliage with sensor noise on
// every pixel, 6000 x 4000, about 12 to 15 MB as a JPEG of quality 92. Made at the first run into the
// build folder and kept there (too large to keep in the repository); deterministic, so every machine
// benchmarks the same bytes.
QImage noisy_scene(int noise_percent) {
    QImage img(6000, 4000, QImage::Format_RGB32);
    quint64 state = 0x9E3779B97F4A7C15ULL;
    const auto next = [&state]() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    // Sum of three uniform values: a cheap bell-shaped noise in [-1.5, 1.5) of unit scale.
    const auto bell = [&next]() {
        const quint64 r = next();
        return (double(r & 0xffff) + double((r >> 16) & 0xffff) + double((r >> 32) & 0xffff)) / 65536.0 - 1.5;
    };
    const double k = noise_percent / 100.0;
    for (int y = 0; y < img.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            double r, g, b, grain;
            if (y < 1400 - 200 * std::sin(x / 700.0)) { // sky: smooth, faint grain
                r = 90 + y / 30.0;
                g = 140 + y / 25.0;
                b = 230 - y / 40.0;
                grain = 6;
            } else if ((x / 900) % 2 == 0 && y < 3000) { // walls: bricks, edges and moderate grain
                const bool mortar = (y % 60) < 6 || ((x + ((y / 60) % 2) * 60) % 120) < 6;
                r = mortar ? 200 : 150 + 30 * std::sin(x / 37.0);
                g = mortar ? 195 : 80 + 20 * std::sin(y / 23.0);
                b = mortar ? 185 : 60;
                grain = 18;
            } else { // foliage and ground: detail at every scale
                const double leaf =
                    40 * std::sin(x / 3.1 + std::sin(y / 5.3) * 3) * std::cos(y / 4.7 + x / 11.0);
                r = 60 + leaf * 0.6;
                g = 120 + leaf;
                b = 50 + leaf * 0.4;
                grain = 40;
            }
            const double luma = bell() * grain * k;
            const auto channel = [&](double v, double chroma) {
                return std::clamp(int(v + luma + bell() * chroma * k), 0, 255);
            };
            line[x] = qRgb(channel(r, grain / 3), channel(g, grain / 3), channel(b, grain / 3));
        }
    }
    return img;
}

const QString& noisy_camera_jpeg() {
    static const QString path = [] {
        // Beside the benchmark program, in the build folder.
        const QString p =
            QCoreApplication::applicationDirPath() + QStringLiteral("/guest_screen_photos/camera_noisy.jpg");
        constexpr qint64 low = 12LL << 20, high = 15LL << 20;
        const qint64 existing = QFileInfo(p).size();
        if (existing >= low && existing <= high)
            return p;
        QDir().mkpath(QFileInfo(p).absolutePath());
        // The noise level that lands in the size range, found by a few encodings.
        int lo = 20, hi = 300, percent = 100;
        for (int attempt = 0; attempt < 8; ++attempt) {
            QImageWriter writer(p, "JPEG");
            writer.setQuality(92);
            writer.write(noisy_scene(percent));
            const qint64 size = QFileInfo(p).size();
            if (size >= low && size <= high)
                break;
            (size < low ? lo : hi) = percent;
            percent = (lo + hi) / 2;
        }
        return p;
    }();
    return path;
}

// The two pictures a benchmark can take, by its last argument.
const QString& picture(int64_t which) {
    return which == 0 ? camera_jpeg() : noisy_camera_jpeg();
}

void label_picture(benchmark::State& state, int64_t which) {
    const double mb = double(QFileInfo(picture(which)).size()) / (1 << 20);
    state.SetLabel(QStringLiteral("%1 %2 MB")
                       .arg(which == 0 ? QStringLiteral("smooth") : QStringLiteral("noisy"))
                       .arg(mb, 0, 'f', 1)
                       .toStdString());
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
    const GuestLayout places = guest_layout(QSize(w, h), true);
    layer.logo = solid(places.logo.width(), places.logo.height(), Qt::white);
    layer.qr = solid(places.qr.width(), places.qr.height(), Qt::white);
    // The window's backing store format.
    QImage target(w, h, QImage::Format_ARGB32_Premultiplied);
    FrameCache cache;
    // The rolling credits in the middle of the window.
    content.scroll_y = int(h / 2 - credit_step(60, QSize(w, h)) * 497);
    for (auto _ : state) {
        QPainter p(&target);
        draw_frame(p, QSize(w, h), content, layer, cache);
        p.end();
        content.scroll_y = next_scroll_y(
            content.scroll_y, rolling_credits(content.history, content.reveal_text), 60, QSize(w, h));
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_Frame)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);

void BM_ReadAndScaleCameraJpeg(benchmark::State& state) {
    const QString& path = picture(state.range(2));
    label_picture(state, state.range(2));
    for (auto _ : state) {
        auto scaled = read_and_scale_picture(path, int(state.range(0)), int(state.range(1)));
        if (!scaled)
            state.SkipWithError(qPrintable(scaled.error));
        benchmark::DoNotOptimize(scaled);
    }
}
BENCHMARK(BM_ReadAndScaleCameraJpeg)
    ->Args({1920, 1080, 0})
    ->Args({3840, 2160, 0})
    ->Args({1920, 1080, 1})
    ->Args({3840, 2160, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

Dialogs quiet_dialogs(const QString& chosen_picture, bool* reported) {
    Dialogs d = silent_dialogs();
    d.info = d.error = [reported](QWidget*, const QString&, const QString&) { *reported = true; };
    d.choose_file = [chosen_picture](QWidget*, const QString&, const QString&) {
        return std::optional<QString>(chosen_picture);
    };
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
    const QString& photo = picture(state.range(0));
    label_picture(state, state.range(0));
    const QString other = QDir(home.path()).filePath(QStringLiteral("new background.jpg"));
    QFile::copy(photo, other);
    QFile::copy(photo, QDir(settled->data_folder).filePath(QStringLiteral("custom_tv_bg.jpg")));
    double worst_cpu_ms = 0, worst_wall_ms = 0;
    for (auto _ : state) {
        bool reported = false;
        QWidget root;
        AppContext ctx{*settled, BuildSettings::from_build(), Components{}, quiet_dialogs(other, &reported)};
        ctx.start_tutorial = false;
        ctx.start_update_check = false;
        auto app = std::make_unique<QELBingoApp>(&root, std::move(ctx));
        QStringList history;
        for (int i = 0; i < 500; ++i)
            history.prepend(QStringLiteral("#%1: Song %1").arg(i + 1));
        app->show().set_played_for_test(history, {});
        auto settled_bg = [&]() -> bool {
            return app->guest_screen().background_scaler() &&
                   !app->guest_screen().background_scaler()->busy();
        };
        Longest longest;
        longest.time([&] { app->guest_screen().open(); });
        longest.passes_until(settled_bg);
        for (int i = 0; i < 10; ++i) {
            longest.time([&] { app->guest_screen().window()->resize(1280 + 64 * i, 720 + 36 * i); });
            QElapsedTimer gap;
            gap.start();
            longest.passes_until([&] { return gap.elapsed() > 20; });
        }
        longest.time([&] { app->guest_screen().change_background(); });
        longest.passes_until([&] { return reported; });
        worst_cpu_ms = std::max(worst_cpu_ms, double(longest.cpu_ns) / 1e6);
        worst_wall_ms = std::max(worst_wall_ms, double(longest.wall_ns) / 1e6);
        app.reset();
    }
    state.counters["longest_block_cpu_ms"] = worst_cpu_ms;
    state.counters["longest_block_wall_ms"] = worst_wall_ms;
}
BENCHMARK(BM_UiThreadLongestBlock)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);

// The Guest Screen open at its opening size, then made 3840 x 2160 (a venue TV), with the longest single
// pass of the UI thread's event loop over the next 1.5 s. Arg: 0 without a background picture, 1 with
// the camera photo as the host's background (scaled again for the new size on the worker).
void BM_UiThreadResizeTo4k(benchmark::State& state) {
    QTemporaryDir home;
    auto settled = settle_program_paths(home.path());
    if (!settled) {
        state.SkipWithError("no data folder");
        return;
    }
    if (state.range(0) == 1)
        QFile::copy(camera_jpeg(), QDir(settled->data_folder).filePath(QStringLiteral("custom_tv_bg.jpg")));
    double worst_cpu_ms = 0, worst_wall_ms = 0, resize_call_ms = 0;
    for (auto _ : state) {
        bool reported = false;
        QWidget root;
        AppContext ctx{*settled, BuildSettings::from_build(), detect_components(),
                       quiet_dialogs(QString(), &reported)};
        ctx.start_tutorial = false;
        ctx.start_update_check = false;
        auto app = std::make_unique<QELBingoApp>(&root, std::move(ctx));
        QStringList history;
        for (int i = 0; i < 40; ++i)
            history.prepend(QStringLiteral("#%1: Song Title Number %1").arg(i + 1));
        app->show().set_played_for_test(history, {});
        app->guest_screen().open();
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 400)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        Longest longest;
        longest.time([&] { app->guest_screen().window()->resize(3840, 2160); });
        resize_call_ms = std::max(resize_call_ms, double(longest.cpu_ns) / 1e6);
        QElapsedTimer after;
        after.start();
        longest.passes_until([&] { return after.elapsed() > 1500; });
        worst_cpu_ms = std::max(worst_cpu_ms, double(longest.cpu_ns) / 1e6);
        worst_wall_ms = std::max(worst_wall_ms, double(longest.wall_ns) / 1e6);
        app.reset();
    }
    state.counters["resize_call_cpu_ms"] = resize_call_ms;
    state.counters["longest_block_cpu_ms"] = worst_cpu_ms;
    state.counters["longest_block_wall_ms"] = worst_wall_ms;
}
BENCHMARK(BM_UiThreadResizeTo4k)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
} // namespace

int main(int argc, char** argv) {
    return run_benchmarks_in_qt(argc, argv);
}
