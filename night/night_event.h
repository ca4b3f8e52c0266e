#pragma once
// One event of the night as it is kept in the night log: a line of the stored JSON form holding its
// number in the log ("seq"), its local time ("time"), its kind ("kind") and the kind's own members.
// Readers keep kinds they do not know, so a new kind (a player's claim from a phone, say) can be
// written by a newer program without an older report losing the rest of the night.
#include "base/result.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>
#include <optional>

// The kinds this program writes.
namespace night_kind {
inline const QString CONSOLE_STARTED = QStringLiteral("console_started");
inline const QString GAME_CHOSEN = QStringLiteral("game_chosen");
inline const QString SONG_STARTED = QStringLiteral("song_started");
inline const QString SONG_REVEALED = QStringLiteral("song_revealed");
inline const QString START_FAILED = QStringLiteral("start_failed");
inline const QString PAUSED = QStringLiteral("paused");
inline const QString RESUMED = QStringLiteral("resumed");
inline const QString STOPPED = QStringLiteral("stopped");
inline const QString MODE_CHANGED = QStringLiteral("mode_changed");
inline const QString VERIFIED = QStringLiteral("verified");
inline const QString CLAIM = QStringLiteral("claim");
inline const QString TIE_SETTLED = QStringLiteral("tie_settled");
} // namespace night_kind

// The results a verification can have, as the log spells them.
namespace verify_result {
inline const QString WIN = QStringLiteral("WIN");
inline const QString NO_WIN = QStringLiteral("NO WIN");
inline const QString NOT_FOUND = QStringLiteral("NOT FOUND");
inline const QString DAMAGED = QStringLiteral("DAMAGED CARD");
inline const QString NOT_A_NUMBER = QStringLiteral("NOT A CARD NUMBER");
} // namespace verify_result

struct NightEvent {
    qint64 seq = 0; // 0 until the log gives it its place
    QString time;   // local time with milliseconds (ISO 8601); empty until the log stamps it
    QString kind;
    nlohmann::ordered_json fields = nlohmann::ordered_json::object();

    QString text(const char* member) const;
    int number(const char* member, int fallback = 0) const;
    QStringList texts(const char* member) const;
    bool operator==(const NightEvent& other) const;
};

// One line of the log, newline included.
QByteArray night_event_line(const NightEvent& event);
// The event of one line (without its newline); nothing when the line is not a whole event.
std::optional<NightEvent> parse_night_event(const QByteArray& line);

// The night a moment belongs to: until 6 in the morning it is still the evening before's.
QDate night_of(const QDateTime& local);
// "qel_night_2026-12-17.jsonl".
QString night_log_file_name(const QDate& night);

// ---- the events the console writes ----
NightEvent console_started_event();
NightEvent game_chosen_event(const QString& game, int songs);
// `place`: the song's 1-based place in the game's play order.
NightEvent song_started_event(const QString& game, const QString& title, int place);
NightEvent song_revealed_event(const QString& game, const QString& title, int place);
NightEvent start_failed_event(const QString& game, const QString& title, const QString& reason);
NightEvent paused_event(const QString& game, const QString& title);
NightEvent resumed_event(const QString& game, const QString& title);
NightEvent stopped_event(const QString& game);
NightEvent mode_changed_event(const QString& mode);
// A claim of a win: `source` says where it came from ("BINGO / PAUSE" for one the host heard in the
// room); `place` is the song playing or last played then (0: none yet).
NightEvent claim_event(const QString& game, const QString& source, const QString& title, int place);

struct Verification {
    QString game;
    QString mode;
    QString entry;      // as the host typed it
    QString card;       // the card number, leading zeros dropped; empty when the entry held none
    QString result;     // verify_result
    int since_song = 0; // the song that completed the pattern (1-based), 0 when not known
    int since_of = 0;
    QString since_title;
};
NightEvent verified_event(const Verification& v);
Verification verification_of(const NightEvent& event);

struct TieSettlement {
    QString game;
    QString mode;
    int song = 0; // the song every candidate completed on
    QString song_title;
    QString rule; // tie_rule_text
    QStringList candidates;
    QStringList winners; // every candidate, or the one drawn
};
NightEvent tie_settled_event(const TieSettlement& t);
TieSettlement tie_settlement_of(const NightEvent& event);
