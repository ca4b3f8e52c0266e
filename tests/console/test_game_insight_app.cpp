// The live winners and the forecast as the host sees them in the main window, against the answers of
// the verification popup itself, through a real game played on the real mixer.
#include "console/game_insight_state.h"
#include "console/game_store.h"
#include "console/guest_screen.h"
#include "console/insight_panel.h"
#include "console/printing.h"
#include "console/qel_bingo_app.h"
#include "tests/console/play_test_support.h"
#include "tests/support/app_fixture.h"
#include "tests/support/fixtures.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTextEdit>
#include <functional>
#include <gtest/gtest.h>

namespace {
const QString GAME = QStringLiteral("Test Game");

// Builds "Song 0" up to "Song n-1", so n = 30 gives Song 0 to Song 29, one title per track index.
QStringList song_titles(int n) {
    QStringList out;
    for (int i = 0; i < n; ++i)
        out.push_back(QStringLiteral("Song %1").arg(i));
    return out;
}

// Selects GAME as the host does, then fixes the queue to play tracks 0, 1, 2, ... in order.
void select_in_order(AppHarness& h, const QStringList& tracks) {
    // The game's tracks are set up first. The selector text must be set before on_game_selected,
    // which is the call that acts on the chosen game.
    select_game(*h, tracks);
    h->ui().game_selector->setEditText(GAME);
    h->games().on_game_selected();
    // The queue is the track indices 0 to size-1 in ascending order. Track i therefore plays as
    // the (i+1)th song, and each test can predict which titles are in the history.
    std::deque<int> in_order;
    for (int i = 0; i < tracks.size(); ++i)
        in_order.push_back(i);
    h->show().begin_game(in_order);
}

// Each play_next_song waits for the song to start, so the next call never overlaps a song that is
// still starting.
void play_songs(AppHarness& h, int n) {
    for (int i = 0; i < n; ++i) {
        h->show().play_next_song();
        wait_for_song_start(*h);
    }
}

// Returns the first popup button whose text matches exactly, or nullptr if none does. Callers
// click the result without checking it.
QPushButton* popup_button(AppHarness& h, const QString& text) {
    for (QPushButton* b : h->winner_check().popup()->findChildren<QPushButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

// What the popup answers for card `number`: the box's title and text.
std::pair<QString, QString> popup_answer(AppHarness& h, const QString& number) {
    // The box count before the click lets the check below confirm that the click showed exactly
    // one box, so back() is that box.
    const std::size_t before = h.dialogs->shown.size();
    h->winner_check().popup_card_entry()->setText(number);
    popup_button(h, QStringLiteral("VERIFY CARD"))->click();
    EXPECT_EQ(h.dialogs->shown.size(), before + 1);
    return {h.dialogs->shown.back().title, h.dialogs->shown.back().text};
}

// Cards stored as older printings left them: one with a title twice, one with "FREE SPACE" cells, one
// damaged, and shuffled ones.
void store_cards(AppHarness& h, const QStringList& titles) {
    // Creates the game's card set if it does not exist yet, so the cards can be stored before the
    // game is selected.
    GameCards& cards = h->games().cards().get_or_insert(GAME);
    // Card 1 is Song 0 to Song 24 in cell order.
    cards.set(QStringLiteral("1"), titles.mid(0, 25));
    // Card 2 is Song 5 to Song 29 with cells 0, 6 and 18 replaced by FREE_SPACE.
    QStringList free_cells = titles.mid(5, 25);
    free_cells[0] = FREE_SPACE;
    free_cells[6] = FREE_SPACE;
    free_cells[18] = FREE_SPACE;
    cards.set(QStringLiteral("2"), free_cells);
    // Card 3 is Song 4 to Song 28, then cells 12 and 13 (Song 16 and Song 17) both become "Song
    // 28".
    QStringList twice = titles.mid(4, 25);
    twice[12] = QStringLiteral("Song 28");
    twice[13] = QStringLiteral("Song 28");
    cards.set(QStringLiteral("3"), twice);
    // Card 4 has 26 titles and is the only card not of 25 cells. This is why each step expects one
    // damaged card and 13 usable ones out of the 14 stored.
    cards.set(QStringLiteral("4"), titles.mid(0, 26)); // damaged
    // The fixed seed gives the same ten shuffled cards (numbers 5 to 14) on every run.
    QRandomGenerator random(21);
    for (int n = 5; n <= 14; ++n) {
        QStringList pool = titles;
        QStringList card;
        // takeAt removes each drawn title from the pool, so the 25 cells come from 25 different
        // pool entries.
        for (int i = 0; i < 25; ++i)
            card.push_back(
                pool.takeAt(static_cast<qsizetype>(random.bounded(static_cast<quint32>(pool.size())))));
        cards.set(QString::number(n), card);
    }
}

// Cards one song away, worked out by the verification rule with each title the game can still play.
int one_song_away_by_the_rule(AppHarness& h) {
    // Counts cards with 25 cells that are not yet winning in the current mode, where adding one
    // title from the card to the played titles makes it a winner. Each card counts at most once,
    // at the first such title. A title already played changes nothing, because the set keeps it
    // once.
    int away = 0;
    for (const auto& [number, titles] : *h->games().cards().get(GAME)) {
        if (titles.size() != 25 || h->winner_check().check_pattern_win(titles))
            continue;
        for (const QString& t : titles) {
            // The played titles are fetched again for each candidate, so only one extra title is
            // ever added at a time.
            QSet<QString> more = h->show().played_titles();
            more.insert(t);
            const auto marks = mark_card(titles, more);
            if (is_winner(*marks, h->winner_check().game_mode())) {
                ++away;
                break;
            }
        }
    }
    return away;
}
} // namespace

TEST(GameInsightApp, TheLiveLineAgreesWithThePopupForEveryCard) {
    AppHarness h;
    set_entries(*h, QStringLiteral("0"), QStringLiteral("30"), QStringLiteral("30"), QStringLiteral("0"),
                QStringLiteral("0"));
    QStringList tracks = song_titles(30);
    // Tracks 28 and 29 share a title. Across the steps 1+5+8+16 = 30 songs play, so the last one
    // adds no new title to the played set.
    tracks[29] = QStringLiteral("Song 28"); // two tracks, one title
    store_cards(h, tracks);
    // The label goes to SCOPED_TRACE, so each failure names the step after which the checks ran.
    struct Step {
        const char* what;
        std::function<void()> act;
    };
    const std::vector<Step> steps{
        {"new game selected", [&] { select_in_order(h, tracks); }},
        {"first song now playing", [&] { play_songs(h, 1); }},
        {"five more songs", [&] { play_songs(h, 5); }},
        {"switch to DOUBLE", [&] { h->ui().btn_double->click(); }},
        {"eight more songs", [&] { play_songs(h, 8); }},
        {"switch to BLACKOUT", [&] { h->ui().btn_blackout->click(); }},
        {"the rest of the game, the last track a title already played", [&] { play_songs(h, 16); }},
        {"back to SINGLE", [&] { h->ui().btn_single->click(); }},
        {"reset",
         [&] {
             // The scripted yes is queued before stop_audio, so it is ready when the reset asks
             // for an answer.
             h.dialogs->answer(true);
             h->show().stop_audio();
         }},
        {"one song after the reset", [&] { play_songs(h, 1); }},
        {"the game selected again", [&] { select_in_order(h, tracks); }},
    };
    // Adds up over all eleven steps, so a card that stays a winner is counted again at each step.
    int winners_seen = 0;
    for (const Step& step : steps) {
        step.act();
        SCOPED_TRACE(step.what);
        ASSERT_TRUE(h->insight().state());
        const InsightSummary& live = h->insight().state()->summary;
        // The panel must show exactly the text that live_insight_text makes from the same summary.
        EXPECT_EQ(h->insight().panel()->live_text(), live_insight_text(live));
        EXPECT_EQ(live.damaged, 1);
        EXPECT_EQ(live.cards, 13);
        // The count the app keeps must match the brute-force count worked out by the rule for the
        // current mode and history.
        EXPECT_EQ(live.one_song_away, one_song_away_by_the_rule(h));

        // Read before the popup opens. toggle_play_pause runs after closing only when play was
        // running and not paused, so each step leaves playback as it found it.
        const bool was_playing = h->show().is_playing() && !h->show().is_paused();
        h->winner_check().show_bingo_popup();
        for (const auto& [number, titles] : *h->games().cards().get(GAME)) {
            const auto [title, text] = popup_answer(h, number);
            // A card that is not 25 cells must get the "Error" title from the popup and never
            // appear among the live winners.
            if (titles.size() != 25) {
                EXPECT_EQ(title, QStringLiteral("Error")) << "card " << number.toStdString();
                EXPECT_FALSE(live.winners.contains(number));
                continue;
            }
            // Only the title "BINGO!" counts as a win. Any other title must match a card missing
            // from the live winners.
            const bool popup_says_bingo = title == QStringLiteral("BINGO!");
            EXPECT_EQ(live.winners.contains(number), popup_says_bingo) << "card " << number.toStdString();
            winners_seen += popup_says_bingo ? 1 : 0;
        }
        h->winner_check().popup()->close();
        if (was_playing)
            h->show().toggle_play_pause();
    }
    // The total exceeds 10 only if winners appear across several steps, not only in one mode.
    EXPECT_GT(winners_seen, 10) << "the walk reaches winners in every mode";
}

TEST(GameInsightApp, ThePopupSaysSinceWhichSongAWinnerIsComplete) {
    AppHarness h;
    set_entries(*h, QStringLiteral("0"), QStringLiteral("30"), QStringLiteral("30"), QStringLiteral("0"),
                QStringLiteral("0"));
    const QStringList tracks = song_titles(30);
    GameCards& cards = h->games().cards().get_or_insert(GAME);
    // The top row is Song 0 to Song 4, so card 7 completes with Song 4, the fifth song in the
    // queue.
    QStringList row_last = tracks.mid(0, 25); // row 1: Song 0 .. Song 4
    cards.set(QStringLiteral("7"), row_last);
    QStringList row_first = tracks.mid(5, 25);
    // Cells 1 to 4 are free spaces and cell 0 is Song 0, so card 8's top row is complete from the
    // first song on.
    for (int i = 1; i < 5; ++i)
        row_first[i] = FREE_SPACE;
    row_first[0] = QStringLiteral("Song 0");
    cards.set(QStringLiteral("8"), row_first);
    select_in_order(h, tracks);

    // Opens the popup, verifies one card, closes the popup and keeps only the answer text.
    const auto claim = [&](const QString& number) {
        h->winner_check().show_bingo_popup();
        const auto answer = popup_answer(h, number);
        h->winner_check().popup()->close();
        return answer.second;
    };
    play_songs(h, 5); // "Song 4" is playing, not yet in the history
    // "song 5 of 5": Song 4 is the fifth song, and five songs have been counted at this point.
    EXPECT_EQ(
        claim(QStringLiteral("7")),
        QStringLiteral(
            "CARD #7 IS A SINGLE BINGO WINNER!\nComplete since song 5 of 5: \"Song 4\"\nGame: Test Game"));
    EXPECT_EQ(
        claim(QStringLiteral("8")),
        QStringLiteral(
            "CARD #8 IS A SINGLE BINGO WINNER!\nComplete since song 1 of 5: \"Song 0\"\nGame: Test Game"));
    // With three more songs the total grows to 8, but the song that completed card 7 stays number
    // 5.
    play_songs(h, 3);
    EXPECT_EQ(
        claim(QStringLiteral("7")),
        QStringLiteral(
            "CARD #7 IS A SINGLE BINGO WINNER!\nComplete since song 5 of 8: \"Song 4\"\nGame: Test Game"));
    // Songs 0 to 7 fill only card 7's top row, so the two lines that DOUBLE checks here are not
    // both there. The popup finds the card but reports a pattern mismatch.
    h->ui().btn_double->click();
    EXPECT_EQ(claim(QStringLiteral("7")),
              QStringLiteral("Card found, but does not match current pattern.\nGame: Test Game"));
}

TEST(GameInsightApp, TheForecastFollowsPrintingAndTheModeAndStaysOffTheGuestScreen) {
    AppHarness h;
    const QStringList tracks = song_titles(40);
    select_in_order(h, tracks);
    InsightPanel* panel = h->insight().panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->window(), h.root.get()) << "in the main window";
    EXPECT_EQ(panel->accessibleName(), QStringLiteral("Game insight"));
    EXPECT_FALSE(panel->toolTip().isEmpty());
    for (QLabel* l : {panel->live_label(), panel->forecast_label()}) {
        EXPECT_FALSE(l->accessibleName().isEmpty());
        EXPECT_FALSE(l->toolTip().isEmpty());
    }
    // Before any printing there are no cards, so the panel has only this line and no forecast.
    EXPECT_EQ(panel->live_text(), QStringLiteral("No cards printed for this game yet"));
    EXPECT_TRUE(panel->forecast_text().isEmpty());

    // The scripted answer is queued before generate_cards asks for it. The check below expects 30
    // stored cards afterwards.
    h.dialogs->answer(15);
    h->printing().generate_cards();
    // A printing this size may draw on a worker; the success box closes it.
    ASSERT_TRUE(wait_until([&] { return !h.dialogs->of_kind(QStringLiteral("info")).empty(); }, 60000));
    ASSERT_EQ(h->games().cards().get(GAME)->size(), 30u);
    // No song has been played yet, so there are no winners and no card is one song away.
    EXPECT_EQ(panel->live_text(), QStringLiteral("Winning now: none \u00B7 0 cards one song away"));
    const auto expected = [&](GameMode mode) {
        // The wanted text is recomputed with the same forecast functions over all tracks and no
        // played songs, for the given mode.
        ForecastInput in;
        in.cards = intern_cards(h->games().cards().get(GAME));
        in.track_titles = tracks;
        in.mode = mode;
        return forecast_text(summarise_first_wins(*simulate_first_wins(in), 30), mode);
    };
    const std::pair<GameMode, QString> modes[] = {{GameMode::Single, QStringLiteral("SINGLE")},
                                                  {GameMode::Blackout, QStringLiteral("BLACKOUT")}};
    for (const auto& [mode, word] : modes) {
        // SINGLE is tested without a click, so the test relies on the game starting in that mode.
        if (mode == GameMode::Blackout)
            h->ui().btn_blackout->click();
        const QString want = expected(mode);
        ASSERT_TRUE(want.startsWith(QStringLiteral("First %1 expected around song ").arg(word)))
            << want.toStdString();
        // Polls for up to 30 s, because the panel may show the new forecast some time after the
        // mode change.
        EXPECT_TRUE(wait_until([&] { return panel->forecast_text() == want; }, 30000))
            << panel->forecast_text().toStdString();
    }

    h->guest_screen().open();
    ASSERT_TRUE(h->guest_screen().window());
    // The guest screen must hold no insight panel, and the main window's panel must belong to a
    // different window.
    EXPECT_TRUE(h->guest_screen().window()->findChildren<InsightPanel*>().isEmpty());
    EXPECT_NE(panel->window(), h->guest_screen().window()->window());
    h->guest_screen().close();
}

// A night as the host meets it: a card wins, the song another card waits for cannot be played, the
// pattern changes. The forecast and the count of cards one song away start from what has happened.
TEST(GameInsightApp, TheForecastStartsFromTheSongsPlayedAndLeavesOutASongThatFailed) {
    AppHarness h;
    set_entries(*h, QStringLiteral("0"), QStringLiteral("30"), QStringLiteral("30"), QStringLiteral("0"),
                QStringLiteral("0"));
    // With auto play off, songs advance only through play_songs.
    h->ui().chk_auto_play->setChecked(false);
    const QStringList tracks = song_titles(30);
    select_in_order(h, tracks);
    (*h->games().current())[5].file = fixture_path(QStringLiteral("play/damaged/absurd-sample-rate.wav"));
    GameCards& cards = h->games().cards().get_or_insert(GAME);
    // Card 1 leaves out Song 5. Its cells are Song 0 to Song 4, then Song 6 to Song 25.
    cards.set(QStringLiteral("1"), tracks.mid(0, 5) + tracks.mid(6, 20)); // top row: Song 0 .. Song 4
    // Card 2 is Song 0 to Song 3, then Song 5 to Song 25, so its top row needs Song 5.
    cards.set(QStringLiteral("2"), tracks.mid(0, 4) + tracks.mid(5, 21)); // top row ends with Song 5
    cards.set(QStringLiteral("3"), tracks.mid(5, 25));                    // starts with Song 5
    InsightPanel* panel = h->insight().panel();
    // The forecast for the songs played so far and the tracks still to come, as the worker gives it.
    const auto expected = [&](GameMode mode, int played, int first_to_come) {
        // played takes the first `played` tracks and track_titles starts at first_to_come. After
        // the failed Song 5, the values 5 and 6 leave Song 5 out of both lists.
        ForecastInput in;
        in.cards = intern_cards(h->games().cards().get(GAME));
        in.played = tracks.mid(0, played);
        in.track_titles = tracks.mid(first_to_come);
        in.mode = mode;
        return forecast_text(*forecast_first_win(in), mode);
    };
    // Polls the panel for up to 30 s and reports both texts if they never match.
    const auto shows = [&](const QString& want) {
        EXPECT_TRUE(wait_until([&] { return panel->forecast_text() == want; }, 30000))
            << "shown: " << panel->forecast_text().toStdString() << "\nwanted: " << want.toStdString();
    };

    play_songs(h, 4);
    // After Song 0 to Song 3, cards 1 and 2 each miss one top-row title: Song 4 and Song 5.
    EXPECT_EQ(h->insight().state()->summary.one_song_away, 2) << "cards 1 and 2";
    // "First SINGLE expected around song M (L–H) with 3 cards": never before song 5.
    const auto median_and_low = [](const QString& text) {
        // Splitting at spaces, word 5 is M, as in "First(0) SINGLE(1) expected(2) around(3)
        // song(4) M(5)". L is the text after the first '(' up to the en dash.
        return std::pair(text.section(QLatin1Char(' '), 5, 5).toInt(),
                         text.section(QLatin1Char('('), 1).section(QChar(0x2013), 0, 0).toInt());
    };
    const QString after_four = expected(GameMode::Single, 4, 4);
    ASSERT_TRUE(after_four.startsWith(QStringLiteral("First SINGLE expected around song ")))
        << after_four.toStdString();
    // Four songs have been played, so no first win can come before song 5.
    EXPECT_GE(median_and_low(after_four).second, 5);
    shows(after_four);

    play_songs(h, 1); // Song 4: card 1 wins, card 2 waits for Song 5
    // Song 4 completes card 1's top row, so card 1 is the only winner.
    EXPECT_EQ(h->insight().state()->summary.winners, QStringList{QStringLiteral("1")});
    EXPECT_EQ(h->insight().state()->summary.one_song_away, 1);
    shows(QStringLiteral("SINGLE already won by 1 card after 5 songs"));

    h->show().play_next_song(); // Song 5 cannot start
    wait_for_song_start(*h);
    // The damaged file leaves no current song, and an error box has been shown.
    ASSERT_FALSE(h->show().current_song());
    ASSERT_FALSE(h.dialogs->of_kind(QStringLiteral("error")).empty());
    // Card 2 needed only Song 5, which has now failed, so no card is one song away.
    EXPECT_EQ(h->insight().state()->summary.one_song_away, 0) << "Song 5 will not come";
    EXPECT_EQ(h->insight().panel()->live_text(),
              QStringLiteral("Winning now: #1 \u00B7 0 cards one song away"));

    h->ui().btn_double->click();
    const QString doubled = expected(GameMode::Double, 5, 6);
    EXPECT_TRUE(doubled.startsWith(QStringLiteral("First DOUBLE expected around song ")))
        << doubled.toStdString();
    // Five songs have been played and Song 5 failed, so the next song to come is the sixth.
    EXPECT_GE(median_and_low(doubled).second, 6) << "never before the next song";
    shows(doubled);

    // Cards 2 and 3 carry Song 5: only card 1 can still cover every cell, with Song 25 at the latest.
    h->ui().btn_blackout->click();
    const QString blackout = expected(GameMode::Blackout, 5, 6);
    EXPECT_TRUE(blackout.startsWith(QStringLiteral("First BLACKOUT expected around song ")));
    EXPECT_TRUE(blackout.endsWith(QStringLiteral(" with 3 cards \u00B7 only 1 can still win")))
        << blackout.toStdString();
    // Card 1 still needs Song 6 to Song 25. Five played plus those 20 makes 25 songs at the
    // earliest.
    EXPECT_GE(median_and_low(blackout).second, 25);
    // At most 29 songs can be played: the 5 played so far plus the 24 tracks Song 6 to Song 29.
    EXPECT_LE(median_and_low(blackout).first, 29);
    shows(blackout);
}

TEST(GameInsightApp, TheHostManualExplainsItAfterItsOwnText) {
    AppHarness h;
    h->show_manual();
    QTextEdit* text = nullptr;
    // Takes the QTextEdit of a visible top-level window titled "Host Manual". If several match,
    // the last one found is used.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->windowTitle() == QStringLiteral("Host Manual") && w->isVisible())
            text = w->findChild<QTextEdit*>();
    ASSERT_NE(text, nullptr);
    const QString shown = text->toPlainText();
    EXPECT_TRUE(shown.contains(h->paths().user_manual_text.trimmed())) << "the manual's own text stays";
    // The insight section must come after the manual's own text, not replace or precede it.
    EXPECT_GT(shown.indexOf(QStringLiteral("LIVE WINNERS, FIRST-WIN FORECAST AND FAIR CARDS")),
              shown.indexOf(h->paths().user_manual_text.trimmed()));
    EXPECT_TRUE(shown.contains(QStringLiteral("since which song of the history")));
}
