// The night's record:
// - one event appended to the night log and on the disk (synced, as the console writes it), and the same
//   left to the disk's own write-back, for comparison;
// - the night report (rows, CSV and PDF) of a night of 2,000 events holding 500 verifications, as
//   NIGHT REPORT's worker makes it;
// - reading back and recovering a log of that night, as the console does at start.
#include "bench/bench_main.h"
#include "night/night_log.h"
#include "night/night_report.h"
#include "night/night_report_pdf.h"

#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {
constexpr int NIGHT_EVENTS = 2000;
constexpr int VERIFICATIONS = 500;

// A night of `NIGHT_EVENTS` events: three games of songs with their reveals, one verification every
// fourth event (a win every fifth of them, ties now and then) and pauses.
std::vector<NightEvent> night_of_events() {
    std::vector<NightEvent> events;
    events.reserve(NIGHT_EVENTS);
    int place = 0, game = 0, verifications = 0;
    QString name = QStringLiteral("Game 0");
    for (int i = 0; int(events.size()) < NIGHT_EVENTS; ++i) {
        if (i % 600 == 0) {
            name = QStringLiteral("Game %1").arg(game++);
            place = 0;
            events.push_back(game_chosen_event(name, 75));
            continue;
        }
        const QString title = QStringLiteral("Song Title Number %1 (Remastered Version)").arg(place);
        if (i % 4 == 0 && verifications < VERIFICATIONS) {
            ++verifications;
            const bool win = verifications % 5 == 0;
            events.push_back(verified_event({name, QStringLiteral("SINGLE BINGO"),
                                             QString::number(verifications), QString::number(verifications),
                                             win ? verify_result::WIN : verify_result::NO_WIN,
                                             win ? place : 0, place, win ? title : QString()}));
            if (win && verifications % 25 == 0)
                events.push_back(
                    tie_settled_event({name,
                                       QStringLiteral("SINGLE BINGO"),
                                       place,
                                       title,
                                       QStringLiteral("draw one"),
                                       {QString::number(verifications - 5), QString::number(verifications)},
                                       {QString::number(verifications)}}));
        } else if (i % 4 == 1) {
            events.push_back(song_started_event(name, title, ++place));
        } else if (i % 4 == 2) {
            events.push_back(song_revealed_event(name, title, place));
        } else {
            events.push_back(paused_event(name, title));
        }
    }
    for (std::size_t i = 0; i < events.size(); ++i) {
        events[i].seq = qint64(i) + 1;
        events[i].time = QStringLiteral("2026-12-17T21:%1:%2.000")
                             .arg((i / 60) % 60, 2, 10, QLatin1Char('0'))
                             .arg(i % 60, 2, 10, QLatin1Char('0'));
    }
    return events;
}

void append_events(benchmark::State& state, bool synced) {
    QTemporaryDir dir;
    auto log = NightLog::open(dir.filePath(QStringLiteral("qel_night_bench.jsonl")));
    if (!log) {
        state.SkipWithError(log.error.toStdString().c_str());
        return;
    }
    (*log)->set_sync_each_event(synced);
    const std::vector<NightEvent> night = night_of_events();
    std::size_t next = 0;
    for (auto _ : state) {
        NightEvent e = night[next++ % night.size()];
        e.time.clear();
        if (!(*log)->append(std::move(e))) {
            state.SkipWithError("append failed");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_AppendEventSynced(benchmark::State& state) {
    append_events(state, true);
}
BENCHMARK(BM_AppendEventSynced)->Unit(benchmark::kMicrosecond);

void BM_AppendEventUnsynced(benchmark::State& state) {
    append_events(state, false);
}
BENCHMARK(BM_AppendEventUnsynced)->Unit(benchmark::kMicrosecond);

void BM_NightReport(benchmark::State& state) {
    QTemporaryDir dir;
    const std::vector<NightEvent> night = night_of_events();
    for (auto _ : state) {
        const NightReport report = build_night_report(night, QStringLiteral("2026-12-17"));
        const QByteArray csv = night_report_csv(night_report_rows(report));
        benchmark::DoNotOptimize(csv.size());
        if (!write_night_report_pdf(report, dir.filePath(QStringLiteral("report.pdf")))) {
            state.SkipWithError("the PDF could not be written");
            return;
        }
    }
    state.counters["events"] = double(night.size());
}
BENCHMARK(BM_NightReport)->Unit(benchmark::kMillisecond);

void BM_RecoverNightLog(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("qel_night_bench.jsonl"));
    {
        auto log = NightLog::open(path);
        (*log)->set_sync_each_event(false);
        for (const NightEvent& e : night_of_events())
            (*log)->append(e);
    }
    for (auto _ : state) {
        auto recovered = recover_night_log(path);
        benchmark::DoNotOptimize(recovered.value);
    }
}
BENCHMARK(BM_RecoverNightLog)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv) {
    return run_benchmarks_in_qt(argc, argv);
}
