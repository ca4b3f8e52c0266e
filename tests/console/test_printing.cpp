// "GENERATE PDF CARDS" through the application object, with scripted dialogs.
#include "cards/card_memory.h"
#include "console/game_store.h"
#include "console/printing.h"
#include "console/qel_bingo_app.h"
#include "tests/support/app_fixture.h"
#include "tests/support/fixtures.h"
#include "tests/support/pdf_text.h"
#include "tests/support/window_input.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSlider>
#include <gtest/gtest.h>

namespace {
const QString SHOWN_FOLDER = QStringLiteral("Desktop/QEL_Bingo_Cards");

// The answer is scripted for the sheet-count question before printing starts. An invalid QVariant,
// zero or a negative count leave that question unanswered in effect.
void print(AppHarness& h, QVariant sheets) {
    h.dialogs->answer(std::move(sheets));
    h->printing().generate_cards();
}
} // namespace

TEST(Printing, NumberingGoesOnAcrossPrintingsAndTheMemoryIsWritten) {
    AppHarness h;
    select_game_of_tracks(h, QStringLiteral("Hits: 80s/90s"), 40);
    // One sheet holds two cards, so this is cards 1-2. The name "Hits: 80s/90s" appears in the
    // file name as "Hits_80s90s".
    print(h, 1);
    const QString first =
        QDir(printed_cards_folder()).filePath(QStringLiteral("Hits_80s90s_Cards_1_to_2.pdf"));
    ASSERT_TRUE(QFile::exists(first));
    EXPECT_TRUE(h.dialogs->saw(QStringLiteral("integer"), QStringLiteral("Print"),
                               QStringLiteral("How many sheets (2 cards per sheet)?")));
    EXPECT_TRUE(h.dialogs->saw(QStringLiteral("open"), QString(), first));
    EXPECT_TRUE(
        h.dialogs->saw(QStringLiteral("info"), QStringLiteral("Success"),
                       QStringLiteral("Saved to Desktop/QEL_Bingo_Cards:\nHits_80s90s_Cards_1_to_2.pdf")));
    const PdfText one = read_pdf_text(first);
    EXPECT_EQ(one.pages, 1);
    bool header = false;
    // The game name is printed upper-cased on the cards, so "80S/90S" appears as a word on the
    // page.
    for (const PdfWord& w : one.words)
        header = header || w.text == QStringLiteral("80S/90S");
    EXPECT_TRUE(header);

    // Three more sheets continue the numbering as cards 3-8, one page per sheet.
    print(h, 3);
    const QString second =
        QDir(printed_cards_folder()).filePath(QStringLiteral("Hits_80s90s_Cards_3_to_8.pdf"));
    ASSERT_TRUE(QFile::exists(second));
    EXPECT_EQ(read_pdf_text(second).pages, 3);

    const GameCards* cards = h->games().cards().get(QStringLiteral("Hits: 80s/90s"));
    ASSERT_NE(cards, nullptr);
    std::vector<QString> expected;
    for (int i = 1; i <= 8; ++i)
        expected.push_back(QString::number(i));
    // The keys are kept in insertion order, "1" to "8".
    EXPECT_EQ(cards->keys(), expected);
    // The file is exactly the stored form of the memory, one line, and reads back the same.
    const QByteArray file = read_file(h.paths.cards_file);
    EXPECT_EQ(file, card_memory_text(h->games().cards()));
    EXPECT_TRUE(file.startsWith("{\"Hits: 80s/90s\": {\"1\": [\"Track "));
    EXPECT_FALSE(file.contains('\n'));
    EXPECT_EQ(parse_card_memory(file).cards, h->games().cards());
}

// The non-numeric key "x7" does not affect numbering: the next cards are 3 and 4, appended after
// the stored keys.
TEST(Printing, StoredKeysOneTwoAndX7ContinueAtThree) {
    AppHarness h;
    select_game_of_tracks(h, QStringLiteral("Pop"), 25);
    GameCards& stored = h->games().cards().get_or_insert(QStringLiteral("Pop"));
    stored.set(QStringLiteral("1"), QStringList(25, QStringLiteral("a")));
    stored.set(QStringLiteral("2"), QStringList(25, QStringLiteral("b")));
    stored.set(QStringLiteral("x7"), QStringList(25, QStringLiteral("c")));
    print(h, 1);
    EXPECT_TRUE(QFile::exists(QDir(printed_cards_folder()).filePath(QStringLiteral("Pop_Cards_3_to_4.pdf"))));
    EXPECT_EQ(h->games().cards().get(QStringLiteral("Pop"))->keys(),
              (std::vector<QString>{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("x7"),
                                    QStringLiteral("3"), QStringLiteral("4")}));
}

TEST(Printing, NothingHappensWithoutAGameOrSheets) {
    AppHarness h;
    // No game selected since start: not even a warning.
    h->printing().generate_cards();
    // With no game ever selected, generate_cards returns without showing any dialog.
    EXPECT_TRUE(h.dialogs->shown.empty());

    select_game_of_tracks(h, QStringLiteral("Big"), 30);
    // An empty answer, 0 and -2 each stop after the sheet question alone: no PDF and no card
    // memory file.
    for (const QVariant& answer : {QVariant(), QVariant(0), QVariant(-2)}) {
        h.dialogs->shown.clear();
        print(h, answer);
        ASSERT_EQ(h.dialogs->shown.size(), 1u);
        EXPECT_EQ(h.dialogs->shown[0].kind, QStringLiteral("integer"));
    }
    EXPECT_FALSE(QDir(printed_cards_folder()).exists() && !QDir(printed_cards_folder()).isEmpty());
    EXPECT_FALSE(QFile::exists(h.paths.cards_file));

    // The selected game was deleted: the name is gone while its tracks are still current.
    h.dialogs->shown.clear();
    // An empty game name while tracks are still loaded produces the "Select a game first."
    // warning.
    h->ui().game_selector->setEditText(QString());
    h->printing().generate_cards();
    ASSERT_EQ(h.dialogs->shown.size(), 1u);
    EXPECT_TRUE(h.dialogs->saw(QStringLiteral("warning"), QStringLiteral("Warning"),
                               QStringLiteral("Select a game first.")));
}

TEST(Printing, AGameOfTooFewTracksIsRefusedWithItsCount) {
    struct Case {
        int tracks;
        QString warning;
    };
    const std::vector<Case> cases{
        {1, QStringLiteral("A card needs 25 different titles, but this game has only 1 track. Add tracks "
                           "so that the game has 25 different titles.")},
        {24, QStringLiteral("A card needs 25 different titles, but this game has only 24 tracks. Add "
                            "tracks so that the game has 25 different titles.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tracks);
        AppHarness h;
        select_game_of_tracks(h, QStringLiteral("Small"), c.tracks);
        h.dialogs->answer(1);
        // The host's own way: the main window's button.
        QPushButton* generate = button(h.root.get(), QStringLiteral("GENERATE PDF CARDS"));
        ASSERT_NE(generate, nullptr);
        generate->click();
        // The refusal comes before the sheet count is asked, so no cards are stored and no file is
        // written.
        ASSERT_EQ(h.dialogs->shown.size(), 1u) << "refused before the sheet count is asked";
        EXPECT_TRUE(h.dialogs->saw(QStringLiteral("warning"), QStringLiteral("Warning"), c.warning));
        EXPECT_EQ(h->games().cards().get(QStringLiteral("Small")), nullptr);
        EXPECT_FALSE(QFile::exists(h.paths.cards_file));
    }
}

TEST(Printing, ReplacesAFileOfTheSameNameAndUsesTheFontSizeSlider) {
    AppHarness h;
    select_game_of_tracks(h, QStringLiteral("Rock n Roll"), 25);
    const QString path =
        QDir(printed_cards_folder()).filePath(QStringLiteral("Rock_n_Roll_Cards_1_to_2.pdf"));
    write_file(path, "old contents");
    // At 16 points the expected word height is 0.925 × 16 = 14.8 points.
    h->ui().slider_card_font->setValue(16);
    print(h, 1);
    ASSERT_TRUE(read_file(path).startsWith("%PDF-"));
    // A title word at 16 points: poppler's box is ascent + descent = 0.925 of the size.
    bool found = false;
    for (const PdfWord& w : read_pdf_text(path).words) {
        if (w.text == QStringLiteral("TRACK")) {
            EXPECT_NEAR(w.height, 0.925 * 16, 0.01);
            found = true;
        }
    }
    EXPECT_TRUE(found);
}

TEST(Printing, FallsBackToTheDataFolderWhenTheCardsFolderCannotBeMade) {
    AppHarness h;
    select_game_of_tracks(h, QStringLiteral("Pop"), 25);
    // A plain file where the cards folder belongs stops the folder from being made, so the PDF
    // goes to the data folder. The message shows that folder with native separators.
    write_file(printed_cards_folder(), "a file where the folder should be");
    print(h, 1);
    EXPECT_TRUE(QFile::exists(QDir(h.paths.data_folder).filePath(QStringLiteral("Pop_Cards_1_to_2.pdf"))));
    ASSERT_FALSE(h.dialogs->of_kind(QStringLiteral("info")).empty());
    EXPECT_EQ(h.dialogs->of_kind(QStringLiteral("info")).back().text,
              QStringLiteral("Saved to %1:\nPop_Cards_1_to_2.pdf")
                  .arg(QDir::toNativeSeparators(h.paths.data_folder)));
}

TEST(Printing, FailuresAreReportedAndRecordedCardsStayRecorded) {
    AppHarness h;
    select_game_of_tracks(h, QStringLiteral("Pop"), 25);

    // The PDF cannot be written: an error with the reason; the cards stay in memory, the file is not saved.
    const QString blocked = QDir(printed_cards_folder()).filePath(QStringLiteral("Pop_Cards_1_to_2.pdf"));
    // A directory at the PDF's own path makes the write fail.
    ASSERT_TRUE(QDir().mkpath(blocked));
    print(h, 1);
    auto errors = h.dialogs->of_kind(QStringLiteral("error"));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].title, QStringLiteral("Error"));
    EXPECT_TRUE(errors[0].text.contains(QStringLiteral("Pop_Cards_1_to_2.pdf")));
    EXPECT_TRUE(h.dialogs->of_kind(QStringLiteral("info")).empty());
    // The two cards stay in memory, but the card memory file is not saved for this printing.
    EXPECT_EQ(h->games().cards().get(QStringLiteral("Pop"))->size(), 2u);
    EXPECT_FALSE(QFile::exists(h.paths.cards_file));

    // The next printing goes on at 3 and its save carries the earlier cards too.
    print(h, 1);
    EXPECT_TRUE(QFile::exists(QDir(printed_cards_folder()).filePath(QStringLiteral("Pop_Cards_3_to_4.pdf"))));
    EXPECT_EQ(parse_card_memory(read_file(h.paths.cards_file)).cards.get(QStringLiteral("Pop"))->size(), 4u);

    // The viewer cannot start: the host learns where the file is and why it did not open.
    h.dialogs->shown.clear();
    // The viewer is made to fail. The error then names the file (cards 5-6) and the reason given.
    h.dialogs->open_result = [](const QString&) { return Status::failure(QStringLiteral("no viewer here")); };
    print(h, 1);
    errors = h.dialogs->of_kind(QStringLiteral("error"));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].text.contains(QStringLiteral("Pop_Cards_5_to_6.pdf")));
    EXPECT_TRUE(errors[0].text.contains(QStringLiteral("no viewer here")));

    // The card memory cannot be written: reported; the cards are still verifiable in this session.
    h.dialogs->shown.clear();
    QFile::remove(h.paths.cards_file);
    // A directory at the card memory path makes its save fail. The PDF for cards 7-8 is still
    // written, and card 8 stays in memory.
    ASSERT_TRUE(QDir().mkpath(h.paths.cards_file));
    print(h, 1);
    errors = h.dialogs->of_kind(QStringLiteral("error"));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].text.contains(QStringLiteral("card memory")));
    EXPECT_TRUE(QFile::exists(QDir(printed_cards_folder()).filePath(QStringLiteral("Pop_Cards_7_to_8.pdf"))));
    EXPECT_NE(h->games().cards().get(QStringLiteral("Pop"))->get(QStringLiteral("8")), nullptr);
}

TEST(Printing, TheMainWindowsButtonPrints) {
    AppHarness h;
    select_game_of_tracks(h, QStringLiteral("Pop"), 25);
    QPushButton* button = nullptr;
    // The button is found by its label; if several match, the last one found is used.
    for (QPushButton* b : h.root->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("GENERATE PDF CARDS"))
            button = b;
    ASSERT_NE(button, nullptr);
    h.dialogs->answer(1);
    button->click();
    EXPECT_TRUE(QFile::exists(QDir(printed_cards_folder()).filePath(QStringLiteral("Pop_Cards_1_to_2.pdf"))));
}

// Letter stays the paper until the host chooses A4 in the PRINTING panel; the choice is kept in a file
// of its own, read at the next start, and a damaged one is kept aside.
TEST(Printing, ThePaperIsChosenInThePrintingPanelAndKeptInItsOwnFile) {
    QString folder;
    QString paper_file;
    // The paper choice is found by its accessible name, or nullptr if none matches.
    const auto paper_of = [](AppHarness& h) {
        QComboBox* found = nullptr;
        for (QComboBox* c : h.root->findChildren<QComboBox*>())
            if (c->accessibleName() == QStringLiteral("Paper"))
                found = c;
        return found;
    };
    {
        AppOptions shown;
        shown.show = true;
        AppHarness h(shown);
        folder = h.paths.data_folder;
        paper_file = QDir(folder).filePath(QStringLiteral("qel_paper.json"));
        QComboBox* paper = paper_of(h);
        ASSERT_NE(paper, nullptr);
        EXPECT_FALSE(paper->toolTip().isEmpty());
        EXPECT_EQ(paper->currentText(), QStringLiteral("Letter"));
        select_game_of_tracks(h, QStringLiteral("Pop"), 25);
        print(h, 1);
        const PdfText letter =
            read_pdf_text(QDir(printed_cards_folder()).filePath(QStringLiteral("Pop_Cards_1_to_2.pdf")));
        // Letter pages are 792 points high, and nothing is written while the default is kept.
        EXPECT_DOUBLE_EQ(letter.page_height, 792);
        EXPECT_FALSE(QFile::exists(paper_file)) << "nothing chosen, nothing written";

        show_for_input(h.root.get());
        paper->setFocus(Qt::OtherFocusReason);
        // Down moves the choice to A4. That writes only qel_paper.json, never the settings file.
        key_click(h.root.get(), Qt::Key_Down);
        EXPECT_EQ(paper->currentText(), QStringLiteral("A4"));
        EXPECT_EQ(read_file(paper_file), QByteArray("{\"paper\": \"A4\"}"));
        EXPECT_FALSE(read_file(h.paths.data_folder + QStringLiteral("/qel_settings.json")).contains("paper"));
        print(h, 1);
        const PdfText a4 =
            read_pdf_text(QDir(printed_cards_folder()).filePath(QStringLiteral("Pop_Cards_3_to_4.pdf")));
        // A4 is 595.276 × 841.89 points.
        EXPECT_NEAR(a4.page_width, 595.276, 0.001);
        EXPECT_NEAR(a4.page_height, 841.89, 0.001);
    }
    {
        // A new harness reads the folder the first one wrote to and starts with A4.
        AppHarness again;
        ASSERT_NE(paper_of(again), nullptr);
        EXPECT_EQ(paper_of(again)->currentText(), QStringLiteral("A4"));
        EXPECT_EQ(again->printing().paper(), PaperSize::a4);
    }
    // A truncated JSON file is damaged. At the next start the choice falls back to Letter and the
    // file is moved aside under a name starting "qel_paper.json.unreadable-", with its contents
    // intact.
    write_file(paper_file, "{\"paper\": ");
    {
        AppHarness damaged;
        EXPECT_EQ(paper_of(damaged)->currentText(), QStringLiteral("Letter"));
        EXPECT_FALSE(QFile::exists(paper_file));
        const QStringList aside =
            QDir(folder).entryList({QStringLiteral("qel_paper.json.unreadable-*")}, QDir::Files);
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(read_file(QDir(folder).filePath(aside[0])), QByteArray("{\"paper\": "));
    }
}

TEST(Printing, AnAbsurdSheetCountIsRefused) {
    AppHarness h;
    select_game_of_tracks(h, QStringLiteral("Pop"), 25);
    // Two billion sheets is refused with a warning, and no cards are stored for the game.
    print(h, 2000000000);
    EXPECT_FALSE(h.dialogs->of_kind(QStringLiteral("warning")).empty());
    EXPECT_EQ(h->games().cards().get(QStringLiteral("Pop")), nullptr);
}
