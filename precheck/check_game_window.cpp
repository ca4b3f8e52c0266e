/*
 * Builds the two CHECK GAME windows: a progress dialog whose Cancel runs the caller's callback and
 * then closes, and a result dialog that lists problems in a three-column table. The result dialog
 * hands the selected row's playlist index to the caller's play, rename or remove action. Both
 * windows delete themselves when closed, so a caller must not use its pointer after that. The
 * result window keeps its own copy of the rows so that a table row maps back to a track, and its
 * buttons are enabled only while that mapping exists.
 */
#include "precheck/check_game_window.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {
// Shared maker for the dialogs' buttons. The text doubles as the accessible name, and auto-default
// is off so that Enter in a QDialog does not trigger the button.
QPushButton* button(QWidget* parent, const QString& text, const QString& tip) {
    auto* b = new QPushButton(text, parent);
    b->setAccessibleName(text);
    b->setToolTip(tip);
    b->setAutoDefault(false);
    return b;
}
} // namespace

CheckProgressWindow::CheckProgressWindow(QWidget* parent, const QString& game, int total,
                                         std::function<void()> on_cancel)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("Checking Game"));
    setModal(false);
    // Closing, by Cancel or by the title bar, deletes the window, so a pointer the caller keeps
    // must not be used afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* col = new QVBoxLayout(this);
    text_ = new QLabel(this);
    text_->setAccessibleName(QStringLiteral("Check progress"));
    col->addWidget(new QLabel(QStringLiteral("Checking every clip of \"%1\"…").arg(game), this));
    col->addWidget(text_);
    bar_ = new QProgressBar(this);
    bar_->setAccessibleName(QStringLiteral("Check progress bar"));
    // A total of 0 would give the range 0..0, which QProgressBar draws as a busy indicator; a
    // floor of 1 keeps an ordinary bar, shown empty at 0 of 0.
    bar_->setRange(0, std::max(total, 1));
    col->addWidget(bar_);
    cancel_ = button(this, QStringLiteral("Cancel"), QStringLiteral("Stop the check; nothing is changed."));
    col->addWidget(cancel_, 0, Qt::AlignRight);
    // The callback is moved into the lambda and lives as long as the connection. The caller is
    // told first, and only then is the window closed, which deletes it.
    QObject::connect(cancel_, &QPushButton::clicked, this, [this, on_cancel = std::move(on_cancel)] {
        if (on_cancel)
            on_cancel();
        close();
    });
    // Fills the label and bar at once, so the window never shows empty text: a total of 30 reads
    // "0 of 30 tracks checked".
    set_done(0, total);
    resize(420, sizeHint().height());
}

// Sets the range again on every call because the total may change during the run, with the same
// floor of 1 as the constructor.
void CheckProgressWindow::set_done(int done, int total) {
    bar_->setRange(0, std::max(total, 1));
    bar_->setValue(done);
    text_->setText(QStringLiteral("%1 of %2 tracks checked").arg(done).arg(total));
}

CheckResultWindow::CheckResultWindow(QWidget* parent, Actions actions)
    : QDialog(parent), actions_(std::move(actions)) {
    setWindowTitle(QStringLiteral("Check Game"));
    setModal(false);
    setAttribute(Qt::WA_DeleteOnClose);
    auto* col = new QVBoxLayout(this);
    summary_ = new QLabel(this);
    summary_->setWordWrap(true);
    summary_->setAccessibleName(QStringLiteral("Check result"));
    col->addWidget(summary_);
    table_ = new QTableWidget(0, 3, this);
    table_->setHorizontalHeaderLabels(
        {QStringLiteral("Track"), QStringLiteral("Problem"), QStringLiteral("Detail")});
    table_->setAccessibleName(QStringLiteral("Problems found"));
    table_->setToolTip(QStringLiteral("Every problem found, the most serious first. Select one to mend it."));
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->verticalHeader()->setVisible(false);
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->setColumnWidth(0, 240);
    table_->setColumnWidth(1, 170);
    col->addWidget(table_, 1);
    auto* row = new QHBoxLayout;
    play_ = button(this, QStringLiteral("PLAY CLIP"),
                   QStringLiteral("Play the selected track's clip as the show would."));
    rename_ = button(this, QStringLiteral("RENAME TITLE"),
                     QStringLiteral("Change the selected track's title in the library."));
    remove_ = button(this, QStringLiteral("REMOVE TRACK"),
                     QStringLiteral("Remove the selected track from the game."));
    auto* close_button = button(this, QStringLiteral("CLOSE"), QStringLiteral("Close this window."));
    row->addWidget(play_);
    row->addWidget(rename_);
    row->addWidget(remove_);
    row->addStretch(1);
    row->addWidget(close_button);
    col->addLayout(row);
    // Each button calls its action with the selected row's playlist index, not the table row. The
    // inner lambda refers to the std::function stored in actions_, a member, so the action is read
    // at each click. A missing action or an empty selection makes the click do nothing.
    const auto on = [this](QPushButton* b, const std::function<void(int)>& action) {
        QObject::connect(b, &QPushButton::clicked, this, [this, &action] {
            if (const auto track = selected_track(); track && action)
                action(*track);
        });
    };
    on(play_, actions_.play);
    on(rename_, actions_.rename);
    on(remove_, actions_.remove);
    QObject::connect(close_button, &QPushButton::clicked, this, &QDialog::close);
    QObject::connect(table_, &QTableWidget::itemSelectionChanged, this, [this] { update_buttons(); });
    // A double-click plays the clip as PLAY CLIP would; the track is read from the selection, not
    // from the clicked cell's coordinates.
    QObject::connect(table_, &QTableWidget::cellDoubleClicked, this, [this](int, int) {
        if (const auto track = selected_track(); track && actions_.play)
            actions_.play(*track);
    });
    update_buttons();
    resize(820, 440);
}

void CheckResultWindow::show_rows(const QString& game, int tracks, const std::vector<CheckResultRow>& rows) {
    // The rows are copied so that selected_track can map a table row back to its playlist index
    // after the caller's vector is gone.
    rows_ = rows;
    table_->clearContents();
    table_->setRowCount(static_cast<int>(rows.size()));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const CheckResultRow& r = rows[i];
        const int row = static_cast<int>(i);
        // Tracks are shown one-based: index 0 titled "Hey" reads "1. Hey".
        table_->setItem(row, 0, new QTableWidgetItem(QStringLiteral("%1. %2").arg(r.track + 1).arg(r.title)));
        table_->setItem(row, 1, new QTableWidgetItem(r.problem));
        table_->setItem(row, 2, new QTableWidgetItem(r.detail));
    }
    if (rows.empty())
        summary_->setText(QStringLiteral("No problems found: all %1 tracks of \"%2\" are ready to play.")
                              .arg(tracks)
                              .arg(game));
    else
        summary_->setText(
            QStringLiteral("%1 problem(s) in \"%2\" (%3 tracks), the most serious first. Select a "
                           "row to play the clip, rename the title or remove the track.")
                .arg(rows.size())
                .arg(game)
                .arg(tracks));
    // With no problems the table is hidden, and only the summary sentence remains.
    table_->setVisible(!rows.empty());
    // Refilling the table can clear the selection, so the buttons are evaluated again.
    update_buttons();
}

// Turns the single selected table row into its playlist index through rows_; with rows sorted by
// severity, table row 0 may be track 7. Returns nothing when there is no selection model, no
// selected row, or a row outside rows_.
std::optional<int> CheckResultWindow::selected_track() const {
    const auto selected =
        table_->selectionModel() ? table_->selectionModel()->selectedRows() : QModelIndexList();
    if (selected.isEmpty())
        return std::nullopt;
    const int row = selected.front().row();
    if (row < 0 || row >= static_cast<int>(rows_.size()))
        return std::nullopt;
    return rows_[static_cast<std::size_t>(row)].track;
}

void CheckResultWindow::update_buttons() {
    const bool any = selected_track().has_value();
    play_->setEnabled(any);
    rename_->setEnabled(any);
    remove_->setEnabled(any);
}

// The leading blank line separates this section from the manual text it follows.
QString check_game_manual_section() {
    return QStringLiteral(
        "\n\nCHECK GAME AND EVEN LOUDNESS\n"
        "   - CHECK GAME (under the game buttons) checks every clip of the selected game with the current "
        "Start(s) and Play(s) before the show: missing or unreadable files, songs that cannot be played, "
        "tracks shorter than Start(s) or ending inside the clip, clips with more than 3 seconds of silence, "
        "clips far louder or quieter than the rest of the game, titles used twice, and titles with "
        "characters the cards cannot print. The main window keeps working while it runs; Cancel stops it.\n"
        "   - The result lists the problems, the most serious first. Select one to PLAY CLIP, RENAME TITLE "
        "or REMOVE TRACK. A game without problems says so.\n"
        "   - EVEN LOUDNESS plays every checked clip at the game's common loudness: loud tracks are turned "
        "down, quiet ones up as far as they can go without distortion. TALKOVER still lowers the music to a "
        "tenth. It is switched on once a game has been checked, and remembered with the other settings.\n"
        "   - When Start(s) or Play(s) change, or another game is chosen, with EVEN LOUDNESS on, the clips "
        "are measured again in the background, one at a time, while the show goes on. The line under the "
        "switch says how far it has got (\"Measuring loudness: 3 of 30 clips\"); until a clip is measured "
        "it plays at its own level. Clips that cannot be measured are counted there too: CHECK GAME "
        "tells why.\n");
}
