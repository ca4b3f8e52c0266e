// Players' phones in the running console, with a real phone connection on 127.0.0.1: the switch and
// its file, codes printed on cards, marks only after the reveal, and claims listed for the host
// without a pause, opening WINNER VERIFICATION when chosen.
#include "console/game_store.h"
#include "console/guest_screen.h"
#include "console/players.h"
#include "console/printing.h"
#include "console/show.h"
#include "console/winner_check.h"
#include "guest_screen/guest_screen_window.h"
#include "players/player_server.h"
#include "tests/console/play_test_support.h"
#include "tests/players/server_client.h"
#include "tests/support/app_fixture.h"
#include "tests/support/event_loop.h"
#include "tests/support/pdf_text.h"
#include "tests/support/window_input.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {
// The game every card, code and claim in these tests belongs to.
const QString GAME = QStringLiteral("Friday Night");

// Cards 12 and 31 share the top row "Song 0".."Song 4"; card 40 holds none of them.
QStringList card_of(const QString& card) {
    // Cards other than "40" get the shared top row in cells 0-4. Every other cell gets a title of
    // that card only, such as "Card 12 cell 7", which the marking test checks at index 7.
    QStringList t;
    for (int i = 0; i < 25; ++i)
        t << (i < 5 && card != QStringLiteral("40") ? QStringLiteral("Song %1").arg(i)
                                                    : QStringLiteral("Card %1 cell %2").arg(card).arg(i));
    return t;
}

void phones_on(AppHarness& h) {
    // The server listens before the box is clicked, and a fixed address keeps the join texts
    // predictable in the assertions.
    h->players().listen_for_test();
    h->players().set_addresses_for_test({QStringLiteral("192.168.1.23")});
    h->players().phones_box()->click();
    ASSERT_TRUE(h->players().server());
}

// Three printed cards of GAME with codes, as printing with phones on leaves them; the game selected.
GameCodes three_cards(AppHarness& h) {
    // The cards are stored directly under GAME before codes are made for them, so each code refers
    // to a stored card.
    for (const char* card : {"12", "31", "40"})
        h->games().cards().get_or_insert(GAME).set(QString::fromLatin1(card),
                                                   card_of(QString::fromLatin1(card)));
    h->ui().game_selector->setEditText(GAME);
    const auto codes = h->players().codes_for_printing(
        GAME, {QStringLiteral("12"), QStringLiteral("31"), QStringLiteral("40")});
    EXPECT_TRUE(codes);
    // The store was changed behind the players' side, so cards_changed and show_changed are called
    // by hand before any phone connects.
    h->players().cards_changed();
    h->players().show_changed();
    // On failure the EXPECT above has already recorded it; an empty GameCodes lets the test go on.
    return codes.value_or(GameCodes{});
}

// "Opener" then the top row; `revealed`: the last one has been revealed on the Guest Screen.
void six_songs(AppHarness& h, bool revealed) {
    // History is newest first. "#1: Opener" ends up last, and Song 0-3 become #2-#5. Song 4 is
    // always played and current, but it enters history as "#6: Song 4" only when revealed, which
    // is what marks a phone's fifth cell.
    QStringList history{QStringLiteral("#1: Opener")};
    QSet<QString> played{QStringLiteral("Opener")};
    for (int i = 0; i < 5; ++i) {
        played.insert(QStringLiteral("Song %1").arg(i));
        if (i < 4 || revealed)
            history.prepend(QStringLiteral("#%1: Song %2").arg(i + 2).arg(i));
    }
    h->show().set_played_for_test(history, played);
    h->show().set_current_song_for_test(QStringLiteral("Song 4"), revealed);
    h->players().show_changed();
}

// The loop tries up to 20 times: pump 10 ms, then wait up to 200 ms for a message. Parsing does
// not throw, and a timeout gives an empty object, so the callers' value() lookups fall back to
// their defaults.
nlohmann::json next_state(PhoneClient& phone) {
    for (int i = 0; i < 20; ++i) {
        pump_events(10); // the console's posts reach the server through the UI thread
        if (const auto text = phone.receive(200ms))
            return nlohmann::json::parse(*text, nullptr, false);
    }
    return nlohmann::json::object();
}

std::string marks_of(const nlohmann::json& state) {
    // Each entry of "marked" becomes one character, '1' for marked. The result is an empty string
    // when there is no object or no "marked".
    std::string marks;
    if (state.is_object() && state.contains("marked"))
        for (const auto& m : state["marked"])
            marks += m.get<bool>() ? '1' : '0';
    return marks;
}

QString file_text(const QString& path) {
    QFile file(path);
    // A file that cannot be opened reads as an empty string, so comparing it with expected JSON
    // simply fails.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}
} // namespace

TEST(PlayersApp, PhonesAreOffUntilTheHostTurnsThemOnAndTheChoiceIsKept) {
    AppHarness h;
    QCheckBox* box = h->players().phones_box();
    ASSERT_TRUE(box);
    EXPECT_FALSE(box->isChecked());
    EXPECT_FALSE(h->players().server());
    EXPECT_FALSE(box->toolTip().isEmpty());
    EXPECT_EQ(str(box->accessibleName()), "PLAYERS' PHONES");
    const QString file = QDir(h->data_folder()).filePath(QStringLiteral("qel_phones.json"));
    EXPECT_FALSE(QFile::exists(file));
    phones_on(h);
    // Turning phones on writes the choice as a small JSON file in the data folder; turning them
    // off rewrites it with "off".
    EXPECT_EQ(str(file_text(file)), R"({"phones": "on"})");
    EXPECT_EQ(
        str(h->players().join_label()->text()),
        str(QStringLiteral("Phones join at http://192.168.1.23:%1 · 0 connected").arg(h->players().port())));
    EXPECT_TRUE(h->players().test_code_label()->isVisibleTo(h.root.get()));
    box->click();
    EXPECT_FALSE(h->players().server());
    EXPECT_EQ(str(file_text(file)), R"({"phones": "off"})");
}

TEST(PlayersApp, WithNoLocalNetworkTheHostIsToldHowToStartAHotspot) {
    AppHarness h;
    h->players().listen_for_test();
    // With no addresses, the join label carries instructions for starting a hotspot on each
    // desktop platform instead of a link.
    h->players().set_addresses_for_test({});
    h->players().phones_box()->click();
    const QString help = h->players().join_label()->text();
    for (const char* part : {"hotspot", "Linux:", "Windows:", "macOS:"})
        EXPECT_TRUE(help.contains(QString::fromLatin1(part))) << part;
}

TEST(PlayersApp, APhoneMarksASquareOnlyOnceItsSongIsRevealed) {
    AppHarness h;
    phones_on(h);
    const GameCodes codes = three_cards(h);
    PhoneClient phone(h->players().port());
    ASSERT_TRUE(phone.open());
    phone.hello(codes.value(QStringLiteral("12")).toStdString());
    nlohmann::json state = next_state(phone);
    ASSERT_EQ(state.value("t", ""), "card");
    EXPECT_EQ(state["titles"][7], "Card 12 cell 7");
    EXPECT_EQ(state["pattern"], "SINGLE BINGO");
    six_songs(h, false);
    // Card 12's top row is Song 0-4. Unrevealed, only Song 0-3 are in history, so the first four
    // cells are marked. After the reveal the fifth is marked too.
    EXPECT_EQ(marks_of(next_state(phone)), "1111000000000000000000000") << "Song 4 plays, not yet revealed";
    six_songs(h, true);
    EXPECT_EQ(marks_of(next_state(phone)), "1111100000000000000000000");
    // The pattern sent to phones follows the game mode set on the winner check.
    h->winner_check().set_game_mode(GameMode::Double);
    EXPECT_EQ(next_state(phone)["pattern"], "DOUBLE BINGO");
}

TEST(PlayersApp, ClaimsAreListedByTheVerifyCardRuleWithTiesAndNeverPauseTheMusic) {
    AppHarness h;
    phones_on(h);
    const GameCodes codes = three_cards(h);
    six_songs(h, true);
    std::map<QString, std::unique_ptr<PhoneClient>> phones;
    // Phones claim in the order 12, 40, 31. Each claim must be counted before the next phone
    // connects, and the list keeps that arrival order.
    for (const QString& card : {QStringLiteral("12"), QStringLiteral("40"), QStringLiteral("31")}) {
        phones[card] = std::make_unique<PhoneClient>(h->players().port());
        phones[card]->hello(codes.value(card).toStdString());
        ASSERT_EQ(next_state(*phones[card]).value("t", ""), "card");
        phones[card]->send(R"({"t": "claim"})");
        ASSERT_TRUE(
            wait_until([&] { return h->players().claims().size() == std::size_t(phones.size()); }, 3000));
    }
    QStringList rows;
    for (int i = 0; i < h->players().claims_list()->count(); ++i)
        rows << h->players().claims_list()->item(i)->text();
    // Cards 12 and 31 both complete their top row with song 6, hence WIN and TIE. Card 40 holds
    // none of the top row, so it gets NO WIN.
    EXPECT_EQ(str(rows), "Card #12 · WIN (SINGLE BINGO) · complete since song 6 · TIE | "
                         "Card #40 · NO WIN (SINGLE BINGO) | "
                         "Card #31 · WIN (SINGLE BINGO) · complete since song 6 · TIE");
    // Each phone is answered; the incomplete card is told "not yet".
    const auto answer_of = [&](const QString& card) {
        // Up to five acknowledgements ("BINGO! sent to the host…") are skipped, and the first
        // other answer is returned. A state with no answer at all returns "" at once.
        for (int i = 0; i < 5; ++i) {
            const nlohmann::json state = next_state(*phones[card]);
            if (state.value("answer", "") != "BINGO! sent to the host…")
                return state.value("answer", std::string());
        }
        return std::string();
    };
    EXPECT_EQ(answer_of(QStringLiteral("40")), "not yet");
    EXPECT_EQ(answer_of(QStringLiteral("12")), "Your card is complete: the host is checking it.");
    // Nothing opened, nothing paused, nothing on the Guest Screen's grid.
    EXPECT_FALSE(h->winner_check().popup());
    EXPECT_FALSE(h->show().is_paused());
    EXPECT_FALSE(h->winner_check().verification_active());
}

TEST(PlayersApp, ChoosingAClaimOpensWinnerVerificationForThatCard) {
    AppHarness h;
    phones_on(h);
    three_cards(h);
    six_songs(h, true);
    // The claim is injected directly, with no phone involved, to test only the host's side of
    // choosing it.
    h->players().receive_claim_for_test(PhoneClaim{1, GAME.toStdString(), "31"});
    QListWidget* list = h->players().claims_list();
    ASSERT_EQ(list->count(), 1);
    show_for_input(h.root.get());
    list->setFocus();
    list->setCurrentRow(0);
    // Return on the selected row chooses the claim. That opens WINNER VERIFICATION filled with
    // card 31 and an info message naming the completing song, without pausing.
    key_click(h.root.get(), Qt::Key_Return);
    ASSERT_TRUE(h->winner_check().popup());
    EXPECT_EQ(str(h->winner_check().popup_card_entry()->text()), "31");
    EXPECT_TRUE(
        h.dialogs->saw(QStringLiteral("info"), QStringLiteral("BINGO!"),
                       QStringLiteral("CARD #31 IS A SINGLE BINGO WINNER!\nComplete since song 6 of 6: "
                                      "\"Song 4\"\nGame: Friday Night")));
    EXPECT_FALSE(h->show().is_paused());
}

TEST(PlayersApp, CardsPrintedWhilePhonesAreOnCarryTheirCodesAndOthersDoNot) {
    AppHarness h;
    select_game_of_tracks(h, QStringLiteral("Rock"), 40);
    // One sheet (two cards) is printed with phones still off, so no codes file is written.
    h.dialogs->answer(1);
    h->printing().generate_cards();
    const QString codes_file = QDir(h->data_folder()).filePath(QStringLiteral("qel_card_codes.json"));
    EXPECT_FALSE(QFile::exists(codes_file));
    phones_on(h);
    h.dialogs->answer(1);
    h->printing().generate_cards();
    // The second printing continues at cards 3 and 4, and only those two receive codes.
    const GameCodes codes = h->players().codes().value(QStringLiteral("Rock"));
    ASSERT_EQ(codes.size(), 2);
    EXPECT_TRUE(file_text(codes_file).contains(codes.value(QStringLiteral("3"))));
    const PdfText text =
        read_pdf_text(QDir(printed_cards_folder()).filePath(QStringLiteral("Rock_Cards_3_to_4.pdf")));
    QStringList printed;
    for (const PdfWord& w : text.words)
        if (w.text.size() == 11 && w.text[5] == QLatin1Char('-'))
            printed << QString(w.text).remove(QLatin1Char('-'));
    printed.sort();
    QStringList expected{codes.value(QStringLiteral("3")), codes.value(QStringLiteral("4"))};
    expected.sort();
    EXPECT_EQ(str(printed), str(expected));
    // The first sheet, printed with phones off, has none.
    const PdfText off =
        read_pdf_text(QDir(printed_cards_folder()).filePath(QStringLiteral("Rock_Cards_1_to_2.pdf")));
    for (const PdfWord& w : off.words)
        EXPECT_FALSE(w.text.size() == 11 && w.text[5] == QLatin1Char('-')) << str(w.text);
}

TEST(PlayersApp, TheGuestScreenShowsTheJoinLineOnlyWhilePhonesAreOn) {
    AppHarness h;
    h->guest_screen().open();
    ASSERT_TRUE(h->guest_screen().canvas());
    // The guest screen's join line stays empty until phones are on and is emptied again when they
    // are turned off.
    EXPECT_TRUE(h->guest_screen().canvas()->static_layer().join_line.isEmpty());
    phones_on(h);
    EXPECT_EQ(str(h->guest_screen().canvas()->static_layer().join_line),
              str(QStringLiteral("Join: http://192.168.1.23:%1 · scan the code on your card")
                      .arg(h->players().port())));
    h->players().phones_box()->click();
    EXPECT_TRUE(h->guest_screen().canvas()->static_layer().join_line.isEmpty());
}

// The PLAYERS' PHONES panel with claims listed, for the README beside the phone's picture.
TEST(Screenshots, PlayersPanelWithClaims) {
    AppHarness h;
    // The window is taken out of any maximized state and given a fixed size, so the picture is the
    // same on every run.
    h.root->setWindowState(Qt::WindowNoState);
    h.root->resize(1280, 950);
    h.root->show();
    phones_on(h);
    three_cards(h);
    six_songs(h, true);
    for (const char* card : {"12", "40", "31"})
        h->players().receive_claim_for_test(PhoneClaim{1, GAME.toStdString(), card});
    // The panel grabbed is the parent widget of the PLAYERS' PHONES box.
    QWidget* panel = h->players().phones_box()->parentWidget();
    // Pumping lets the panel lay out and paint before it is grabbed.
    pump_events(200);
    const QString dir = QStringLiteral(BINGO_BINARY_DIR) + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    ASSERT_TRUE(panel->grab().toImage().save(dir + QStringLiteral("/players_panel.png")));
}

// The whole way with real music: the clip clock's reveal marks the phone, and a claim from the phone is
// listed while the music plays on. Nothing the phone sends is written into the data folder.
TEST(PlayersApp, WithRealMusicTheRevealMarksThePhoneAndAClaimLeavesTheMusicPlaying) {
    AppHarness h;
    select_game(*h, {QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three")});
    h->ui().game_selector->setEditText(QStringLiteral("Test Game"));
    h->games().on_game_selected();
    h->ui().chk_auto_play->setChecked(false);
    // Real tracks and real playback here, with auto-play off as in the state table.
    set_entries(*h, QStringLiteral("0"), QStringLiteral("60"), QStringLiteral("1"), QStringLiteral("0"),
                QStringLiteral("0"));
    // Card 5 holds the three game titles in cells 0-2 and 22 titles of its own, so exactly one
    // cell can match the song that plays.
    QStringList titles{QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three")};
    for (int i = 3; i < 25; ++i)
        titles << QStringLiteral("Other %1").arg(i);
    h->games().cards().get_or_insert(QStringLiteral("Test Game")).set(QStringLiteral("5"), titles);
    phones_on(h);
    const auto codes = h->players().codes_for_printing(QStringLiteral("Test Game"), {QStringLiteral("5")});
    ASSERT_TRUE(codes);
    h->players().cards_changed();
    h->guest_screen().open(); // songs are revealed only on the Guest Screen
    // This snapshot of the data folder's files is compared at the end to show that nothing from
    // the phone was written.
    const QStringList files_before = QDir(h->data_folder()).entryList(QDir::Files);

    PhoneClient phone(h->players().port());
    phone.hello(codes->value(QStringLiteral("5")).toStdString());
    // Before any song plays, the phone's card has no marks.
    ASSERT_EQ(marks_of(next_state(phone)), "0000000000000000000000000");
    press(*h, h->ui().btn_play_pause);
    ASSERT_TRUE(h->show().is_playing());
    ASSERT_TRUE(wait_until([&] { return h->show().song_revealed(); }, 5000));
    std::string marks;
    // Up to ten states are read until one shows a mark, because the reveal comes from the clip
    // clock.
    for (int i = 0; i < 10 && marks.find('1') == std::string::npos; ++i)
        marks = marks_of(next_state(phone));
    const int cell = int(titles.indexOf(*h->show().current_song()));
    ASSERT_GE(cell, 0);
    std::string expected(25, '0');
    // Only the current song's cell is marked. If "Two" plays, for example, the expected marks are
    // '0','1' and 23 more '0'.
    expected[std::size_t(cell)] = '1';
    EXPECT_EQ(marks, expected);

    phone.send(R"({"t": "claim"})");
    ASSERT_TRUE(wait_until([&] { return h->players().claims().size() == 1; }, 3000));
    // The claim is listed while the music keeps playing, unpaused and with no popup.
    EXPECT_TRUE(h->show().is_playing());
    EXPECT_FALSE(h->show().is_paused());
    EXPECT_FALSE(h->winner_check().popup());
    pump_events(100);
    EXPECT_EQ(str(QDir(h->data_folder()).entryList(QDir::Files)), str(files_before));
}

TEST(PlayersApp, ARenamedGamesCardsStillOpenOnPhones) {
    AppHarness h;
    phones_on(h);
    // GAME gets a library entry as well as its cards, so that renaming has a game to act on.
    h->games().library().set(GAME, std::make_shared<Playlist>());
    const GameCodes codes = three_cards(h);
    // The scripted answer supplies the new name to the rename dialog.
    h.dialogs->answer(QStringLiteral("Saturday Night"));
    h->games().rename_game();
    ASSERT_TRUE(h->games().cards().contains(QStringLiteral("Saturday Night")));
    PhoneClient phone(h->players().port());
    // A code made before the rename opens card 31 under the new name, and the codes file records
    // that name.
    phone.hello(codes.value(QStringLiteral("31")).toStdString());
    const nlohmann::json state = next_state(phone);
    EXPECT_EQ(state.value("game", ""), "Saturday Night");
    EXPECT_EQ(state.value("card", ""), "31");
    EXPECT_TRUE(file_text(QDir(h->data_folder()).filePath(QStringLiteral("qel_card_codes.json")))
                    .contains(QStringLiteral("Saturday Night")));
}

TEST(PlayersApp, WithoutALocalNetworkCardsPrintWithoutCodesAndTheHostIsTold) {
    AppHarness h;
    select_game_of_tracks(h, QStringLiteral("Rock"), 40);
    h->players().listen_for_test();
    h->players().set_addresses_for_test({});
    h->players().phones_box()->click();
    // Printing goes ahead with no local address: the cards are printed without codes and a warning
    // explains why.
    h.dialogs->answer(1);
    h->printing().generate_cards();
    EXPECT_TRUE(h->players().codes().isEmpty());
    EXPECT_TRUE(
        h.dialogs->saw(QStringLiteral("warning"), QStringLiteral("Players' Phones"),
                       QStringLiteral("This laptop has no local network address, so these cards are printed "
                                      "without codes for phones. Start the laptop's hotspot (see PLAYERS' "
                                      "PHONES) before printing cards for phones.")));
    EXPECT_TRUE(
        QFile::exists(QDir(printed_cards_folder()).filePath(QStringLiteral("Rock_Cards_1_to_2.pdf"))));
}
