// Library speed: adding a folder of 2000 tagged files (walk and titles, warm cache), and saving and
// loading a library of 10,000 tracks. Targets: 2000 files under 0.25 s; save and load under 20 ms.
#include "library/folder_scan.h"
#include "library/library_file.h"
#include "library/titles.h"

#include "bench/bench_main.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int CORPUS_FILES = 2000;

QString corpus_folder() {
    static QTemporaryDir dir;
    static bool made = false;
    if (!made) {
        // From the source folder the build knows: __FILE__ may be relative (ccache's base folder), so
        // it would depend on the folder the benchmark was started from.
        const QString script = QStringLiteral(BINGO_SOURCE_DIR_FOR_BENCH "/bench/make_library_corpus.py");
        const int rc = QProcess::execute("python3", {script, dir.path(), QString::number(CORPUS_FILES)});
        if (rc != 0)
            qFatal("could not make the corpus with %s", qPrintable(script));
        made = true;
    }
    return dir.path();
}

void BM_AddFolder(benchmark::State& state) {
    const QString folder = corpus_folder();
    std::size_t tracks = 0;
    for (auto _ : state) {
        Playlist playlist;
        const std::vector<AudioFile> files = find_audio_files(folder);
        const QStringList titles = titles_of_files(files, true);
        for (std::size_t i = 0; i < files.size(); ++i)
            playlist.push_back({files[i].path, titles[qsizetype(i)]});
        tracks = playlist.size();
        benchmark::DoNotOptimize(playlist);
    }
    if (tracks != CORPUS_FILES)
        state.SkipWithError("the corpus does not hold the expected number of audio files");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * tracks));
    state.counters["files"] = static_cast<double>(tracks);
}
BENCHMARK(BM_AddFolder)
    ->Unit(benchmark::kMillisecond)
    ->MinWarmUpTime(0.5)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

// The floor for the titles of a folder: the same walk, and one read of up to 64 KB from each audio
// file, on one thread. BM_AddFolder's target is within 2x of this.
void BM_WalkAndRead64K(benchmark::State& state) {
    const QString folder = corpus_folder();
    std::vector<char> buffer(64 * 1024);
    std::size_t files = 0;
    for (auto _ : state) {
        files = 0;
        for (const AudioFile& file : find_audio_files(folder)) {
            const int fd = ::open(QFile::encodeName(file.path).constData(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0) {
                benchmark::DoNotOptimize(::read(fd, buffer.data(), buffer.size()));
                ::close(fd);
            }
            ++files;
        }
    }
    if (files != CORPUS_FILES)
        state.SkipWithError("the corpus does not hold the expected number of audio files");
}
BENCHMARK(BM_WalkAndRead64K)
    ->Unit(benchmark::kMillisecond)
    ->MinWarmUpTime(0.5)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

GamesLibrary big_library() {
    GamesLibrary library;
    for (int g = 0; g < 20; ++g) {
        auto playlist = std::make_shared<Playlist>();
        for (int t = 0; t < 500; ++t)
            playlist->push_back(
                {QStringLiteral("/Users/host/Music/Caf\u00e9 Night %1/%2 - Some Band - Song %2.mp3")
                     .arg(g)
                     .arg(t),
                 QStringLiteral("Song %1 \u00e9\u00e8 \U0001F3B5 %2").arg(t).arg(g)});
        library.set(QStringLiteral("Game %1").arg(g), playlist);
    }
    return library;
}

void BM_SaveLibrary10k(benchmark::State& state) {
    const GamesLibrary library = big_library();
    QTemporaryDir dir;
    const QString path = dir.filePath("qel_library.json");
    for (auto _ : state)
        if (!save_library_file(path, library))
            state.SkipWithError("save failed");
    state.counters["bytes"] = static_cast<double>(QFileInfo(path).size());
}
BENCHMARK(BM_SaveLibrary10k)->Unit(benchmark::kMillisecond);

void BM_LoadLibrary10k(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = dir.filePath("qel_library.json");
    if (!save_library_file(path, big_library()))
        state.SkipWithError("save failed");
    for (auto _ : state) {
        LibraryLoad load = load_library_file(path);
        if (load.outcome != LibraryLoad::Outcome::loaded)
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(load);
    }
}
BENCHMARK(BM_LoadLibrary10k)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return run_benchmarks_in_qt(argc, argv);
}
