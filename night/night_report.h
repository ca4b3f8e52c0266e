#pragma once
// The night report: what the log says happened, game by game. Built from the log's events alone, by
// pure functions, so that a report made mid-night and one made at the end read the same log the same
// way; rows for the CSV and the PDF's lines are the same content.
#include "night/night_event.h"

#include <QString>
#include <QStringList>
#include <vector>

struct ReportSong {
    int place = 0;
    QString title;
    QString time; // when it started
};

struct ReportWinner {
    QString mode;
    QString card;
    int since_song = 0; // 0: not known
    QString since_title;
    QString time; // when it was confirmed
    // Set when a draw settled a tie this card was in: "won the draw" or "lost the draw".
    QString draw;
};

struct ReportGame {
    QString name;
    QString time; // when it was chosen (or its first song, when the log has no choice)
    std::vector<ReportSong> songs;
    std::vector<Verification> verifications;
    QStringList verification_times;
    std::vector<ReportWinner> winners; // the first confirmation of each card in each pattern
    std::vector<TieSettlement> ties;
    QStringList tie_times;
    QStringList failed_starts; // titles whose clip could not start
    QStringList claims;        // "21:04:05 BINGO / PAUSE during song 14", in the order made
};

struct NightReport {
    QString night; // the date of the night
    std::vector<ReportGame> games;
    int events = 0;
};

NightReport build_night_report(const std::vector<NightEvent>& events, const QString& night);

// One row of the report: what, in which game, when, and its details.
struct ReportRow {
    QString game;
    QString what; // "song", "verification", "winner", "tie", "failed start"
    QString time;
    QString number; // a song's place, or the card number
    QString pattern;
    QString result;
    QString text; // the title, or the details
};
std::vector<ReportRow> night_report_rows(const NightReport& report);

// A header row then one line per row; fields quoted where they must be (RFC 4180), CRLF line ends.
QByteArray night_report_csv(const std::vector<ReportRow>& rows);

// The time of day of a logged time, "21:04:05".
QString clock_time(const QString& logged);
// "Complete since song 14: TITLE", or "" when not known.
QString complete_since_words(int song, const QString& title);

// The lines of the "Tonight's winners" screen: per game, each pattern's winning cards.
QStringList tonights_winners_lines(const NightReport& report);
