// A large printing draws its PDF on a worker: the console stays free while it runs, and the host
// sees exactly what a printing done at once shows, with the card memory written only at the end.
#include "console/qel_bingo_app.h"
#include "cards/card_memory.h"
#include "tests/support/pdf_text.h"
#include "tests/support/app_fixture.h"
#include "tests/support/fixtures.h"
#include "console/game_store.h"
#include "console/printing.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QWidget>
#include <gtest/gtest.h>

namespace {
constexpr int SHEETS = 40; // large enough to go to the worker

bool printing_over(AppHarness& h) {
    return !h->printing().progress() && (!h.dialogs->of_kind(QStringLiteral("info")).empty() ||
                                  !h.dialogs->of_kind(QStringLiteral("error")).empty());
}

std::vector<QString> numbers(int from, int to) {
    std::vector<QString> out;
    for (int i = from; i <= to; ++i)
        out.push_back(QString::number(i));
    return out;
}
} // namespace

TEST(PrintingOnAWorker, TheConsoleIsFreeWhileItRunsAndTheResultIsThatOfAPrintingAtOnce) {
    AppHarness h;
    select_game_of_tracks(h, QStringLiteral("Pop"), 60);
    // Two cards printed at once before: the large printing goes on at 3 and keeps them.
    h.dialogs->answer(1);
    h->printing().generate_cards();
    ASSERT_EQ(h->games().cards().get(QStringLiteral("Pop"))->size(), 2u);
    const QByteArray memory_before = read_file(h.paths.cards_file);
    h.dialogs->shown.clear();

    h.dialogs->answer(SHEETS);
    h->printing().generate_cards();
    // Back on the UI thread before the PDF is done: the result arrives through the event loop only.
    ASSERT_TRUE(h->printing().progress());
    EXPECT_TRUE(h->printing().progress()->isVisible());
    EXPECT_EQ(h->printing().progress()->accessibleName(), QStringLiteral("Printing"));
    EXPECT_TRUE(h.dialogs->of_kind(QStringLiteral("info")).empty());
    EXPECT_EQ(h->games().cards().get(QStringLiteral("Pop"))->size(), 2u);
    EXPECT_EQ(read_file(h.paths.cards_file), memory_before);
    // A second printing cannot start meanwhile (its numbers would overlap): not even the question.
    const std::size_t shown = h.dialogs->shown.size();
    h->printing().generate_cards();
    EXPECT_EQ(h.dialogs->shown.size(), shown);

    ASSERT_TRUE(wait_until([&] { return printing_over(h); }, 120000));
    const QString pdf = QDir(printed_cards_folder()).filePath(QStringLiteral("Pop_Cards_3_to_82.pdf"));
    EXPECT_TRUE(h.dialogs->saw(QStringLiteral("open"), QString(), pdf));
    EXPECT_TRUE(h.dialogs->saw(QStringLiteral("info"), QStringLiteral("Success"),
                               QStringLiteral("Saved to Desktop/QEL_Bingo_Cards:\nPop_Cards_3_to_82.pdf")));
    EXPECT_TRUE(h.dialogs->of_kind(QStringLiteral("error")).empty());

    const PdfText text = read_pdf_text(pdf);
    EXPECT_EQ(text.pages, SHEETS);
    bool first = false, last = false;
    for (const PdfWord& w : text.on_page(1))
        first = first || w.text == QStringLiteral("#3");
    for (const PdfWord& w : text.on_page(SHEETS))
        last = last || w.text == QStringLiteral("#82");
    EXPECT_TRUE(first);
    EXPECT_TRUE(last);

    const GameCards* cards = h->games().cards().get(QStringLiteral("Pop"));
    ASSERT_NE(cards, nullptr);
    EXPECT_EQ(cards->keys(), numbers(1, 2 + 2 * SHEETS));
    for (const QString& n : cards->keys())
        EXPECT_EQ(cards->get(n)->size(), 25) << n.toStdString();
    const QByteArray file = read_file(h.paths.cards_file);
    EXPECT_EQ(file, card_memory_text(h->games().cards()));
    EXPECT_EQ(parse_card_memory(file).cards, h->games().cards());

    // The next printing goes on after the worker's cards.
    h.dialogs->answer(1);
    h->printing().generate_cards();
    EXPECT_TRUE(
        QFile::exists(QDir(printed_cards_folder()).filePath(QStringLiteral("Pop_Cards_83_to_84.pdf"))));
}

TEST(PrintingOnAWorker, AFailedPdfIsReportedAsBeforeAndItsCardsStayRecordedButUnsaved) {
    AppHarness h;
    select_game_of_tracks(h, QStringLiteral("Pop"), 60);
    const QString blocked = QDir(printed_cards_folder()).filePath(QStringLiteral("Pop_Cards_1_to_80.pdf"));
    ASSERT_TRUE(QDir().mkpath(blocked));
    h.dialogs->answer(SHEETS);
    h->printing().generate_cards();
    ASSERT_TRUE(wait_until([&] { return printing_over(h); }, 120000));
    const auto errors = h.dialogs->of_kind(QStringLiteral("error"));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].title, QStringLiteral("Error"));
    EXPECT_TRUE(errors[0].text.startsWith(
        QStringLiteral("The card sheets could not be saved to %1:\n").arg(QDir::toNativeSeparators(blocked))))
        << errors[0].text.toStdString();
    EXPECT_TRUE(h.dialogs->of_kind(QStringLiteral("info")).empty());
    EXPECT_FALSE(h.dialogs->saw(QStringLiteral("open"), QString(), blocked));
    EXPECT_EQ(h->games().cards().get(QStringLiteral("Pop"))->size(), std::size_t(2 * SHEETS));
    EXPECT_FALSE(QFile::exists(h.paths.cards_file));
    EXPECT_FALSE(h->printing().progress());
}

TEST(PrintingOnAWorker, ClosingTheConsoleMidPrintingLeavesTheWorkerNothingToTouch) {
    const QString pdf = QDir(printed_cards_folder()).filePath(QStringLiteral("Pop_Cards_1_to_80.pdf"));
    QString cards_file;
    {
        AppHarness h;
        cards_file = h.paths.cards_file;
        select_game_of_tracks(h, QStringLiteral("Pop"), 60);
        h.dialogs->answer(SHEETS);
        h->printing().generate_cards();
        ASSERT_TRUE(h->printing().progress());
    }
    // The worker finishes its PDF; its result has nobody left to go to and is dropped.
    ASSERT_TRUE(wait_until([&] { return QFile::exists(pdf); }, 120000));
    pump_events(300);
    EXPECT_FALSE(QFile::exists(cards_file));
}
