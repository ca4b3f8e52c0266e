// Loading stays linear in the number of entries: the card memory with many cards of one game, the
// library with many games, and a large Drive game listing. Each runs at two sizes; the time per
// entry ("per_entry") must stay about the same. Target: 100,000 cards of one game under 150 ms.
// At the program's start the 100,000 title lists (some 60 MB) land on fresh pages, which the kernel
// hands out one 4 KB page at a time on first touch; the repeated runs here reuse the freed heap and pay
// that less. `perf stat -e page-faults` counts it; GLIBC_TUNABLES=glibc.malloc.hugetlb=1 shows what
// large pages save.
#include "cards/card_memory.h"
#include "library/library_file.h"
#include "online/drive.h"

#include "bench/bench_main.h"
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <random>

namespace {

// Cards as printing makes them: 25 titles drawn from one game's playlist of a few hundred songs.
QByteArray card_memory_of_one_game(int cards) {
    QStringList playlist;
    for (int i = 0; i < 400; ++i)
        playlist << QStringLiteral("Song Title Number %1 \u00e9").arg(i);
    std::mt19937 random(1);
    CardDatabase db;
    GameCards& game = db.get_or_insert(QStringLiteral("Friday Night Caf\u00e9"));
    game.reserve(static_cast<std::size_t>(cards));
    for (int c = 1; c <= cards; ++c) {
        QStringList titles;
        for (int i = 0; i < 25; ++i)
            titles << playlist[static_cast<qsizetype>(random() % static_cast<unsigned>(playlist.size()))];
        game.set(QString::number(c), titles);
    }
    return card_memory_text(db);
}

void per_entry(benchmark::State& state, int entries) {
    state.SetItemsProcessed(state.iterations() * entries);
    // Seconds per entry (printed with its SI prefix, e.g. "1.2u").
    state.counters["per_entry"] =
        benchmark::Counter(static_cast<double>(entries) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_LoadCardsOfOneGame(benchmark::State& state) {
    const int cards = static_cast<int>(state.range(0));
    const QByteArray text = card_memory_of_one_game(cards);
    for (auto _ : state) {
        LoadedCardMemory loaded = parse_card_memory(text);
        if (loaded.damaged || loaded.cards.begin()->second.size() != static_cast<std::size_t>(cards))
            state.SkipWithError("the card memory did not load");
        benchmark::DoNotOptimize(loaded);
    }
    per_entry(state, cards);
    state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_LoadCardsOfOneGame)->Arg(40000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The reader that takes what the quick one refuses (a byte-order mark, a wrong shape): slower, and
// still linear.
void BM_LoadCardsOfOneGameByTheFullReader(benchmark::State& state) {
    const int cards = static_cast<int>(state.range(0));
    const QByteArray text = card_memory_of_one_game(cards);
    for (auto _ : state) {
        LoadedCardMemory loaded = parse_card_memory_fully(text);
        if (loaded.damaged || loaded.cards.begin()->second.size() != static_cast<std::size_t>(cards))
            state.SkipWithError("the card memory did not load");
        benchmark::DoNotOptimize(loaded);
    }
    per_entry(state, cards);
}
BENCHMARK(BM_LoadCardsOfOneGameByTheFullReader)->Arg(40000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The same from the file, as the program starts: the read included.
void BM_LoadCardsFileOfOneGame(benchmark::State& state) {
    const int cards = static_cast<int>(state.range(0));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("qel_active_cards.json"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(card_memory_of_one_game(cards)) < 0 || !file.flush())
        state.SkipWithError("the file could not be written");
    file.close();
    for (auto _ : state) {
        LoadedCardMemory loaded = read_card_memory_file(path);
        if (loaded.damaged || loaded.cards.begin()->second.size() != static_cast<std::size_t>(cards))
            state.SkipWithError("the card memory did not load");
        benchmark::DoNotOptimize(loaded);
    }
    per_entry(state, cards);
}
BENCHMARK(BM_LoadCardsFileOfOneGame)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_SaveCardsOfOneGame(benchmark::State& state) {
    const int cards = static_cast<int>(state.range(0));
    const LoadedCardMemory loaded = parse_card_memory(card_memory_of_one_game(cards));
    for (auto _ : state)
        benchmark::DoNotOptimize(card_memory_text(loaded.cards));
    per_entry(state, cards);
}
BENCHMARK(BM_SaveCardsOfOneGame)->Arg(40000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_LoadLibraryOfManyGames(benchmark::State& state) {
    const int games = static_cast<int>(state.range(0));
    GamesLibrary library;
    for (int g = 0; g < games; ++g)
        library.set(QStringLiteral("Game %1").arg(g),
                    std::make_shared<Playlist>(Playlist{
                        {QStringLiteral("/Users/host/Music/Game %1/01 - Song.mp3").arg(g), "Song"}}));
    const QByteArray text = library_to_stored_json(library);
    for (auto _ : state) {
        auto loaded = library_from_stored_json(text);
        if (!loaded || loaded->size() != static_cast<std::size_t>(games))
            state.SkipWithError("the library did not load");
        benchmark::DoNotOptimize(loaded);
    }
    per_entry(state, games);
}
BENCHMARK(BM_LoadLibraryOfManyGames)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);

// A game listing of the given size in bytes, shaped as Drive answers it.
QByteArray drive_listing(int bytes, int& entries) {
    QByteArray body = "{\n \"files\": [\n";
    entries = 0;
    while (body.size() < bytes) {
        if (entries > 0)
            body += ",\n";
        body += QStringLiteral(
                    "  {\n   \"id\": \"1AbCdEfGhIjKlMnOpQrStUvWxYz%1\",\n   \"name\": \"Music Bingo Game "
                    "%1\",\n   \"createdTime\": \"2024-03-01T10:00:00.000Z\"\n  }")
                    .arg(entries, 6, 10, QLatin1Char('0'))
                    .toUtf8();
        ++entries;
    }
    body += "\n ]\n}\n";
    return body;
}

void BM_ParseDriveGameListing(benchmark::State& state) {
    int entries = 0;
    const QByteArray body = drive_listing(static_cast<int>(state.range(0)), entries);
    for (auto _ : state) {
        auto games = parse_game_listing(body);
        if (!games || games->size() != static_cast<std::size_t>(entries))
            state.SkipWithError("the listing did not parse");
        benchmark::DoNotOptimize(games);
    }
    per_entry(state, entries);
    state.counters["entries"] = entries;
}
BENCHMARK(BM_ParseDriveGameListing)->Arg(300000)->Arg(1300000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return run_benchmarks_in_qt(argc, argv);
}
