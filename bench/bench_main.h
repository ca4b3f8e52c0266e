#pragma once
// The main of a benchmark program that needs Qt: offscreen windows and silent audio unless the caller
// chose otherwise, one application object, then Google Benchmark.
#include <QApplication>
#include <benchmark/benchmark.h>
#include <functional>

// Offscreen windows and silent audio unless the caller's environment chose otherwise; before the
// application object exists.
inline void default_to_offscreen_and_silent() {
    if (qgetenv("QT_QPA_PLATFORM").isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qgetenv("SDL_AUDIODRIVER").isEmpty())
        qputenv("SDL_AUDIODRIVER", "dummy");
}

inline int run_benchmarks_in_qt(int argc, char** argv, const std::function<void()>& before_run = {}) {
    default_to_offscreen_and_silent();
    QApplication application(argc, argv);
    if (before_run)
        before_run();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
