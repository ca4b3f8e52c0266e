#pragma once
// Shared set-up of the playback tests: an application with a small game of real audio files.
#include "tests/support/app_fixture.h"
#include "tests/support/fixtures.h" // seconds_clip
#include <QString>
#include <QStringList>
#include <memory>

class QPushButton;

// Selects a game of the given titles (every track the sample clip of `ext`) with a fresh queue in
// playing order 0, 1, 2, ..., so tests know which song comes next.
void select_game(QELBingoApp& app, const QStringList& titles, const QString& ext = QStringLiteral("mp3"));

// Sets the show settings entries by their labels' order: Start(s), Play(s), Reveal(s), Fade In, Fade Out.
void set_entries(QELBingoApp& app, const QString& start, const QString& play, const QString& reveal,
                 const QString& fade_in, const QString& fade_out);

QString button_text(QELBingoApp& app);
QString now_playing(QELBingoApp& app);
QString countdown(QELBingoApp& app);
QString counter(QELBingoApp& app);
QStringList history_rows(QELBingoApp& app);

// Runs the event loop until no song start waits for its clip any more (the clip plays, or its failure
// has been handled), as a host waits for the music after pressing NEXT SONG. A start still waiting
// after `timeout_ms` fails the test.
bool wait_for_song_start(QELBingoApp& app, int timeout_ms = 20000);
// A click on the button, then the wait above: what a host sees once the music had its moment to start.
void press(QELBingoApp& app, QPushButton* button);
