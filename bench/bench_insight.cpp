// The host's live insight and tie-resistant printing:
// - the live update after one song with 10,000 stored cards of one game (UI thread; target < 2 ms);
// - the first-win forecast, 10,000 simulated orders for 1,000 cards (worker; target < 300 ms), and
//   how long asking for it holds the UI thread;
// - 500 sheets printed with and without the shared-line check (target: under 10 % slower).
#include "bench/bench_main.h"
#include "cards/card_sheet.h"
#include "game/game_insight.h"
#include "game/game_insight_forecast.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <optional>

namespace {
QStringList titles_of(int tracks) {
    QStringList out;
    for (int i = 0; i < tracks; ++i)
        out.push_back(QStringLiteral("Song Title Number %1 (Remastered Version)").arg(i));
    return out;
}

GameCards cards_of(const QStringList& titles, int count, quint32 seed) {
    GameCards cards;
    cards.reserve(static_cast<std::size_t>(count));
    QRandomGenerator random(seed);
    for (int n = 1; n <= count; ++n) {
        QStringList pool = titles, card;
        for (int i = 0; i < 25; ++i)
            card.push_back(
                pool.takeAt(static_cast<qsizetype>(random.bounded(static_cast<quint32>(pool.size())))));
        cards.set(QString::number(n), card);
    }
    return cards;
}

// One song: the counts take the title, then the line the host reads is made, as update_game_insight
// does. The game restarts (untimed) when every title has played. Args: cards, tracks.
void BM_LiveUpdateAfterASong(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const QStringList titles = titles_of(static_cast<int>(state.range(1)));
    const GameCards cards = cards_of(titles, count, 1);
    const auto interned = intern_cards(&cards);
    std::optional<LiveInsight> live;
    QStringList order;
    int next = 0;
    QRandomGenerator random(2);
    std::size_t shown = 0;
    for (auto _ : state) {
        if (!live || next == order.size()) {
            state.PauseTiming();
            live.emplace(interned);
            order = titles;
            std::shuffle(order.begin(), order.end(), random);
            next = 0;
            state.ResumeTiming();
        }
        live->play(order[next++]);
        const QString text = live_insight_text(live->summary(GameMode::Single));
        shown += static_cast<std::size_t>(text.size());
    }
    benchmark::DoNotOptimize(shown);
}
BENCHMARK(BM_LiveUpdateAfterASong)
    ->Args({10000, 75})
    ->Args({10000, 25})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// A new game selected or cards printed: the counts are made again from the card memory.
void BM_LiveRebuild(benchmark::State& state) {
    const GameCards cards = cards_of(titles_of(75), static_cast<int>(state.range(0)), 1);
    for (auto _ : state) {
        LiveInsight live(intern_cards(&cards));
        benchmark::DoNotOptimize(live.summary(GameMode::Single).cards);
    }
}
BENCHMARK(BM_LiveRebuild)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The simulation itself, as the worker runs it. Args: cards, tracks, mode (0 SINGLE, 1 DOUBLE,
// 2 BLACKOUT).
void BM_ForecastOnTheWorker(benchmark::State& state) {
    const QStringList titles = titles_of(static_cast<int>(state.range(1)));
    const GameCards cards = cards_of(titles, static_cast<int>(state.range(0)), 3);
    ForecastInput in;
    in.cards = intern_cards(&cards);
    in.track_titles = titles;
    in.mode = GAME_MODES[static_cast<std::size_t>(state.range(2))];
    in.orders = FORECAST_ORDERS;
    FirstWinForecast f;
    for (auto _ : state)
        f = summarise_first_wins(*simulate_first_wins(in), in.cards->card_count());
    state.counters["median_song"] = f.median;
    state.counters["low_song"] = f.low;
    state.counters["high_song"] = f.high;
}
BENCHMARK(BM_ForecastOnTheWorker)
    ->Args({1000, 75, 0})
    ->Args({1000, 75, 1})
    ->Args({1000, 75, 2})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Through the forecaster as the console asks: the time counted is what the UI thread spends in
// request() and in the delivery of the answer; the worker's time is reported beside it.
void BM_ForecastUiThreadTime(benchmark::State& state) {
    const QStringList titles = titles_of(75);
    const GameCards cards = cards_of(titles, 1000, 3);
    const auto interned = intern_cards(&cards);
    FirstWinForecaster forecaster;
    double longest_ui_ms = 0, worker_ms = 0;
    for (auto _ : state) {
        ForecastInput in;
        in.cards = interned;
        in.track_titles = titles;
        in.mode = GameMode::Single;
        bool done = false;
        double deliver_ms = 0;
        const auto t0 = std::chrono::steady_clock::now();
        forecaster.request(std::move(in), [&](const FirstWinForecast&) {
            const auto d0 = std::chrono::steady_clock::now();
            done = true;
            deliver_ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - d0).count();
        });
        const double request_ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime((request_ms + deliver_ms) / 1000.0);
        state.PauseTiming();
        QElapsedTimer waited;
        waited.start();
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        worker_ms = static_cast<double>(waited.elapsed());
        longest_ui_ms = std::max(longest_ui_ms, request_ms + deliver_ms);
        state.ResumeTiming();
    }
    state.counters["longest_ui_ms"] = longest_ui_ms;
    state.counters["worker_ms"] = worker_ms;
}
BENCHMARK(BM_ForecastUiThreadTime)->Iterations(5)->UseManualTime()->Unit(benchmark::kMicrosecond);

// 500 sheets of a 75-track game with the shipped logo and QR code, with (1) and without (0) the
// shared-line check.
void BM_PrintSheets(benchmark::State& state) {
    QTemporaryDir dir;
    Playlist playlist;
    for (const QString& t : titles_of(75))
        playlist.push_back({QStringLiteral("/music/x.mp3"), t});
    const QString resources = QStringLiteral(BINGO_SOURCE_DIR_FOR_BENCH "/resources");
    int sharing = 0;
    for (auto _ : state) {
        CardDatabase cards;
        QRandomGenerator random(42);
        SheetRequest r;
        r.game_name = QStringLiteral("Friday Night Hits");
        r.first_number = QStringLiteral("1");
        r.sheets = 500;
        r.brand_line = QStringLiteral("QEL GAMES MUSIC BINGO");
        r.logo_path = resources + QStringLiteral("/logo.png");
        r.qr_path = resources + QStringLiteral("/qrcode.png");
        r.pdf_path = dir.filePath(QStringLiteral("cards.pdf"));
        r.avoid_shared_lines = state.range(0) != 0;
        PrintOutcome outcome;
        const Status printed = print_card_sheets(r, playlist, cards, random, &outcome);
        if (!printed) {
            state.SkipWithError(printed.error.toStdString().c_str());
            return;
        }
        sharing = outcome.cards_sharing_a_line;
    }
    state.counters["cards_sharing_a_line"] = sharing;
}
BENCHMARK(BM_PrintSheets)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

int main(int argc, char** argv) {
    return run_benchmarks_in_qt(argc, argv);
}
