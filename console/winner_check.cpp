// Game modes and winner verification: the popup that checks a claimed card by its number.
#include "console/winner_check.h"
#include "audio/audio_mixer.h"
#include "base/palette.h"
#include "console/game_store.h"
#include "console/guest_screen.h"
#include "console/insight.h"
#include "console/main_window_widgets.h"
#include "console/night.h"
#include "console/players.h"
#include "console/qel_bingo_app.h"
#include "console/show.h"
#include "console/show_settings_store.h"
#include "game/game_insight.h"
#include "game/patterns.h"

#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

WinnerCheck::WinnerCheck(QELBingoApp& app) : app_(app) {}

// Closing the popup deletes it, so only a popup still open at destruction is deleted here;
// otherwise the guarded pointer is empty.
WinnerCheck::~WinnerCheck() {
    if (verify_popup_)
        delete verify_popup_.data();
}

QDialog* WinnerCheck::popup() const {
    return verify_popup_.data();
}

QLineEdit* WinnerCheck::popup_card_entry() const {
    return popup_card_entry_.data();
}

// Stores the mode, tells the night log and the players' view, and colours the three mode buttons:
// the chosen one pink, the others slate grey. The Guest Screen is redrawn only while its window
// exists. The settings are then written so the mode is kept between runs.
void WinnerCheck::set_game_mode(GameMode mode) {
    current_game_mode_ = mode;
    app_.night().mode_changed(mode);
    app_.players().show_changed();
    set_button_colour(app_.ui().btn_single, mode == GameMode::Single ? QEL_PINK : QStringLiteral("#475569"));
    set_button_colour(app_.ui().btn_double, mode == GameMode::Double ? QEL_PINK : QStringLiteral("#475569"));
    set_button_colour(app_.ui().btn_blackout,
                      mode == GameMode::Blackout ? QEL_PINK : QStringLiteral("#475569"));
    if (app_.guest_screen().window())
        app_.guest_screen().draw_static_elements();
    app_.insight().update();
    app_.settings().save();
}

namespace {
// The same grey the mode buttons use for a mode that is not chosen.
const QString SLATE_GREY = QStringLiteral("#475569");

// The label's text also serves as its accessible name.
QLabel* popup_label(QWidget* parent, const QString& text, const QFont& font, const QString& fg) {
    auto* l = new QLabel(text, parent);
    l->setFont(font);
    l->setAlignment(Qt::AlignCenter);
    set_label_colour(l, fg, QEL_NAVY);
    l->setAccessibleName(text);
    return l;
}

// A horizontal row of widgets, centred, each with `side_px` of space left and right.
QHBoxLayout* centred_row(const std::initializer_list<QWidget*>& widgets, int side_px) {
    // Stretches at both ends centre the group, and a spacing of 2 × side_px gives each widget
    // side_px on either side. For example, side_px 10 puts 20 px between VERIFY CARD and CLEAR TV
    // GRID.
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2 * side_px);
    row->addStretch(1);
    for (QWidget* w : widgets)
        row->addWidget(w);
    row->addStretch(1);
    return row;
}
} // namespace

void WinnerCheck::show_bingo_popup() {
    // The host's own BINGO. The show is toggled with true before the popup opens, and the night
    // log learns the last song heard (none when nothing has played) along with the count of songs
    // so far.
    app_.show().toggle_play_pause(true);
    const QStringList played = songs_in_play_order(app_.show().history(), app_.show().current_song());
    app_.night().claim_heard(played.isEmpty() ? std::nullopt : std::optional<QString>(played.back()),
                             int(played.size()));
    open_popup();
    // Set after open_popup, so closing this popup resumes the music this call stopped.
    paused_by_popup_ = true;
}

void WinnerCheck::verify_claimed_card(const QString& cid) {
    // A claim from a phone is checked while the music goes on; the host pauses when they choose.
    const bool already_paused = verify_popup_ && paused_by_popup_;
    open_popup();
    paused_by_popup_ = already_paused;
    // The claimed number is typed into the new popup and checked at once, as if the host had
    // pressed VERIFY CARD.
    if (popup_card_entry_) {
        popup_card_entry_->setText(cid);
        process_popup_verify();
    }
}

void WinnerCheck::open_popup() {
    // Only one popup exists at a time: the old one is closed, which deletes it, before the new one
    // is built.
    if (verify_popup_)
        verify_popup_->close();

    auto* dialog = new QDialog(app_.root());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("WINNER VERIFICATION"));
    dialog->setAccessibleName(QStringLiteral("WINNER VERIFICATION"));
    // Application modal: other windows take no input until the popup is closed.
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->setFixedSize(600, 550);
    dialog->setObjectName(QStringLiteral("qel_popup"));
    dialog->setStyleSheet(QStringLiteral("QDialog#qel_popup { background-color: %1; }").arg(QEL_NAVY));
    verify_popup_ = dialog;

    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    column->addSpacing(20);
    column->addWidget(popup_label(dialog, QStringLiteral("CARD VERIFICATION"), arial(24, true), QEL_PINK));
    column->addSpacing(20);
    column->addWidget(
        popup_label(dialog, QStringLiteral("Enter Card ID:"), arial(14), QStringLiteral("white")));

    auto* entry = new QLineEdit(dialog);
    entry->setFont(arial(20));
    entry->setAlignment(Qt::AlignCenter);
    entry->setAccessibleName(QStringLiteral("Enter Card ID:"));
    entry->setStyleSheet(QStringLiteral("QLineEdit { color: white; background-color: #1e293b; }"));
    // Wide enough for ten '0' digits plus 12 px of frame.
    entry->setFixedWidth(entry->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 10 + 12);
    popup_card_entry_ = entry;
    column->addSpacing(10);
    column->addLayout(centred_row({entry}, 0));
    column->addSpacing(10);

    auto* verify = make_button(
        dialog, QStringLiteral("VERIFY CARD"), [this] { process_popup_verify(); }, QEL_GREEN);
    auto* clear = make_button(
        dialog, QStringLiteral("CLEAR TV GRID"), [this] { clear_guest_verification(); }, QEL_ORANGE);
    column->addSpacing(20);
    column->addLayout(centred_row({verify, clear}, 10));
    column->addSpacing(20);

    column->addSpacing(10);
    column->addWidget(
        popup_label(dialog, QStringLiteral("CURRENT PATTERN: %1").arg(game_mode_text(current_game_mode_)),
                    arial(12, true), QEL_YELLOW));
    column->addSpacing(10);
    column->addSpacing(10);
    column->addWidget(popup_label(dialog, QStringLiteral("ADVANCE TO NEXT PATTERN:"), arial(12, true),
                                  QStringLiteral("#94a3b8")));
    column->addSpacing(5);

    // Each advance button switches to its mode and then closes the popup, through
    // close_pop_and_continue.
    auto continue_to = [this, dialog](const QString& label, GameMode mode) {
        return make_button(
            dialog, label, [this, mode] { close_pop_and_continue(mode); }, SLATE_GREY);
    };
    column->addLayout(centred_row({continue_to(QStringLiteral("Continue to SINGLE"), GameMode::Single),
                                   continue_to(QStringLiteral("Continue to DOUBLE"), GameMode::Double),
                                   continue_to(QStringLiteral("Continue to BLACKOUT"), GameMode::Blackout)},
                                  5));

    // Passing no mode keeps the current pattern.
    auto* carry_on = make_button(
        dialog, QStringLiteral("CONTINUE CURRENT ROUND"), [this] { close_pop_and_continue(std::nullopt); },
        QEL_BLUE);
    auto* carry_row = new QHBoxLayout;
    carry_row->setContentsMargins(100, 0, 100, 0);
    carry_row->addWidget(carry_on);
    column->addSpacing(30);
    column->addLayout(carry_row);
    column->addSpacing(30);
    column->addStretch(1);

    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    // Focus goes to the entry so a card number can be typed straight away.
    entry->setFocus(Qt::OtherFocusReason);
}

void WinnerCheck::process_popup_verify() {
    if (!popup_card_entry_)
        return;
    const QString typed = popup_card_entry_->text().trimmed();
    // Only ASCII digits pass. An empty entry does nothing at all, while other non-digit text is
    // logged as NOT_A_NUMBER without any dialog.
    bool digits_only = !typed.isEmpty();
    for (const QChar c : typed)
        digits_only = digits_only && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    const QString game = app_.ui().game_selector ? app_.ui().game_selector->currentText() : QString();
    Verification record{game, game_mode_text(current_game_mode_), typed, {}, verify_result::NOT_A_NUMBER, 0, 0, {}};
    if (!digits_only) {
        if (!typed.isEmpty())
            app_.night().card_verified(record);
        return;
    }
    // Leading zeros are dropped, but the last character is kept: "0042" becomes "42" and "000"
    // becomes "0".
    qsizetype first = 0;
    while (first < typed.size() - 1 && typed[first] == QLatin1Char('0'))
        ++first;
    const QString cid = typed.mid(first);
    record.card = cid;

    // The card is looked up in the game now chosen in the selector. A game with no cards and an
    // unknown number both end as NOT_FOUND with an error dialog.
    const GameCards* cards = app_.games().cards().get(game);
    const QStringList* titles = cards ? cards->get(cid) : nullptr;
    QWidget* parent = verify_popup_ ? static_cast<QWidget*>(verify_popup_.data()) : app_.root();
    if (!titles) {
        record.result = verify_result::NOT_FOUND;
        app_.night().card_verified(record);
        app_.dialogs().error(parent, QStringLiteral("Error"), QStringLiteral("Card ID not found in library."));
        return;
    }
    // A card memory edited by hand may hold a card of another size; it is reported, never shown or
    // tested, so nothing reads past its end.
    if (titles->size() != CARD_CELLS) {
        record.result = verify_result::DAMAGED;
        app_.night().card_verified(record);
        app_.dialogs().error(
            parent, QStringLiteral("Error"),
            QStringLiteral("Card #%1 is damaged in the card memory: it holds %2 titles instead of %3.")
                .arg(cid)
                .arg(titles->size())
                .arg(CARD_CELLS));
        return;
    }
    // The checked card becomes the verification kept until clear_guest_verification; this happens
    // for a win and a loss alike.
    verification_active_ = true;
    verification_cid_ = cid;
    verification_songs_ = *titles;
    verification_game_ = game;
    // Card numbers start again at 1 in every game, so a card of another game can carry a number of
    // this one: the host compares the game named here with the one printed on the card.
    const QString of_game = QStringLiteral("\nGame: %1").arg(game);
    if (check_pattern_win(verification_songs_)) {
        // The win sound plays only when app_.win_sound() answers true.
        if (app_.win_sound())
            app_.audio()->play_win_sound();
        QString text =
            QStringLiteral("CARD #%1 IS A %2 WINNER!").arg(cid, game_mode_text(current_game_mode_));
        // When the card first won, so a late claim can be judged; left out when the history cannot
        // account for the win.
        const QStringList played = songs_in_play_order(app_.show().history(), app_.show().current_song());
        if (const auto since = complete_since(verification_songs_, played, current_game_mode_)) {
            text += QLatin1Char('\n') + complete_since_text(*since);
            record.since_song = since->song;
            record.since_of = since->of;
            record.since_title = since->title;
        }
        text += of_game;
        record.result = verify_result::WIN;
        // A tie with a card confirmed before is settled now, by the host's tie rule.
        if (const QString tie = app_.night().card_verified(record); !tie.isEmpty())
            text += QStringLiteral("\n\n") + tie;
        app_.dialogs().info(parent, QStringLiteral("BINGO!"), text);
    } else {
        record.result = verify_result::NO_WIN;
        app_.night().card_verified(record);
        app_.dialogs().warning(parent, QStringLiteral("No Win"),
                               QStringLiteral("Card found, but does not match current pattern.") + of_game);
    }
}

bool WinnerCheck::check_pattern_win(const QStringList& card_songs) const {
    // When mark_card returns none, the card counts as no win; otherwise its marks are judged
    // against the current pattern.
    const std::optional<CardMarks> marks = mark_card(card_songs, app_.show().played_titles());
    return marks && is_winner(*marks, current_game_mode_);
}

// The mode changes first, so the Guest Screen redraw in clear_guest_verification already shows the
// new pattern. The pointer is cleared after close so a later open_popup has nothing to close.
void WinnerCheck::close_pop_and_continue(std::optional<GameMode> next_mode) {
    if (next_mode)
        set_game_mode(*next_mode);
    clear_guest_verification();
    if (verify_popup_) {
        verify_popup_->close();
        verify_popup_.clear();
    }
    // Only the music this popup paused is resumed: one opened for a phone's claim left it playing.
    if (std::exchange(paused_by_popup_, false))
        app_.show().continue_after_bingo();
}

// Ends the verification, closes the draw in the night log and redraws the Guest Screen's static
// elements while its window exists.
void WinnerCheck::clear_guest_verification() {
    verification_active_ = false;
    app_.night().end_draw();
    if (app_.guest_screen().window())
        app_.guest_screen().draw_static_elements();
}

// Puts a card into the verification state directly, with none of the checks, logging or dialogs of
// process_popup_verify.
void WinnerCheck::show_card_for_test(const QString& cid, const QStringList& titles, const QString& game) {
    verification_active_ = true;
    verification_cid_ = cid;
    verification_songs_ = titles;
    verification_game_ = game;
}
