// The night's controls in the TOOLS panel, the draw's steps on the Guest Screen and the manual's
// paragraph on the night's record.
#include "base/palette.h"
#include "console/guest_screen.h"
#include "console/main_window_widgets.h"
#include "console/night.h"
#include "console/qel_bingo_app.h"
#include "night/night_report.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {
const QString SLATE = QStringLiteral("#1e293b");
// The winners button shows one of these two texts, chosen by winners_shown_, and its accessible
// name follows whichever text is shown.
const QString SHOW_WINNERS = QStringLiteral("SHOW TONIGHT'S WINNERS");
const QString HIDE_WINNERS = QStringLiteral("HIDE TONIGHT'S WINNERS");

// The draw lights each card in turn, slower as it goes, and stops on the card drawn.
int draw_step_ms(int step) {
    // Each step waits 12 ms longer than the one before: step 0 waits 90 ms, step 1 waits 102 ms,
    // and step 10 waits 210 ms.
    return 90 + 12 * step;
}
} // namespace

QPushButton* Night::report_button() const {
    return report_button_.data();
}

QPushButton* Night::winners_button() const {
    return winners_button_.data();
}

QComboBox* Night::tie_rule_box() const {
    return tie_rule_box_.data();
}

// Builds a column of two rows. The first holds the report and winners buttons. The second centres
// the tie rule label and box between two stretches. The buttons and the box are kept in members,
// so later calls can relabel them and the accessors can hand them out.
QWidget* Night::make_panel(QWidget* parent) {
    auto* panel = frame_on(parent, SLATE);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* row = new QWidget(panel);
    auto* buttons = button_row(row, 6);
    report_button_ = make_button(
        row, QStringLiteral("NIGHT REPORT"), [this] { make_report(); }, QStringLiteral("#0369a1"));
    report_button_->setToolTip(QStringLiteral(
        "Writes tonight's report as a PDF and a CSV into the QEL_Bingo_Reports folder beside your card "
        "folder "
        "and opens it: per game the songs in the order played with their times, every verification and its "
        "result, the winners of each pattern with \"complete since song k\", and ties and how they were "
        "settled. Make it whenever you like; the show goes on while it is written."));
    winners_button_ = make_button(
        row, SHOW_WINNERS, [this] { toggle_tonights_winners(); }, QStringLiteral("#7c3aed"));
    winners_button_->setToolTip(QStringLiteral("Shows \"Tonight's winners\" on the Guest Screen (every "
                                               "game's winning cards by pattern, as the night "
                                               "log has them), or takes it off again."));
    buttons->addWidget(report_button_);
    buttons->addWidget(winners_button_);
    column->addWidget(row);

    auto* rule_row = new QWidget(panel);
    auto* rule_layout = new QHBoxLayout(rule_row);
    rule_layout->setContentsMargins(0, 0, 0, 0);
    rule_layout->addStretch(1);
    rule_layout->addWidget(
        label_on(rule_row, QStringLiteral("TIE RULE:"), arial(10, true), QStringLiteral("white"), SLATE));
    auto* box = new QComboBox(rule_row);
    // Both entries come from tie_rule_text, so tie_rule_from_text can turn the chosen text back
    // into a rule. "Every tied card wins" is listed first.
    box->addItems({tie_rule_text(TieRule::EveryTiedCardWins), tie_rule_text(TieRule::DrawOne)});
    // Selecting the current rule here comes before the connect below, so this first selection does
    // not call set_tie_rule.
    box->setCurrentText(tie_rule_text(tie_rule_));
    box->setAccessibleName(QStringLiteral("TIE RULE"));
    box->setToolTip(QStringLiteral(
        "When you confirm two or more winning cards that completed the pattern on the same song, the program "
        "finds the tie itself. \"every tied card wins\": they all win. \"draw one\": the Guest Screen runs a "
        "short draw among their numbers (the computer's own random generator) and one wins. The night log "
        "records the tied cards and the result."));
    // The box is the connection's context object, so the handler goes with the box. A text that
    // tie_rule_from_text does not recognise leaves the current rule unchanged.
    QObject::connect(box, &QComboBox::currentTextChanged, box, [this](const QString& text) {
        if (const auto rule = tie_rule_from_text(text))
            set_tie_rule(*rule);
    });
    tie_rule_box_ = box;
    rule_layout->addWidget(box);
    rule_layout->addStretch(1);
    column->addWidget(rule_row);
    return panel;
}

// Each call flips the flag. On showing, the lines are built at that moment from a night report
// over the events so far. On hiding, they are emptied.
void Night::toggle_tonights_winners() {
    winners_shown_ = !winners_shown_;
    winners_lines_ =
        winners_shown_ ? ::tonights_winners_lines(build_night_report(events_, QString())) : QStringList();
    // The button exists only once make_panel has run. Before that, only the flag, the lines and
    // the Guest Screen change.
    if (winners_button_) {
        winners_button_->setText(winners_shown_ ? HIDE_WINNERS : SHOW_WINNERS);
        winners_button_->setAccessibleName(winners_button_->text());
    }
    refresh_guest_screen();
}

// Redraws only when the Guest Screen has a window. With none, the call does nothing.
void Night::refresh_guest_screen() {
    if (app_.guest_screen().window())
        app_.guest_screen().update_frame();
}

// `drawn` indexes `candidates`: it picks the card drawn and is passed to draw_sequence for the
// order in which cards light up. A timer from an earlier draw is handed to deleteLater before the
// new one takes its place.
void Night::start_draw(const QStringList& candidates, int drawn) {
    if (draw_timer_)
        draw_timer_->deleteLater();
    DrawOnScreen draw;
    draw.candidates = candidates;
    draw.sequence = draw_sequence(candidates, drawn);
    draw.drawn = candidates[drawn];
    draw_ = std::move(draw);
    // The timer is single-shot and is restarted by each step with that step's longer wait, so it
    // never fires at a fixed rate.
    auto* timer = new QTimer(app_.root());
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, timer, [this] { step_draw(); });
    draw_timer_ = timer;
    timer->start(draw_step_ms(0));
    refresh_guest_screen();
}

void Night::step_draw() {
    // Guards against a timeout arriving after end_draw or after the last step.
    if (!draw_ || draw_->done())
        return;
    ++draw_->step;
    // No restart after the last step, so the screen stays on the drawn card.
    if (!draw_->done() && draw_timer_)
        draw_timer_->start(draw_step_ms(draw_->step));
    refresh_guest_screen();
}

// Steps through the whole draw at once, without the timer's waits. A later timeout then stops at
// step_draw's guard.
void Night::finish_draw_for_test() {
    while (draw_ && !draw_->done())
        step_draw();
}

void Night::end_draw() {
    // The timer is stopped before deleteLater, so no pending timeout calls step_draw. Resetting
    // draw_ then leaves no draw to show.
    if (draw_timer_) {
        draw_timer_->stop();
        draw_timer_->deleteLater();
    }
    draw_.reset();
}

// Returned as one of the sections appended to the host manual text.
QString night_manual_section() {
    return QStringLiteral(
        "\n\nTHE NIGHT ON RECORD\n"
        "Everything of the night is written, as it happens, to the night log in your QEL_Music_Bingo data "
        "folder (one file a night, \"qel_night_<date>.jsonl\", one event a line: games chosen, songs started "
        "and "
        "revealed with their times and places, songs that could not play, pauses, STOP, pattern changes, "
        "every BINGO / PAUSE as a claim, every VERIFY CARD with what was typed and its result, and every "
        "tie). Each event is on the disk before "
        "the "
        "next one, so a crash or a power cut loses at most the last one. If the program was stopped while "
        "writing, the next start keeps the damaged end aside in a file beside the log and tells you.\n"
        "NIGHT REPORT writes a PDF and a CSV of the night into the QEL_Bingo_Reports folder beside your card "
        "folder and opens the PDF: per game the songs in the order played, every verification, the winners "
        "of each pattern with \"complete since song k\", and the ties and how they were settled. Make one at "
        "any time; the console goes on while it is written.\n"
        "SHOW TONIGHT'S WINNERS puts \"Tonight's winners\" on the Guest Screen; press it again to take it "
        "off.\n"
        "TIE RULE: a tie is two or more cards you confirmed in the same game and pattern that completed on "
        "the same song; the program finds it, never you. With \"every tied card wins\" (the default) they "
        "all "
        "win. With \"draw one\" the Guest Screen runs a short draw among their numbers, using the computer's "
        "own random generator, and the night log records the tied cards and the card drawn. Check every "
        "card that claims before you confirm: a card confirmed later on the same song joins a new draw.");
}
