/*
 * Drives a QELBingoApp the way a host would. select_game puts one playlist both in the library and
 * as the current game, then starts the show with a queue in list order. set_entries fills the five
 * show settings fields, and the readers return what the widgets display. press clicks a button,
 * then runs the event loop until no song start is pending.
 */
#include "tests/console/play_test_support.h"
#include "tests/support/fixtures.h"
#include "console/game_store.h"
#include "console/show.h"
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <gtest/gtest.h>

void select_game(QELBingoApp& app, const QStringList& titles, const QString& ext) {
    auto playlist = std::make_shared<Playlist>();
    for (const QString& t : titles)
        playlist->push_back({seconds_clip(ext), t});
    app.games().library().set(QStringLiteral("Test Game"), playlist);
    app.games().set_current(playlist);
    // Indices 0 to n − 1 in order, so song i plays i-th.
    std::deque<int> in_order;
    for (int i = 0; i < titles.size(); ++i)
        in_order.push_back(i);
    app.show().begin_game(in_order);
}

void set_entries(QELBingoApp& app, const QString& start, const QString& play, const QString& reveal,
                 const QString& fade_in, const QString& fade_out) {
    app.ui().edit_start->setText(start);
    app.ui().edit_play->setText(play);
    app.ui().edit_reveal->setText(reveal);
    app.ui().edit_fade_in->setText(fade_in);
    app.ui().edit_fade_out->setText(fade_out);
}

QString button_text(QELBingoApp& app) {
    return app.ui().btn_play_pause->text();
}
QString now_playing(QELBingoApp& app) {
    return app.ui().lbl_now_playing->text();
}
QString countdown(QELBingoApp& app) {
    return app.ui().lbl_countdown->text();
}
QString counter(QELBingoApp& app) {
    return app.ui().lbl_song_counter->text();
}
QStringList history_rows(QELBingoApp& app) {
    QStringList rows;
    for (int i = 0; i < app.ui().history_list->count(); ++i)
        rows << app.ui().history_list->item(i)->text();
    return rows;
}

bool wait_for_song_start(QELBingoApp& app, int timeout_ms) {
    if (wait_until([&] { return !app.show().song_start_pending(); }, timeout_ms))
        return true;
    // A non-fatal failure lets the test go on; press ignores the result because the failure is
    // already recorded.
    ADD_FAILURE() << "a song start still waits for its clip after " << timeout_ms << " ms";
    return false;
}

void press(QELBingoApp& app, QPushButton* button) {
    button->click();
    wait_for_song_start(app);
}
