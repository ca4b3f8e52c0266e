#pragma once
// The main of a benchmark program that needs Qt: offscreen windows and silent audio unless the caller
// chose otherwise, one application object, then Google Benchmark.
#include "console/dialogs.h"

#include <QApplication>
#include <QFile>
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

// Dialogs that show nothing and lose nothing: boxes are silent, every question is answered No or Cancel
// and every chooser is cancelled. A benchmark replaces the members whose answers it needs; the rest
// stay filled, so a question it did not expect never calls an empty function.
inline Dialogs silent_dialogs() {
    Dialogs d;
    d.info = d.warning = d.error = [](QWidget*, const QString&, const QString&) {};
    d.ask_yes_no = d.ask_yes_no_default_no =
        d.ask_ok_cancel = [](QWidget*, const QString&, const QString&) { return false; };
    d.ask_text = [](QWidget*, const QString&, const QString&, const QString&) {
        return std::optional<QString>();
    };
    d.ask_integer = [](QWidget*, const QString&, const QString&) { return std::optional<int>(); };
    d.choose_folder = [](QWidget*, const QString&, const QString&) { return std::optional<QString>(); };
    d.choose_file = d.choose_folder;
    d.open_with_system = [](const QString&) { return Status::success(); };
    return d;
}

// This process's resident memory in kB, -1 where /proc cannot tell.
inline long resident_kb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').front().toLong();
    return -1;
}
