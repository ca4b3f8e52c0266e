// Printing card sheets: 500 sheets (1000 cards) of a 75-track game with the shipped logo and QR
// code, the PDF and the card memory file together, as one press of "GENERATE PDF CARDS" does.
// pictures:0 is the same job without the logo and QR code: the pictures' floor. Targets: with
// pictures within 1.2x of without, and under 0.12 s.
// BM_PrintSheetsOfScripts: the same 500 sheets, no pictures, of a game whose titles mix eleven scripts
// (script:1) against an all-Latin game of as many titles (script:0). Targets: at most 1.3x the time and
// 2x the PDF size of the Latin game (pdf_bytes gives both sizes).
#include "base/json_text.h"
#include "cards/card_memory.h"
#include "cards/card_sheet.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {
Playlist game_of_75() {
    Playlist p;
    for (int i = 0; i < 75; ++i)
        p.push_back({QStringLiteral("/music/%1.mp3").arg(i),
                     QStringLiteral("Song Title Number %1 (Remastered Version)").arg(i)});
    return p;
}

void BM_PrintSheetsWithCardMemory(benchmark::State& state) {
    const int sheets = static_cast<int>(state.range(0));
    const bool pictures = state.range(1) != 0;
    QTemporaryDir dir;
    const Playlist playlist = game_of_75();
    const QString resources = QStringLiteral(BINGO_SOURCE_DIR_FOR_BENCH "/resources");
    qint64 pdf_bytes = 0, memory_bytes = 0;
    for (auto _ : state) {
        CardDatabase cards;
        QRandomGenerator random(42);
        SheetRequest r;
        r.game_name = QStringLiteral("Friday Night Hits");
        r.first_number = QStringLiteral("1");
        r.sheets = sheets;
        r.brand_line = QStringLiteral("QEL GAMES MUSIC BINGO");
        if (pictures) {
            r.logo_path = resources + QStringLiteral("/logo.png");
            r.qr_path = resources + QStringLiteral("/qrcode.png");
        }
        r.pdf_path = dir.filePath(QStringLiteral("cards.pdf"));
        const Status printed = print_card_sheets(r, playlist, cards, random);
        const QString memory_path = dir.filePath(QStringLiteral("qel_active_cards.json"));
        const Status saved = write_file_atomically(memory_path, card_memory_text(cards));
        if (!printed || !saved) {
            state.SkipWithError((printed.error + saved.error).toStdString().c_str());
            return;
        }
        pdf_bytes = QFileInfo(r.pdf_path).size();
        memory_bytes = QFileInfo(memory_path).size();
    }
    state.counters["pdf_bytes"] = static_cast<double>(pdf_bytes);
    state.counters["card_memory_bytes"] = static_cast<double>(memory_bytes);
}
// 75 titles: three in four in another script or mixing scripts (every script the cards print, mixed
// directions, emoji), one in four plain Latin; or 75 plain Latin titles of about the same lengths.
Playlist game_of_scripts(bool mixed) {
    const QStringList others{
        QStringLiteral("Ένας Ήλιος"),        QStringLiteral("Кино Группа крови"),
        QStringLiteral("上を向いて歩こう"),  QStringLiteral("月亮代表我的心"),
        QStringLiteral("강남스타일 오빠"),   QStringLiteral("حبيبي يا نور العين"),
        QStringLiteral("הבה נגילה"),         QStringLiteral("मेरा जूता है जापानी"),
        QStringLiteral("ขอใจเธอแลกเบอร์โทร"), QStringLiteral("Party 🎵 Time 🎉"),
        QStringLiteral("東京 Night 🎵"),      QStringLiteral("Hello שלום مرحبا"),
    };
    Playlist p;
    for (int i = 0; i < 75; ++i) {
        const QString latin = QStringLiteral("Song Title Number %1").arg(i);
        const QString title =
            mixed && i % 4 != 0 ? others[i % others.size()] + QStringLiteral(" %1").arg(i) : latin;
        p.push_back({QStringLiteral("/music/%1.mp3").arg(i), title});
    }
    return p;
}

void BM_PrintSheetsOfScripts(benchmark::State& state) {
    const int sheets = static_cast<int>(state.range(0));
    const Playlist playlist = game_of_scripts(state.range(1) != 0);
    QTemporaryDir dir;
    qint64 pdf_bytes = 0;
    for (auto _ : state) {
        CardDatabase cards;
        QRandomGenerator random(42);
        SheetRequest r;
        r.game_name = QStringLiteral("Songs of the World");
        r.first_number = QStringLiteral("1");
        r.sheets = sheets;
        r.brand_line = QStringLiteral("QEL GAMES MUSIC BINGO");
        r.pdf_path = dir.filePath(QStringLiteral("cards.pdf"));
        if (const Status printed = print_card_sheets(r, playlist, cards, random); !printed) {
            state.SkipWithError(printed.error.toStdString().c_str());
            return;
        }
        pdf_bytes = QFileInfo(r.pdf_path).size();
    }
    state.counters["pdf_bytes"] = static_cast<double>(pdf_bytes);
}
BENCHMARK(BM_PrintSheetsOfScripts)
    ->Args({500, 0})
    ->Args({500, 1})
    ->ArgNames({"sheets", "script"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK(BM_PrintSheetsWithCardMemory)
    ->Args({500, 1})
    ->Args({500, 0})
    ->ArgNames({"sheets", "pictures"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
} // namespace

BENCHMARK_MAIN();
