#pragma once
// The game mode and the check of a claimed card: the BINGO popup, its verdict, and the card shown on
// the Guest Screen's grid. Part of the application (QELBingoApp::winner_check()); UI thread only.
#include "game/game_mode.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <optional>

class QDialog;
class QELBingoApp;
class QLineEdit;

class WinnerCheck {
  public:
    explicit WinnerCheck(QELBingoApp& app);
    ~WinnerCheck();
    WinnerCheck(const WinnerCheck&) = delete;
    WinnerCheck& operator=(const WinnerCheck&) = delete;

    // The mode's button turns pink, the Guest Screen and the live insight follow, and it is stored.
    void set_game_mode(GameMode mode);
    GameMode game_mode() const { return current_game_mode_; }

    // BINGO / PAUSE: pauses the music and opens the popup (again, if it was open).
    void show_bingo_popup();
    // A phone's claim chosen in the claims list: the popup opens with the card checked at once, and
    // the music goes on.
    void verify_claimed_card(const QString& cid);
    // VERIFY CARD: the number typed in the popup, checked against the card memory of the selected game.
    void process_popup_verify();
    // Whether a card of these 25 titles wins in the current mode with the songs played so far.
    bool check_pattern_win(const QStringList& card_songs) const;
    // Closes the popup, clears the grid and resumes, in `next_mode` when given.
    void close_pop_and_continue(std::optional<GameMode> next_mode);
    // CLEAR TV GRID: the card found last is no longer shown on the Guest Screen.
    void clear_guest_verification();

    // The card on the Guest Screen's grid while `verification_active`; the last one found stays.
    bool verification_active() const { return verification_active_; }
    const std::optional<QString>& verification_cid() const { return verification_cid_; }
    const QStringList& verification_songs() const { return verification_songs_; }
    // The game whose card memory held that card: the game selected when it was found.
    const QString& verification_game() const { return verification_game_; }
    QDialog* popup() const;
    QLineEdit* popup_card_entry() const;

    // Tests only: a card on the Guest Screen's grid without the popup, as VERIFY CARD puts it there.
    void show_card_for_test(const QString& cid, const QStringList& titles, const QString& game = {});

  private:
    void open_popup();

    QELBingoApp& app_;
    bool paused_by_popup_ = false; // the open popup paused the music and resumes it when closed
    GameMode current_game_mode_ = GameMode::Single;
    bool verification_active_ = false;
    std::optional<QString> verification_cid_; // the card number as decimal text without leading zeros
    QStringList verification_songs_;
    QString verification_game_;
    QPointer<QDialog> verify_popup_;
    QPointer<QLineEdit> popup_card_entry_;
};
