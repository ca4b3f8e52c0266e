#pragma once
// A scripted show as a list of night events, the same for the helper that writes it and the tests that
// read it back. Event i is always the same, so a test knows what every line of the log must hold.
#include "night/night_event.h"

#include <QString>

inline NightEvent scripted_event(int i) {
    const QString game = QStringLiteral("Scripted Night, \"Rock\" edition");
    // Titles of very different lengths, so that some lines take long enough to be cut by a kill.
    const QString title =
        QStringLiteral("Song %1 ").arg(i) + QString(i % 7 == 3 ? 20000 : i % 5, QChar(0x00e9));
    switch (i % 6) {
    case 0:
        return song_started_event(game, title, i / 6 + 1);
    case 1:
        return song_revealed_event(game, title, i / 6 + 1);
    case 2: {
        Verification v{game,
                       QStringLiteral("SINGLE BINGO"),
                       QStringLiteral("00%1").arg(i),
                       QString::number(i),
                       i % 4 == 0 ? verify_result::WIN : verify_result::NO_WIN,
                       i / 6,
                       i / 6 + 1,
                       title};
        return verified_event(v);
    }
    case 3:
        return paused_event(game, title);
    case 4:
        return resumed_event(game, title);
    default:
        return mode_changed_event(QStringLiteral("DOUBLE BINGO"));
    }
}
