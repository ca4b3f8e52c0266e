// Time from process start to the first paint of the main window, and from constructing the
// application object to that paint. Run: QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy
// build/bench/bench_startup
#include "bench/bench_main.h"
#include "console/qel_bingo_app.h"
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>
#include <benchmark/benchmark.h>
#include <chrono>
#include <unistd.h>

namespace {
// Any widget of the main window painting counts: the window itself is covered by opaque children.
class FirstPaint : public QObject {
  public:
    explicit FirstPaint(QWidget* window) : window_(window) {}
    bool painted = false;
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Paint && o->isWidgetType() && static_cast<QWidget*>(o)->window() == window_)
            painted = true;
        return false;
    }

  private:
    QWidget* window_;
};

// Seconds since this process started, from the kernel's record of its start time.
double seconds_since_process_start() {
    QFile stat(QStringLiteral("/proc/self/stat"));
    QFile uptime(QStringLiteral("/proc/uptime"));
    if (!stat.open(QIODevice::ReadOnly) || !uptime.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray s = stat.readAll();
    const QList<QByteArray> fields = s.mid(s.lastIndexOf(')') + 2).split(' ');
    const double start_ticks = fields.value(19).toDouble(); // field 22 of the whole line
    const double up = uptime.readAll().split(' ').value(0).toDouble();
    return up - start_ticks / sysconf(_SC_CLK_TCK);
}

double show_until_first_paint(QTemporaryDir& home) {
    qputenv("HOME", home.path().toUtf8());
    QElapsedTimer t;
    t.start();
    auto paths = settle_program_paths(home.path());
    QWidget root;
    FirstPaint probe(&root);
    AppContext ctx{*paths, BuildSettings::from_build(), detect_components(), Dialogs::qt()};
    ctx.start_tutorial = false;
    ctx.start_update_check = false;
    QELBingoApp app(&root, std::move(ctx));
    qApp->installEventFilter(&probe);
    root.show();
    while (!probe.painted && t.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    qApp->removeEventFilter(&probe);
    return t.nsecsElapsed() / 1e9;
}

void BM_ProcessStartToFirstPaint(benchmark::State& state) {
    static double first = -1;
    for (auto _ : state) {
        QTemporaryDir home;
        if (first < 0) {
            show_until_first_paint(home);
            first = seconds_since_process_start();
        }
        state.SetIterationTime(first);
    }
    state.counters["process_start_to_first_paint_ms"] = first * 1000;
}
BENCHMARK(BM_ProcessStartToFirstPaint)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ConstructToFirstPaint(benchmark::State& state) {
    for (auto _ : state) {
        QTemporaryDir home;
        state.SetIterationTime(show_until_first_paint(home));
    }
}
BENCHMARK(BM_ConstructToFirstPaint)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv) {
    // Run where the shipped resources are, as the installed program would find them.
    return run_benchmarks_in_qt(
        argc, argv, [] { QDir::setCurrent(QStringLiteral(BINGO_SOURCE_DIR_FOR_BENCH "/resources")); });
}
