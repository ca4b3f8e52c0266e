// Which titles go on a card: never one title twice, and no two cards of a game with the same line.
// Printed through the real PDF writer; lines are compared by an independent count over the card memory.
#include "console/qel_bingo_app.h"
#include "cards/card_draw.h"
#include "cards/card_sheet.h"
#include "game/patterns.h"
#include "tests/support/pdf_text.h"
#include "tests/support/app_fixture.h"
#include "tests/support/fixtures.h"
#include "console/game_store.h"
#include "console/printing.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <map>
#include <set>

namespace {
Playlist tracks_titled(const QStringList& titles) {
    Playlist p;
    for (int i = 0; i < titles.size(); ++i)
        p.push_back({QStringLiteral("/music/%1.mp3").arg(i), titles[i]});
    return p;
}

QStringList numbered(int n) {
    QStringList out;
    for (int i = 0; i < n; ++i)
        out.push_back(QStringLiteral("Song %1").arg(i));
    return out;
}

SheetRequest request_for(const QString& game, int sheets, const QString& file) {
    SheetRequest r;
    r.game_name = game;
    r.first_number = QStringLiteral("1");
    r.sheets = sheets;
    r.brand_line = QStringLiteral("TEST BRAND LINE");
    r.pdf_path = QDir::current().filePath(file);
    return r;
}

// The cards among `numbers` that have a line (as a set of titles) equal to a line of another card of
// `cards`: a plain count over every pair of lines, sharing nothing with the drawing code.
std::set<QString> cards_sharing_a_line(const GameCards& cards, const std::set<QString>& numbers) {
    std::map<std::set<QString>, std::set<QString>> owners; // line -> cards that have it
    for (const auto& [number, titles] : cards) {
        if (titles.size() != 25)
            continue;
        for (const CardLine& line : card_lines()) {
            std::set<QString> key;
            for (int cell : line)
                key.insert(titles[cell]);
            owners[key].insert(number);
        }
    }
    std::set<QString> out;
    for (const auto& [line, who] : owners)
        if (who.size() > 1)
            for (const QString& n : who)
                if (numbers.contains(n))
                    out.insert(n);
    return out;
}

void select_game(AppHarness& h, const QString& name, const QStringList& titles) {
    auto playlist = std::make_shared<Playlist>(tracks_titled(titles));
    h->games().library().set(name, playlist);
    h->games().set_current(playlist);
    h->ui().game_selector->setEditText(name);
}
} // namespace

TEST(CardDraw, TracksWithOneTitleNeverPutItTwiceOnACard) {
    QStringList titles = numbered(30);
    titles[7] = QStringLiteral("Hey Jude");
    titles[21] = QStringLiteral("Hey Jude");
    titles[22] = QStringLiteral("Hey Jude");
    const Playlist playlist = tracks_titled(titles);
    EXPECT_EQ(distinct_titles(playlist).size(), 28);
    EXPECT_EQ(repeated_titles(playlist), QStringList{QStringLiteral("Hey Jude")});
    CardDatabase db;
    QRandomGenerator random(12);
    ASSERT_TRUE(print_card_sheets(request_for(QStringLiteral("Dupes"), 100, QStringLiteral("dupes.pdf")),
                                  playlist, db, random)
                    .ok);
    int with_hey_jude = 0;
    QSet<QString> seen;
    for (const auto& [number, card] : *db.get(QStringLiteral("Dupes"))) {
        ASSERT_EQ(QSet<QString>(card.begin(), card.end()).size(), 25) << "card " << number.toStdString();
        with_hey_jude += card.contains(QStringLiteral("Hey Jude")) ? 1 : 0;
        seen.unite(QSet<QString>(card.begin(), card.end()));
    }
    EXPECT_EQ(seen.size(), 28) << "every title can be drawn";
    // One title among 28, not three tracks among 30: on 25/28 of the cards, not nearly all of them.
    EXPECT_GT(with_hey_jude, 160);
    EXPECT_LT(with_hey_jude, 192);
    const PdfText text = read_pdf_text(QDir::current().filePath(QStringLiteral("dupes.pdf")));
    EXPECT_EQ(text.pages, 100);
}

TEST(CardDraw, AGameOfFewerThanTwentyFiveTitlesIsRefusedNamingTheRepeats) {
    AppHarness h;
    QStringList titles = numbered(26);
    titles[3] = QStringLiteral("Yesterday");
    titles[17] = QStringLiteral("Yesterday");
    titles[9] = QStringLiteral("Hey Jude");
    titles[25] = QStringLiteral("Hey Jude");
    select_game(h, QStringLiteral("Beatles"), titles);
    h.dialogs->answer(2);
    h->printing().generate_cards();
    ASSERT_EQ(h.dialogs->shown.size(), 1u) << "refused before the sheet count is asked";
    EXPECT_TRUE(h.dialogs->saw(
        QStringLiteral("warning"), QStringLiteral("Warning"),
        QStringLiteral(
            "A card needs 25 different titles, but this game has only 24. These titles are on more "
            "than one track: \"Yesterday\", \"Hey Jude\". Rename them, or add tracks, so that the "
            "game has 25 different titles.")));
    EXPECT_EQ(h->games().cards().get(QStringLiteral("Beatles")), nullptr);
    EXPECT_FALSE(QFile::exists(h.paths.cards_file));
    EXPECT_TRUE(files_under(QDir(home_path()).filePath(QStringLiteral("Desktop")))
                    .filter(QStringLiteral(".pdf"))
                    .isEmpty());

    // The drawing refuses too, whoever calls it.
    CardDatabase db;
    QRandomGenerator random(1);
    const Status s = print_card_sheets(request_for(QStringLiteral("Beatles"), 1, QStringLiteral("b.pdf")),
                                       *h->games().current(), db, random);
    EXPECT_FALSE(s.ok);
    EXPECT_TRUE(s.error.contains(QStringLiteral("\"Yesterday\", \"Hey Jude\"")));
    EXPECT_TRUE(db.empty());
}

TEST(CardDraw, ASeventyFiveTrackGameGivesAThousandCardsWithoutASharedLine) {
    const Playlist playlist = tracks_titled(numbered(75));
    for (const bool check : {false, true}) {
        CardDatabase db;
        QRandomGenerator random(2026);
        SheetRequest r = request_for(QStringLiteral("Big"), 500, QStringLiteral("big.pdf"));
        r.avoid_shared_lines = check;
        PrintOutcome outcome;
        ASSERT_TRUE(print_card_sheets(r, playlist, db, random, &outcome).ok);
        const GameCards& cards = *db.get(QStringLiteral("Big"));
        ASSERT_EQ(cards.size(), 1000u);
        std::set<QString> all;
        for (const auto& [number, titles] : cards)
            all.insert(number);
        const std::set<QString> sharing = cards_sharing_a_line(cards, all);
        if (check) {
            EXPECT_TRUE(sharing.empty()) << sharing.size() << " cards share a line";
            EXPECT_EQ(outcome.cards_sharing_a_line, 0);
        } else {
            // The same draw without the check does tie, so the check above is what prevents it.
            EXPECT_FALSE(sharing.empty());
        }
    }
}

TEST(CardDraw, ATwentyFiveTrackGameSaysHowManyNewCardsStillShareALine) {
    AppHarness h;
    const QStringList titles = numbered(25);
    select_game(h, QStringLiteral("Tiny"), titles);
    // Earlier printings of an older version left many cards of this game, drawn without the check.
    GameCards& stored = h->games().cards().get_or_insert(QStringLiteral("Tiny"));
    QRandomGenerator random(8);
    for (int n = 1; n <= 2000; ++n) {
        QStringList pool = titles, card;
        while (!pool.isEmpty())
            card.push_back(
                pool.takeAt(static_cast<qsizetype>(random.bounded(static_cast<quint32>(pool.size())))));
        stored.set(QString::number(n), card);
    }
    h.dialogs->answer(20);
    h->printing().generate_cards();
    // A printing this size may draw on a worker; the success box closes it.
    ASSERT_TRUE(wait_until([&] { return !h.dialogs->of_kind(QStringLiteral("info")).empty(); }, 60000));
    const ShownDialog* box = h.dialogs->last();
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(box->title, QStringLiteral("Success"));
    const QString head = QStringLiteral("Saved to Desktop/QEL_Bingo_Cards:\nTiny_Cards_2001_to_2040.pdf");
    ASSERT_TRUE(box->text.startsWith(head)) << box->text.toStdString();

    std::set<QString> fresh;
    for (int n = 2001; n <= 2040; ++n)
        fresh.insert(QString::number(n));
    const std::size_t sharing =
        cards_sharing_a_line(*h->games().cards().get(QStringLiteral("Tiny")), fresh).size();
    ASSERT_GT(sharing, 0u) << "a 25-title game this full cannot avoid every shared line";
    EXPECT_EQ(box->text,
              head + QStringLiteral("\n\n%1 of the 40 new cards still share a line with another card of "
                                    "this game, so two players could complete that line with the same "
                                    "songs. A game with more tracks avoids this.")
                         .arg(sharing));
    // Yet the redraws kept many of them apart: far fewer than a plain draw would share.
    EXPECT_LT(sharing, 40u);
}
