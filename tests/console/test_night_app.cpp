// The night on record in the running console: the show's events in tonight's log, verifications and
// ties, the draw on the Guest Screen, NIGHT REPORT, and the tie rule kept in its own file.
#include "console/game_store.h"
#include "console/guest_screen.h"
#include "console/night.h"
#include "game/game_insight.h"
#include "guest_screen/guest_screen_window.h"
#include "night/night_log.h"
#include "tests/console/play_test_support.h"
#include "tests/support/app_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {
// The game every helper below files its cards under; the verification tests compare each logged
// game field with it.
const QString GAME = QStringLiteral("Friday Night");

// Re-reads the whole log file on each call, so it sees every event written up to that moment, and
// keeps only those of the given kind, in file order; a log holding any damaged line fails the
// calling test.
std::vector<NightEvent> logged(QELBingoApp& app, const QString& kind) {
    const auto read = read_night_log(app.night().log_path());
    EXPECT_TRUE(read);
    EXPECT_EQ(read->damaged_lines, 0);
    std::vector<NightEvent> out;
    for (const NightEvent& e : read->events)
        if (e.kind == kind)
            out.push_back(e);
    return out;
}

// 25 titles: the top row "Song 0" to "Song 4" shared by every card, the rest the card's own.
QStringList card_of(const QString& card) {
    QStringList t;
    // For card "12", index 2 gives "Song 2" and index 7 gives "Card 12 cell 7", so the five shared
    // titles are the only overlap between any two cards.
    for (int i = 0; i < 25; ++i)
        t << (i < 5 ? QStringLiteral("Song %1").arg(i) : QStringLiteral("Card %1 cell %2").arg(card).arg(i));
    return t;
}

// Cards 12, 31 and 40 of GAME, after six songs: "Opener", then the shared top row, "Song 4" last.
void night_with_three_cards(AppHarness& h) {
    // All three cards get the same shared row, so each completes on the same song and any two
    // confirmed cards form a tie.
    for (const char* card : {"12", "31", "40"})
        h->games().cards().get_or_insert(GAME).set(QString::fromLatin1(card),
                                                   card_of(QString::fromLatin1(card)));
    h->ui().game_selector->setEditText(GAME);
    QStringList history;
    QSet<QString> played{QStringLiteral("Opener")};
    history << QStringLiteral("#1: Opener");
    // Prepending keeps the newest song first: after the loop the list runs "#6: Song 4", "#5: Song
    // 3" down to "#1: Opener", which is why "Song 4" counts as song 6 in the assertions below.
    for (int i = 0; i < 5; ++i) {
        history.prepend(QStringLiteral("#%1: Song %2").arg(i + 2).arg(i));
        played.insert(QStringLiteral("Song %1").arg(i));
    }
    // Puts the show straight into this played state without any playback, so the tests reach song
    // 6 with no audio or timers.
    h->show().set_played_for_test(history, played);
}

// Needs the popup already opened by show_bingo_popup; each call is one verification and so one
// VERIFIED event.
void verify(AppHarness& h, const QString& typed) {
    h->winner_check().popup_card_entry()->setText(typed);
    button(h->winner_check().popup(), QStringLiteral("VERIFY CARD"))->click();
}

// simplified() folds the layout's runs of spaces and line breaks into single spaces, so phrases
// spread over columns can still be found with contains; the wait for the converter is capped at
// thirty seconds.
QString pdf_text(const QString& pdf) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    EXPECT_TRUE(p.waitForFinished(30000));
    return QString::fromUtf8(p.readAllStandardOutput()).simplified();
}
} // namespace

TEST(NightApp, TheShowIsLoggedAsItHappens) {
    AppHarness h;
    select_game(*h, {QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three")});
    h->ui().game_selector->setEditText(QStringLiteral("Test Game"));
    h->games().on_game_selected();
    // With auto-play off, only the explicit PLAY and NEXT presses start songs, which is what gives
    // exactly two SONG_STARTED events.
    h->ui().chk_auto_play->setChecked(false);
    set_entries(*h, QStringLiteral("1"), QStringLiteral("60"), QStringLiteral("1"), QStringLiteral("0"),
                QStringLiteral("0"));
    h->guest_screen().open(); // songs are revealed only on the Guest Screen
    press(*h, h->ui().btn_play_pause);
    // Only the first song is waited on until revealed; the show moves on and stops without waiting
    // again, and exactly one SONG_REVEALED is expected.
    ASSERT_TRUE(wait_until([&] { return h->show().song_revealed(); }));
    press(*h, h->ui().btn_next);
    h->ui().btn_play_pause->click(); // pause
    h->ui().btn_play_pause->click(); // resume
    h->ui().btn_double->click();
    // Taken before STOP so the titles can be matched, place by place, against the SONG_STARTED
    // events.
    const QStringList order = songs_in_play_order(h->show().history(), h->show().current_song());
    // Queues a yes so the confirmation STOP asks for is answered and the stop goes through, giving
    // one STOPPED event.
    h.dialogs->answer(true);
    h->ui().btn_stop->click();

    const auto chosen = logged(*h, night_kind::GAME_CHOSEN);
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0].text("game"), QStringLiteral("Test Game"));
    // Three titles were given to select_game, so the chosen game carries songs = 3.
    EXPECT_EQ(chosen[0].number("songs"), 3);
    const auto started = logged(*h, night_kind::SONG_STARTED);
    ASSERT_EQ(started.size(), 2u);
    ASSERT_EQ(order.size(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(started[i].text("title"), order[i]);
        EXPECT_EQ(started[i].number("place"), i + 1);
        EXPECT_EQ(started[i].text("game"), QStringLiteral("Test Game"));
    }
    const auto revealed = logged(*h, night_kind::SONG_REVEALED);
    ASSERT_EQ(revealed.size(), 1u);
    EXPECT_EQ(revealed[0].text("title"), order[0]);
    EXPECT_EQ(revealed[0].number("place"), 1);
    EXPECT_EQ(logged(*h, night_kind::PAUSED).size(), 1u);
    EXPECT_EQ(logged(*h, night_kind::RESUMED).size(), 1u);
    const auto modes = logged(*h, night_kind::MODE_CHANGED);
    // Only the most recent mode change is pinned: after the DOUBLE press it must name DOUBLE
    // BINGO.
    ASSERT_FALSE(modes.empty());
    EXPECT_EQ(modes.back().text("mode"), QStringLiteral("DOUBLE BINGO"));
    EXPECT_EQ(logged(*h, night_kind::STOPPED).size(), 1u);
    // In the order they happened, each numbered after the one before.
    const auto all = read_night_log(h->night().log_path());
    // Sequence numbers must rise by exactly one across events of every kind, such as 4, 5, 6, with
    // no gap or repeat.
    for (std::size_t i = 1; i < all->events.size(); ++i)
        EXPECT_EQ(all->events[i].seq, all->events[i - 1].seq + 1);
}

TEST(NightApp, EveryVerificationIsLoggedWithItsEntryAndResult) {
    AppHarness h;
    night_with_three_cards(h);
    h->winner_check().show_bingo_popup();
    // "0099" is numeric but names no card; "0012" reaches card 12 despite its leading zeros, while
    // the logged entry keeps the text exactly as typed.
    const std::vector<std::pair<QString, QString>> cases{
        {QStringLiteral("abc"), verify_result::NOT_A_NUMBER},
        {QStringLiteral("0099"), verify_result::NOT_FOUND},
        {QStringLiteral("0012"), verify_result::WIN},
    };
    for (const auto& [typed, _] : cases)
        verify(h, typed);
    const auto verified = logged(*h, night_kind::VERIFIED);
    ASSERT_EQ(verified.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Verification v = verification_of(verified[i]);
        EXPECT_EQ(v.entry, cases[i].first);
        EXPECT_EQ(v.result, cases[i].second);
        EXPECT_EQ(v.game, GAME);
        EXPECT_EQ(v.mode, QStringLiteral("SINGLE BINGO"));
    }
    // The win is the third case; since_song is 6 because "Song 4" is the sixth entry of the
    // history built by night_with_three_cards.
    const Verification won = verification_of(verified[2]);
    EXPECT_EQ(won.card, QStringLiteral("12"));
    EXPECT_EQ(won.since_song, 6);
    EXPECT_EQ(won.since_title, QStringLiteral("Song 4"));
    // BINGO / PAUSE is the room's claim, with the song it came during.
    const auto claims = logged(*h, night_kind::CLAIM);
    // Opening the popup is itself the one claim, tied to the song playing at that moment, "Song 4"
    // at place 6.
    ASSERT_EQ(claims.size(), 1u);
    EXPECT_EQ(claims[0].text("source"), QStringLiteral("BINGO / PAUSE"));
    EXPECT_EQ(claims[0].text("title"), QStringLiteral("Song 4"));
    EXPECT_EQ(claims[0].number("place"), 6);
    // One card alone is no tie, and the host's texts are as before.
    EXPECT_TRUE(logged(*h, night_kind::TIE_SETTLED).empty());
    // The whole dialog text is matched, so any change to the winner message wording fails here.
    EXPECT_TRUE(h.dialogs->saw(
        QStringLiteral("info"), QStringLiteral("BINGO!"),
        QStringLiteral("CARD #12 IS A SINGLE BINGO WINNER!\nComplete since song 6 of 6: \"Song 4\"\nGame: ") + GAME));
}

TEST(NightApp, EveryTiedCardWinsByDefault) {
    AppHarness h;
    night_with_three_cards(h);
    // The rule box starts on this entry when no tie rule has been stored.
    EXPECT_EQ(h->night().tie_rule_box()->currentText(), QStringLiteral("every tied card wins"));
    h->winner_check().show_bingo_popup();
    verify(h, QStringLiteral("31"));
    verify(h, QStringLiteral("12"));
    // The first verification alone is no tie, so only the second, also complete on song 6,
    // produces a settlement.
    const auto ties = logged(*h, night_kind::TIE_SETTLED);
    ASSERT_EQ(ties.size(), 1u);
    const TieSettlement t = tie_settlement_of(ties[0]);
    // The candidates read "12", "31" although 31 was verified first, so they come in sorted order
    // here.
    EXPECT_EQ(t.candidates, (QStringList{"12", "31"}));
    EXPECT_EQ(t.winners, t.candidates);
    EXPECT_EQ(t.rule, QStringLiteral("every tied card wins"));
    EXPECT_EQ(t.song, 6);
    // Under this rule no draw is made, so the night holds no draw result.
    EXPECT_FALSE(h->night().draw().has_value());
    ASSERT_NE(h.dialogs->last(), nullptr);
    EXPECT_TRUE(
        h.dialogs->last()->text.contains(QStringLiteral("TIE: cards #12, #31 all completed on song 6.")));
}

TEST(NightApp, ADrawnTieShowsOnTheGuestScreenTheCardTheLogRecords) {
    AppHarness h;
    night_with_three_cards(h);
    h->night().tie_rule_box()->setCurrentText(QStringLiteral("draw one"));
    h->guest_screen().open();
    h->winner_check().show_bingo_popup();
    // Verifying 40 alone settles nothing; adding 12 settles {12, 40}; adding 31 settles {12, 31,
    // 40}, hence two TIE_SETTLED events.
    verify(h, QStringLiteral("40"));
    verify(h, QStringLiteral("12"));
    verify(h, QStringLiteral("31"));
    // Each confirmation on the same song settles the tie among all confirmed so far: the last is final.
    const auto ties = logged(*h, night_kind::TIE_SETTLED);
    ASSERT_EQ(ties.size(), 2u);
    const TieSettlement t = tie_settlement_of(ties.back());
    EXPECT_EQ(t.candidates, (QStringList{"12", "31", "40"}));
    EXPECT_EQ(t.rule, QStringLiteral("draw one"));
    ASSERT_EQ(t.winners.size(), 1);
    const QString drawn = t.winners[0];
    EXPECT_TRUE(h.dialogs->last()->text.contains(QStringLiteral("card #%1 is drawn").arg(drawn)));

    // The screen runs the draw for real and stops on the card the log holds.
    GuestCanvas* canvas = h->guest_screen().canvas();
    ASSERT_NE(canvas, nullptr);
    // The draw plays out on the screen over time, so the test waits up to ten seconds for it to
    // finish before comparing.
    ASSERT_TRUE(wait_until([&] { return canvas->content().draw_done; }, 10000));
    // The screen offers exactly the candidates the log holds and lights the card the log names as
    // winner.
    EXPECT_EQ(canvas->content().draw_cards, t.candidates);
    EXPECT_EQ(canvas->content().draw_lit, drawn);
    EXPECT_EQ(draw_heading(canvas->content()), QStringLiteral("CARD #%1 IS DRAWN!").arg(drawn));
    // CLEAR TV GRID takes the draw off the screen too.
    button(h->winner_check().popup(), QStringLiteral("CLEAR TV GRID"))->click();
    // Clearing is confirmed by waiting until the screen holds no draw cards.
    ASSERT_TRUE(wait_until([&] { return canvas->content().draw_cards.isEmpty(); }));
}

TEST(NightApp, TonightsWinnersGoOnTheGuestScreenAtTheHostsChoice) {
    AppHarness h;
    night_with_three_cards(h);
    h->guest_screen().open();
    h->winner_check().show_bingo_popup();
    verify(h, QStringLiteral("12"));
    GuestCanvas* canvas = h->guest_screen().canvas();
    QPushButton* winners = button(h.root.get(), QStringLiteral("SHOW TONIGHT'S WINNERS"));
    ASSERT_NE(winners, nullptr);
    // The button must carry a tooltip; pressing it flips its label to HIDE, and pressing again
    // takes the list off the screen.
    EXPECT_FALSE(winners->toolTip().isEmpty());
    winners->click();
    EXPECT_EQ(winners->text(), QStringLiteral("HIDE TONIGHT'S WINNERS"));
    ASSERT_TRUE(wait_until([&] { return !canvas->content().tonights_winners.isEmpty(); }));
    // The list is the game name followed by one "mode: #card" line per winner, here the single
    // card 12.
    EXPECT_EQ(canvas->content().tonights_winners, (QStringList{GAME, "SINGLE BINGO: #12"}));
    winners->click();
    ASSERT_TRUE(wait_until([&] { return canvas->content().tonights_winners.isEmpty(); }));
}

TEST(NightApp, NightReportWritesPdfAndCsvBesideTheCardsAndOpensIt) {
    AppHarness h;
    night_with_three_cards(h);
    h->winner_check().show_bingo_popup();
    verify(h, QStringLiteral("12"));
    QPushButton* report = button(h.root.get(), QStringLiteral("NIGHT REPORT"));
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->accessibleName(), QStringLiteral("NIGHT REPORT"));
    EXPECT_FALSE(report->toolTip().isEmpty());
    report->click();
    // The report is built while the console keeps running; the button stays disabled until the
    // report is opened, which the harness records as an "open" dialog.
    EXPECT_FALSE(report->isEnabled()) << "one report at a time, while the console goes on";
    // Up to twenty seconds are allowed for writing the report.
    ASSERT_TRUE(wait_until([&] { return !h.dialogs->of_kind(QStringLiteral("open")).empty(); }, 20000));
    EXPECT_TRUE(report->isEnabled());
    const QString pdf = h.dialogs->of_kind(QStringLiteral("open")).back().text;
    // Reports go in a reports folder that sits beside the printed cards folder, compared as
    // absolute paths.
    EXPECT_EQ(QFileInfo(pdf).absolutePath(),
              QDir(printed_cards_folder() + QStringLiteral("/../QEL_Bingo_Reports")).absolutePath());
    const QString text = pdf_text(pdf);
    EXPECT_TRUE(text.contains(QStringLiteral("NIGHT REPORT"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Card #12 SINGLE BINGO WIN (Complete since song 6: Song 4)")))
        << text.toStdString();
    // chopped(4) drops ".pdf", so the CSV shares the PDF's base name: "x.pdf" becomes "x.csv".
    QFile csv(pdf.chopped(4) + QStringLiteral(".csv"));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    EXPECT_TRUE(csv.readAll().contains("Friday Night,winner,"));
}

TEST(NightApp, TheTieRuleIsKeptInAFileOfItsOwn) {
    QString data_folder;
    {
        AppHarness h;
        // The folder is kept because the rule file is read back and rewritten after this harness
        // is gone.
        data_folder = h->data_folder();
        h->night().tie_rule_box()->setCurrentText(QStringLiteral("draw one"));
        QFile own(QDir(data_folder).filePath(NIGHT_SETTINGS_FILE));
        ASSERT_TRUE(own.open(QIODevice::ReadOnly));
        // The stored form is matched byte for byte, spacing included.
        EXPECT_EQ(own.readAll(), QByteArray("{\"tie_rule\": \"draw one\"}"));
        QFile settings(QDir(data_folder).filePath(QStringLiteral("qel_settings.json")));
        // The general settings file need not exist yet; when it does, it must not mention the tie
        // rule.
        if (settings.open(QIODevice::ReadOnly)) {
            EXPECT_FALSE(settings.readAll().contains("tie")) << "the settings file keeps its own form";
        }
    }
    {
        // A fresh harness reads the stored rule back into both the rule value and the box.
        AppHarness again;
        EXPECT_EQ(again->night().tie_rule(), TieRule::DrawOne);
        EXPECT_EQ(again->night().tie_rule_box()->currentText(), QStringLiteral("draw one"));
    }
    QFile own(QDir(data_folder).filePath(NIGHT_SETTINGS_FILE));
    ASSERT_TRUE(own.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // An unknown rule name makes the file unreadable: the next start falls back to the default
    // rule and sets the file aside under exactly one ".unreadable-" name.
    own.write("{\"tie_rule\": \"toss a coin\"}");
    own.close();
    AppHarness damaged;
    EXPECT_EQ(damaged->night().tie_rule(), TieRule::EveryTiedCardWins);
    EXPECT_EQ(QDir(data_folder).entryList({NIGHT_SETTINGS_FILE + QStringLiteral(".unreadable-*")}).size(), 1);
}

TEST(NightApp, ADamagedEndOfTheLogIsToldAndKeptAside) {
    QString log;
    {
        AppHarness h;
        // Only the path is kept; the first harness is closed before its log is altered.
        log = h->night().log_path();
    }
    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::Append));
    // Appends an unfinished record with no closing brace or line break after the first run's
    // events.
    file.write("{\"seq\": 3, \"time\": \"2026-12");
    file.close();
    AppHarness again;
    // The warning is waited for rather than checked at once after start-up.
    ASSERT_TRUE(wait_until([&] { return !again.dialogs->of_kind(QStringLiteral("warning")).empty(); }));
    const ShownDialog told = again.dialogs->of_kind(QStringLiteral("warning")).back();
    EXPECT_EQ(told.title, QStringLiteral("Night Log"));
    EXPECT_TRUE(told.text.contains(QStringLiteral("kept aside"))) << told.text.toStdString();
    const auto read = read_night_log(log);
    // After start-up the log reads clean again with both runs' CONSOLE_STARTED events kept, and
    // the damaged part sits in exactly one ".damaged-" file beside the log.
    EXPECT_EQ(read->damaged_lines, 0);
    int starts = 0;
    for (const NightEvent& e : read->events)
        starts += e.kind == night_kind::CONSOLE_STARTED;
    EXPECT_EQ(starts, 2) << "the first run's start and this one's";
    EXPECT_EQ(
        QFileInfo(log).dir().entryList({QFileInfo(log).fileName() + QStringLiteral(".damaged-*")}).size(), 1);
}

TEST(NightApp, TheHostManualExplainsTheNightsRecord) {
    // The manual's night section must name each term, and the rule box must be reachable by its
    // accessible name and explained by a tooltip.
    const QString section = night_manual_section();
    for (const char* words :
         {"NIGHT REPORT", "Tonight's winners", "every tied card wins", "draw one", "night log"})
        EXPECT_TRUE(section.contains(QString::fromLatin1(words))) << words;
    AppHarness h;
    EXPECT_EQ(h->night().tie_rule_box()->accessibleName(), QStringLiteral("TIE RULE"));
    EXPECT_FALSE(h->night().tie_rule_box()->toolTip().isEmpty());
}
