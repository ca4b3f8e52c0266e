// The verification popup driven as the host would: typing a card number, pressing its buttons, with
// scripted message boxes.
#include "audio/audio_mixer.h"
#include "base/palette.h"
#include "console/game_store.h"
#include "console/guest_screen.h"
#include "console/qel_bingo_app.h"
#include "game/patterns.h"
#include "guest_screen/guest_screen_window.h"
#include "tests/support/app_fixture.h"
#include "tests/support/fixtures.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDataStream>
#include <QDialog>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtMath>
#include <gtest/gtest.h>

namespace {
// Exercises the winner-verification popup of a full application harness as a host would use it.
// Cards are stored per game name, titles are counted as played, and IDs are typed and checked with
// VERIFY CARD, while the dialog recorder captures each box's kind, title, text and parent. The
// helpers build 25-title cards and generate a real WAV tone, so the tests can play a three-song
// game and watch the popup pause, resume or start playback. The verification state (active flag,
// card ID, song list), the game mode and the guest screen's grid are read back after each action.
const QString GAME = QStringLiteral("Friday Night");

// Twenty-five titles, one per cell of a 5×5 card, e.g. "Song 0" to "Song 24".
QStringList card_titles(const QString& prefix) {
    QStringList t;
    for (int i = 0; i < 25; ++i)
        t.push_back(QStringLiteral("%1 %2").arg(prefix).arg(i));
    return t;
}

// Card 12 of GAME, its top row played.
void store_card_12(AppHarness& h) {
    // Cards live under their game name, and lookup uses the selector's text, so the selector must
    // hold GAME for card 12 to be found.
    h->games().cards().get_or_insert(GAME).set(QStringLiteral("12"), card_titles(QStringLiteral("Song")));
    h->ui().game_selector->setEditText(GAME);
    count_as_played(*h, card_titles(QStringLiteral("Song")).mid(0, 5));
}

// Matches the visible text exactly; returns null when the popup is closed or no button has that
// text, and callers dereference the result without checking.
QPushButton* popup_button(AppHarness& h, const QString& text) {
    if (!h->winner_check().popup())
        return nullptr;
    for (QPushButton* b : h->winner_check().popup()->findChildren<QPushButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

// Kept in creation order, so tests can compare the whole label sequence.
QStringList popup_labels(AppHarness& h) {
    QStringList out;
    for (QLabel* l : h->winner_check().popup()->findChildren<QLabel*>())
        out.push_back(l->text());
    return out;
}

// Sent synchronously, so the key's effects have happened by the time this returns.
void press_key(QWidget* target, Qt::Key key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &release);
}

// Clicks the button rather than pressing Return, which the popup does not treat as a check.
void verify(AppHarness& h, const QString& typed) {
    h->winner_check().popup_card_entry()->setText(typed);
    popup_button(h, QStringLiteral("VERIFY CARD"))->click();
}

// A 440 Hz mono WAV that SDL2_mixer plays.
QString write_tone(const QString& path, double seconds) {
    // At 8000 frames per second, 10 seconds gives 80,000 frames, or 160,000 bytes of 16-bit PCM.
    const int rate = 8000;
    const int frames = static_cast<int>(rate * seconds);
    QByteArray pcm;
    QDataStream s(&pcm, QIODevice::WriteOnly);
    s.setByteOrder(QDataStream::LittleEndian);
    for (int i = 0; i < frames; ++i) {
        // A sine of amplitude 8000, about a quarter of the 16-bit range.
        const auto v = static_cast<qint16>(8000 * qSin(2 * M_PI * 440 * i / rate));
        s << v;
    }
    QByteArray wav;
    QDataStream w(&wav, QIODevice::WriteOnly);
    w.setByteOrder(QDataStream::LittleEndian);
    w.writeRawData("RIFF", 4);
    // The RIFF size counts everything after these 8 bytes: the 36 header bytes that follow plus
    // the samples, e.g. 160,036 for 10 seconds.
    w << quint32(36 + pcm.size());
    w.writeRawData("WAVEfmt ", 8);
    // A 16-byte fmt chunk: PCM format 1, one channel, the sample rate, byte rate rate*2 (one
    // channel of 2 bytes), block align 2, 16 bits per sample.
    w << quint32(16) << quint16(1) << quint16(1) << quint32(rate) << quint32(rate * 2) << quint16(2)
      << quint16(16);
    w.writeRawData("data", 4);
    w << quint32(pcm.size());
    wav += pcm;
    write_file(path, wav);
    return path;
}

void select_tone_game(AppHarness& h) {
    // Ten seconds, so a song is still playing while a test opens the popup and checks a card.
    const QString tone = write_tone(QDir::current().filePath(QStringLiteral("tone.wav")), 10);
    h->ui().edit_start->setText(QStringLiteral("0"));
    auto playlist = std::make_shared<Playlist>();
    for (int i = 0; i < 3; ++i)
        playlist->push_back({tone, QStringLiteral("Tone %1").arg(i)});
    h->games().library().set(QStringLiteral("Tones"), playlist);
    h->games().set_current(playlist);
    // Plays the three entries in the order 0, 1, 2, so successive NEXT SONG calls reach Tone 0,
    // then Tone 1, then Tone 2.
    h->show().begin_game({0, 1, 2});
}

// NEXT SONG, then the wait a host gives the music to start.
void start_next_song(AppHarness& h) {
    h->show().play_next_song();
    // Up to 20 seconds, because starting playback finishes asynchronously.
    ASSERT_TRUE(wait_until([&] { return !h->show().song_start_pending(); }, 20000));
}
} // namespace

// Opened in DOUBLE mode, so the pattern line must name that mode. The title, size, modality, label
// and button order, accessible names, keyboard reach and three button colours are all checked on
// the open popup.
TEST(VerificationPopup, HasEveryElementAndTakesAllInput) {
    AppHarness h;
    h->winner_check().set_game_mode(GameMode::Double);
    h->winner_check().show_bingo_popup();
    ASSERT_TRUE(h->winner_check().popup());
    EXPECT_EQ(h->winner_check().popup()->windowTitle(), QStringLiteral("WINNER VERIFICATION"));
    EXPECT_EQ(h->winner_check().popup()->size(), QSize(600, 550));
    EXPECT_EQ(h->winner_check().popup()->windowModality(), Qt::ApplicationModal);
    EXPECT_TRUE(h->winner_check().popup()->isVisible());
    EXPECT_EQ(popup_labels(h),
              (QStringList{QStringLiteral("CARD VERIFICATION"), QStringLiteral("Enter Card ID:"),
                           QStringLiteral("CURRENT PATTERN: DOUBLE BINGO"),
                           QStringLiteral("ADVANCE TO NEXT PATTERN:")}));
    ASSERT_TRUE(h->winner_check().popup_card_entry());
    EXPECT_EQ(h->winner_check().popup_card_entry()->accessibleName(), QStringLiteral("Enter Card ID:"));
    EXPECT_EQ(h->winner_check().popup_card_entry()->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
    const QStringList buttons{
        QStringLiteral("VERIFY CARD"),          QStringLiteral("CLEAR TV GRID"),
        QStringLiteral("Continue to SINGLE"),   QStringLiteral("Continue to DOUBLE"),
        QStringLiteral("Continue to BLACKOUT"), QStringLiteral("CONTINUE CURRENT ROUND")};
    QStringList seen;
    // Each button's accessible name must equal its text, and each must accept Tab focus.
    for (QPushButton* b : h->winner_check().popup()->findChildren<QPushButton*>()) {
        seen.push_back(b->text());
        EXPECT_EQ(b->accessibleName(), b->text());
        EXPECT_NE(b->focusPolicy() & Qt::TabFocus, 0) << "reachable by keyboard";
    }
    EXPECT_EQ(seen, buttons);
    EXPECT_EQ(popup_button(h, QStringLiteral("VERIFY CARD"))->property("bg").toString(), QEL_GREEN);
    EXPECT_EQ(popup_button(h, QStringLiteral("CLEAR TV GRID"))->property("bg").toString(), QEL_ORANGE);
    EXPECT_EQ(popup_button(h, QStringLiteral("CONTINUE CURRENT ROUND"))->property("bg").toString(), QEL_BLUE);
    // The pattern line is written once, at opening.
    h->winner_check().set_game_mode(GameMode::Blackout);
    EXPECT_TRUE(popup_labels(h).contains(QStringLiteral("CURRENT PATTERN: DOUBLE BINGO")));
}

TEST(VerificationPopup, FindsTheCardByItsNumber) {
    AppHarness h;
    store_card_12(h);
    h->winner_check().show_bingo_popup();
    // Surrounding spaces are trimmed and leading zeros dropped, so " 0012 " finds the card stored
    // as "12".
    verify(h, QStringLiteral(" 0012 "));
    ASSERT_EQ(h.dialogs->shown.size(), 1u);
    EXPECT_TRUE(h.dialogs->saw(QStringLiteral("info"), QStringLiteral("BINGO!"),
                               QStringLiteral("CARD #12 IS A SINGLE BINGO WINNER!\nGame: Friday Night")));
    // The result box must be parented to the popup, not to the main window.
    EXPECT_EQ(h.dialogs->shown[0].parent, h->winner_check().popup()) << "the box belongs to the popup";
    EXPECT_TRUE(h->winner_check().verification_active());
    EXPECT_EQ(h->winner_check().verification_cid(), QStringLiteral("12"));
    EXPECT_EQ(h->winner_check().verification_songs(), card_titles(QStringLiteral("Song")));

    // The same card in DOUBLE: found, shown, but no win.
    h->winner_check().set_game_mode(GameMode::Double);
    verify(h, QStringLiteral("12"));
    EXPECT_TRUE(h.dialogs->saw(QStringLiteral("warning"), QStringLiteral("No Win"),
                               QStringLiteral("Card found, but does not match current pattern.\nGame: "
                                              "Friday Night")));
    EXPECT_EQ(h.dialogs->shown.back().parent, h->winner_check().popup());
}

// Card numbers restart in each game, so the selector's game decides which card 12 is checked. Both
// the box text and the guest grid name that game.
TEST(VerificationPopup, TheGameOfTheCheckedCardIsNamedInTheBoxAndOnTheGrid) {
    AppHarness h;
    // Numbers start again at 1 in every game: card 12 of two games, the first winning, the second not.
    const QString other = QStringLiteral("Saturday Party");
    store_card_12(h);
    h->games().cards().get_or_insert(other).set(QStringLiteral("12"), card_titles(QStringLiteral("Hit")));
    h->guest_screen().open();
    GuestCanvas* canvas = h->guest_screen().canvas();
    ASSERT_NE(canvas, nullptr);
    struct Case {
        QString game;
        QString kind;
        QString text;
    };
    const std::vector<Case> cases{
        {GAME, QStringLiteral("info"),
         QStringLiteral("CARD #12 IS A SINGLE BINGO WINNER!\nGame: Friday Night")},
        {other, QStringLiteral("warning"),
         QStringLiteral("Card found, but does not match current pattern.\nGame: Saturday Party")},
    };
    h->winner_check().show_bingo_popup();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.game.toStdString());
        h->ui().game_selector->setEditText(c.game);
        verify(h, QStringLiteral("12"));
        ASSERT_FALSE(h.dialogs->shown.empty());
        EXPECT_EQ(h.dialogs->shown.back().kind, c.kind);
        EXPECT_EQ(h.dialogs->shown.back().text, c.text);
        // The grid updates asynchronously, so the test waits for it with wait_until's default
        // timeout.
        EXPECT_TRUE(wait_until([&] { return canvas->content().card_game == c.game; }))
            << canvas->content().card_game.toStdString();
        EXPECT_TRUE(canvas->content().grid_visible);
    }
    // The grid keeps naming the card's own game when the host then selects another.
    h->ui().game_selector->setEditText(GAME);
    pump_events(100);
    // After the second case the grid shows the other game's card; changing the selector afterwards
    // does not relabel it.
    EXPECT_EQ(canvas->content().card_game, other);
    h->winner_check().popup()->close();
    h->guest_screen().close();
}

TEST(VerificationPopup, TextThatIsNotANumberDoesNothing) {
    AppHarness h;
    store_card_12(h);
    h->winner_check().show_bingo_popup();
    // Only plain ASCII digits, with optional surrounding spaces, form a card number: letters,
    // empty or blank text, signs, an inner space, and digits from other scripts all give no box.
    for (const QString& typed : {QStringLiteral("12a"), QString(), QStringLiteral("   "),
                                 QStringLiteral("-12"), QStringLiteral("+12"), QStringLiteral("1 2"),
                                 QStringLiteral("\u0661\u0662"), QStringLiteral("１２")}) {
        verify(h, typed);
        EXPECT_TRUE(h.dialogs->shown.empty()) << typed.toStdString();
    }
    // A rejected entry never starts a verification.
    EXPECT_FALSE(h->winner_check().verification_active());
    EXPECT_FALSE(h->winner_check().verification_cid().has_value());
}

TEST(VerificationPopup, UnknownCardsAndGames) {
    AppHarness h;
    store_card_12(h);
    h->winner_check().show_bingo_popup();
    verify(h, QStringLiteral("12"));
    // Clears the first, successful check's box so each case below is judged by its own box alone.
    h.dialogs->shown.clear();
    struct Case {
        QString game;
        QString typed;
    };
    // An absent number, zero when no card 0 exists, an overlong number, a game name differing only
    // in case, and an empty game all give the same error.
    const Case cases[] = {
        {GAME, QStringLiteral("13")},
        {GAME, QStringLiteral("0")},
        {GAME, QStringLiteral("99999999999999999999999999999999999999")},
        {QStringLiteral("friday night"), QStringLiteral("12")}, // game names are exact
        {QString(), QStringLiteral("12")},
    };
    for (const Case& c : cases) {
        h->ui().game_selector->setEditText(c.game);
        verify(h, c.typed);
        ASSERT_FALSE(h.dialogs->shown.empty());
        EXPECT_EQ(h.dialogs->shown.back().kind, QStringLiteral("error"));
        EXPECT_EQ(h.dialogs->shown.back().title, QStringLiteral("Error"));
        EXPECT_EQ(h.dialogs->shown.back().text, QStringLiteral("Card ID not found in library."));
        EXPECT_EQ(h.dialogs->shown.back().parent, h->winner_check().popup());
    }
    // The display stays with the card found before.
    EXPECT_TRUE(h->winner_check().verification_active());
    EXPECT_EQ(h->winner_check().verification_cid(), QStringLiteral("12"));
}

TEST(VerificationPopup, LongNumbersAndZero) {
    AppHarness h;
    h->ui().game_selector->setEditText(GAME);
    const QString huge = QStringLiteral("123456789012345678901234567890");
    h->games().cards().get_or_insert(GAME).set(huge, card_titles(QStringLiteral("H")));
    h->games().cards().get_or_insert(GAME).set(QStringLiteral("0"), card_titles(QStringLiteral("Z")));
    h->winner_check().show_bingo_popup();
    // The number is handled as text, so 30 digits with leading zeros do not overflow and match the
    // stored "1234...890".
    verify(h, QStringLiteral("000") + huge);
    EXPECT_EQ(h->winner_check().verification_cid(), huge);
    EXPECT_EQ(h.dialogs->shown.back().text,
              QStringLiteral("Card found, but does not match current pattern.\nGame: Friday Night"));
    // An all-zero entry reduces to "0", not to empty, and finds card 0.
    verify(h, QStringLiteral("000"));
    EXPECT_EQ(h->winner_check().verification_cid(), QStringLiteral("0"));
    EXPECT_EQ(h->winner_check().verification_songs().front(), QStringLiteral("Z 0"));
}

// A stored card with 24 titles is reported as damaged and not displayed. The pattern test rejects
// it even though every one of its titles is counted as played.
TEST(VerificationPopup, ACardOfAnotherSizeIsReportedNotShown) {
    AppHarness h;
    h->ui().game_selector->setEditText(GAME);
    QStringList short_card = card_titles(QStringLiteral("S"));
    short_card.removeLast();
    h->games().cards().get_or_insert(GAME).set(QStringLiteral("4"), short_card);
    count_as_played(*h, short_card);
    h->winner_check().show_bingo_popup();
    verify(h, QStringLiteral("4"));
    ASSERT_EQ(h.dialogs->shown.size(), 1u);
    EXPECT_EQ(h.dialogs->shown[0].kind, QStringLiteral("error"));
    EXPECT_EQ(h.dialogs->shown[0].text,
              QStringLiteral("Card #4 is damaged in the card memory: it holds 24 titles instead of 25."));
    EXPECT_FALSE(h->winner_check().verification_active());
    EXPECT_FALSE(h->winner_check().check_pattern_win(short_card));
}

// The top row is Tone 0, Tone 1, Tone 2, FREE SPACE and "X 4". With "X 4" counted and the first
// two tones played earlier, the row is complete only if the song now playing, Tone 2, also counts.
TEST(VerificationPopup, TheSongNowPlayingCountsAsPlayed) {
    AppHarness h;
    select_tone_game(h);
    h->ui().game_selector->setEditText(GAME);
    QStringList card = card_titles(QStringLiteral("X"));
    for (int i = 0; i < 3; ++i)
        card[i] = QStringLiteral("Tone %1").arg(i);
    card[3] = QStringLiteral("FREE SPACE");
    h->games().cards().get_or_insert(GAME).set(QStringLiteral("1"), card);
    count_as_played(*h, {QStringLiteral("X 4")});
    start_next_song(h);
    start_next_song(h);
    start_next_song(h); // "Tone 2" is now playing, not yet revealed
    ASSERT_EQ(h->show().current_song(), QStringLiteral("Tone 2"));
    h->winner_check().show_bingo_popup();
    // Opening the popup pauses playback, but the paused song still counts as played.
    EXPECT_TRUE(h->show().is_paused());
    verify(h, QStringLiteral("1"));
    EXPECT_TRUE(h.dialogs->saw(QStringLiteral("info"), QStringLiteral("BINGO!"),
                               QStringLiteral("CARD #1 IS A SINGLE BINGO WINNER!\nGame: Friday Night")));
}

TEST(VerificationPopup, ContinuingSwitchesTheModeClearsTheGridAndResumes) {
    AppHarness h;
    select_tone_game(h);
    start_next_song(h);
    ASSERT_TRUE(h->show().is_playing());
    store_card_12(h);
    h->winner_check().show_bingo_popup();
    EXPECT_TRUE(h->show().is_paused()) << "the popup pauses the music";
    verify(h, QStringLiteral("12"));
    ASSERT_TRUE(h->winner_check().verification_active());
    // Continuing to another pattern switches the mode, recolours the three mode buttons, hides the
    // verified card but keeps its ID, closes the popup and resumes the paused music.
    popup_button(h, QStringLiteral("Continue to DOUBLE"))->click();
    EXPECT_EQ(h->winner_check().game_mode(), GameMode::Double);
    EXPECT_EQ(h->ui().btn_double->property("bg").toString(), QEL_PINK);
    EXPECT_EQ(h->ui().btn_single->property("bg").toString(), QStringLiteral("#475569"));
    EXPECT_EQ(h->ui().btn_blackout->property("bg").toString(), QStringLiteral("#475569"));
    EXPECT_FALSE(h->winner_check().verification_active());
    EXPECT_EQ(h->winner_check().verification_cid(), QStringLiteral("12")) << "kept, only no longer shown";
    EXPECT_FALSE(h->winner_check().popup());
    EXPECT_FALSE(h->show().is_paused()) << "the music resumes";
    EXPECT_TRUE(h->show().is_playing());
}

// The game ran out ("Done!", and the host kept the session): a BINGO and CONTINUE CURRENT ROUND start
// nothing, so neither "Done!" nor the reset question comes back.
TEST(VerificationPopup, ContinueCurrentRoundAfterTheLastSongEndedBringsNothingBack) {
    AppHarness h;
    select_tone_game(h);
    start_next_song(h);
    start_next_song(h);
    // Shortened playback with no fade, set before the last song, so its clip ends within the
    // five-second wait.
    h->ui().edit_play->setText(QStringLiteral("1"));
    h->ui().edit_fade_out->setText(QStringLiteral("0"));
    start_next_song(h); // the last song: its clip runs out, and AUTO-PLAY finds nothing after it
    // Counts info boxes; one appears when the game runs out.
    const auto done = [&] { return h.dialogs->of_kind(QStringLiteral("info")).size(); };
    ASSERT_TRUE(wait_until([&] { return done() == 1; }, 5000));
    ASSERT_EQ(h.dialogs->of_kind(QStringLiteral("yes_no")).size(), 1u); // answered No
    EXPECT_EQ(h->ui().lbl_now_playing->text(), QStringLiteral("ENDED: Tone 2"));
    // CONTINUE CURRENT ROUND is pressed without checking a card first.
    h->winner_check().show_bingo_popup();
    popup_button(h, QStringLiteral("CONTINUE CURRENT ROUND"))->click();
    // Three seconds, enough for any new "Done!" box or reset question to appear if the button
    // restarted something.
    pump_events(3000);
    EXPECT_EQ(done(), 1u);
    EXPECT_EQ(h.dialogs->of_kind(QStringLiteral("yes_no")).size(), 1u);
    EXPECT_FALSE(h->show().is_playing());
    EXPECT_FALSE(h->audio()->music_playing());
    EXPECT_EQ(h->show().current_song(), QStringLiteral("Tone 2"));
}

// With no song started yet, CONTINUE CURRENT ROUND closes the popup, keeps the default SINGLE mode
// and starts the first song.
TEST(VerificationPopup, ContinueCurrentRoundBeforeAnySongStartsTheFirst) {
    AppHarness h;
    select_tone_game(h);
    h->winner_check().show_bingo_popup();
    EXPECT_FALSE(h->show().current_song().has_value());
    popup_button(h, QStringLiteral("CONTINUE CURRENT ROUND"))->click();
    EXPECT_FALSE(h->winner_check().popup());
    EXPECT_EQ(h->winner_check().game_mode(), GameMode::Single);
    ASSERT_TRUE(wait_until([&] { return !h->show().song_start_pending(); }, 20000));
    EXPECT_EQ(h->show().current_song(), QStringLiteral("Tone 0"));
}

// CLEAR TV GRID hides the card but keeps the popup open. Closing the window by its own means
// continues nothing and leaves the card shown. Return in the entry does not check, and Escape
// closes the popup.
TEST(VerificationPopup, ClearTvGridAndTheWindowsOwnCloseButton) {
    AppHarness h;
    store_card_12(h);
    h->winner_check().show_bingo_popup();
    verify(h, QStringLiteral("12"));
    popup_button(h, QStringLiteral("CLEAR TV GRID"))->click();
    EXPECT_FALSE(h->winner_check().verification_active());
    EXPECT_TRUE(h->winner_check().popup()) << "clearing keeps the popup open";
    verify(h, QStringLiteral("12"));
    EXPECT_TRUE(h->winner_check().verification_active());
    // Closed by the window's own button: nothing continues and the card stays shown.
    h->winner_check().popup()->close();
    // Closing is asynchronous, so the test waits until the popup pointer clears.
    ASSERT_TRUE(wait_until([&] { return !h->winner_check().popup(); }));
    EXPECT_TRUE(h->winner_check().verification_active());
    EXPECT_EQ(h->winner_check().game_mode(), GameMode::Single);
    // Escape closes it the same way, and Return in the entry checks nothing by itself.
    h->winner_check().show_bingo_popup();
    const std::size_t boxes_before = h.dialogs->shown.size();
    h->winner_check().popup_card_entry()->setText(QStringLiteral("12"));
    press_key(h->winner_check().popup_card_entry(), Qt::Key_Return);
    // No new box appears, so Return did not trigger VERIFY CARD.
    EXPECT_EQ(h.dialogs->shown.size(), boxes_before);
    ASSERT_TRUE(h->winner_check().popup());
    press_key(h->winner_check().popup(), Qt::Key_Escape);
    ASSERT_TRUE(wait_until([&] { return !h->winner_check().popup(); }));
}

TEST(VerificationPopup, TheWinSoundPlaysForAWinnerOnly) {
    {
        // The probe harness creates the data folder and its paths; it is destroyed before the real
        // harness, which then finds the tone at its win-sound path when built.
        AppHarness probe; // settles the data folder, where the host's own win sound lives
        write_tone(probe.paths.win_sound_path, 1.0);
    }
    AppHarness h;
    ASSERT_TRUE(h->win_sound());
    store_card_12(h);
    h->winner_check().show_bingo_popup();
    // Set after opening, so the first check below is a No Win.
    h->winner_check().set_game_mode(GameMode::Double);
    const auto quiet = h->audio()->audible_buffers();
    verify(h, QStringLiteral("12"));
    // Waits long enough for a sound that had started to reach the mixer's buffers.
    pump_events(300);
    EXPECT_EQ(h->audio()->audible_buffers(), quiet) << "no sound for No Win";
    h->winner_check().set_game_mode(GameMode::Single);
    verify(h, QStringLiteral("12"));
    // A winner's sound plays asynchronously, so the audible count is polled until it grows.
    EXPECT_TRUE(wait_until([&] { return h->audio()->audible_buffers() > quiet; }, 3000));
}

TEST(VerificationPopup, TheMainWindowsBingoButtonOpensIt) {
    AppHarness h;
    QPushButton* bingo = nullptr;
    for (QPushButton* b : h.root->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("BINGO / PAUSE"))
            bingo = b;
    ASSERT_NE(bingo, nullptr);
    bingo->click();
    ASSERT_TRUE(h->winner_check().popup());
    // The popup is parented to the main window the button belongs to.
    EXPECT_EQ(h->winner_check().popup()->parentWidget(), h.root.get());
}

TEST(VerificationPopup, TheAppsPatternTestUsesItsModeAndPlayedTitles) {
    AppHarness h;
    const QStringList card = card_titles(QStringLiteral("P"));
    // Using index = row*5 + column, these cells are (0,4), (1,3), (2,2), (3,1), (4,0): the
    // anti-diagonal, a full line that wins SINGLE only.
    count_as_played(*h, {card[4], card[8], card[12], card[16], card[20]});
    struct Case {
        GameMode mode;
        bool wins;
    };
    for (const Case& c :
         {Case{GameMode::Single, true}, Case{GameMode::Double, false}, Case{GameMode::Blackout, false}}) {
        h->winner_check().set_game_mode(c.mode);
        EXPECT_EQ(h->winner_check().check_pattern_win(card), c.wins) << game_mode_text(c.mode).toStdString();
    }
    // After a reset (STOP, confirmed) nothing counts as played.
    h.dialogs->answer(true);
    h->show().stop_audio();
    h->winner_check().set_game_mode(GameMode::Single);
    // With the played list empty, the same diagonal no longer wins.
    EXPECT_FALSE(h->winner_check().check_pattern_win(card));
}
