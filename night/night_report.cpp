/*
 * Folds a night's logged events, in log order, into a report of games, each holding its songs,
 * claims, failed starts, verifications, winners and tie settlements. It then flattens that report
 * into CSV rows and into the lines of the winners screen. build_night_report reads the events
 * once, carrying only a pending-stop flag between them, and sends each event to its game through
 * game_named. Draw outcomes are marked on winners only after every event is read, so a settlement
 * logged after the confirmations it settles still applies. The row and line builders read only the
 * finished report.
 */
#include "night/night_report.h"
#include "night/tie.h"

namespace {
// Returns the newest game when its name matches and no fresh game is asked for; otherwise it
// appends a new game that starts at this event's time. A reused game keeps its first time.
ReportGame& game_named(NightReport& report, const QString& name, const QString& time, bool fresh) {
    // Only the newest game is compared, so the events "A", "B", "A" give three games, not two.
    if (fresh || report.games.empty() || report.games.back().name != name) {
        ReportGame game;
        game.name = name;
        game.time = time;
        report.games.push_back(std::move(game));
    }
    return report.games.back();
}

// A card counts once per pattern in a game. A later WIN for the same card and mode is still kept
// as a verification, but it does not become a second winner.
bool already_won(const ReportGame& game, const Verification& v) {
    for (const ReportWinner& w : game.winners)
        if (w.mode == v.mode && w.card == v.card)
            return true;
    return false;
}

// The last settlement of a tie decides: a card confirmed later on the same song joins a new draw.
void mark_draws(ReportGame& g) {
    // A settlement counts as a draw only when it names fewer winners than candidates. A settlement
    // where every tied card wins leaves the word as it was, which is empty unless an earlier draw
    // set it.
    for (ReportWinner& w : g.winners) {
        for (const TieSettlement& t : g.ties)
            if (t.mode == w.mode && t.candidates.contains(w.card) && t.winners.size() < t.candidates.size())
                w.draw = t.winners.contains(w.card) ? QStringLiteral("won the draw")
                                                    : QStringLiteral("lost the draw");
    }
}

// Quotes a field only when it holds a comma, quote, CR or LF, and doubles each quote inside. For
// example, Song, "Live" becomes "Song, ""Live""".
QString csv_field(const QString& text) {
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) &&
        !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}
} // namespace

NightReport build_night_report(const std::vector<NightEvent>& events, const QString& night) {
    NightReport report;
    report.night = night;
    // Every event is counted, including kinds that add nothing to any game.
    report.events = static_cast<int>(events.size());
    bool stopped = false; // STOP starts the game over: its next song opens a new part of the report
    for (const NightEvent& e : events) {
        const QString game = e.text("game");
        // A choice always opens a new game, even when it repeats the last name, and it cancels a
        // pending stop.
        if (e.kind == night_kind::GAME_CHOSEN) {
            game_named(report, game, e.time, true);
            stopped = false;
        } else if (e.kind == night_kind::STOPPED) {
            stopped = true;
        } else if (e.kind == night_kind::SONG_STARTED) {
            // A song that follows a stop opens a new game under the same name, so the songs played
            // before the stop stay apart.
            ReportGame& g = game_named(report, game, e.time, stopped);
            stopped = false;
            g.songs.push_back({e.number("place"), e.text("title"), e.time});
        } else if (e.kind == night_kind::CLAIM) {
            // When the place is not positive, the "during song" part is left out and only the
            // clock time and source remain.
            const int place = e.number("place");
            game_named(report, game, e.time, false).claims
                << (place > 0 ? QStringLiteral("%1 %2 during song %3")
                                    .arg(clock_time(e.time), e.text("source"))
                                    .arg(place)
                              : QStringLiteral("%1 %2").arg(clock_time(e.time), e.text("source")));
        } else if (e.kind == night_kind::START_FAILED) {
            game_named(report, game, e.time, false).failed_starts << e.text("title");
        } else if (e.kind == night_kind::VERIFIED) {
            ReportGame& g = game_named(report, game, e.time, false);
            const Verification v = verification_of(e);
            // Every verification is kept whether it wins or not. Its time goes to a parallel list
            // at the same index, which the rows and the PDF both read by that index.
            if (v.result == verify_result::WIN && !already_won(g, v))
                g.winners.push_back({v.mode, v.card, v.since_song, v.since_title, e.time, {}});
            g.verifications.push_back(v);
            g.verification_times << e.time;
        } else if (e.kind == night_kind::TIE_SETTLED) {
            ReportGame& g = game_named(report, game, e.time, false);
            // Like verification_times, tie_times stays index-aligned with ties.
            g.ties.push_back(tie_settlement_of(e));
            g.tie_times << e.time;
        }
    }
    // Draw marks wait until here, when all of a game's settlements are known.
    for (ReportGame& g : report.games)
        mark_draws(g);
    return report;
}

QString clock_time(const QString& logged) {
    // The eight characters after the first 'T' are kept, so "xT21:04:05+01:00" gives "21:04:05".
    // Text with no 'T' is returned whole.
    const qsizetype t = logged.indexOf(QLatin1Char('T'));
    return t < 0 ? logged : logged.mid(t + 1, 8);
}

QString complete_since_words(int song, const QString& title) {
    // A song of zero or below means the completing song is not known, and the details field stays
    // blank.
    if (song <= 0)
        return {};
    return QStringLiteral("Complete since song %1: %2").arg(song).arg(title);
}

std::vector<ReportRow> night_report_rows(const NightReport& report) {
    std::vector<ReportRow> rows;
    // Rows are grouped by game and then by kind: songs, failed starts, verifications, winners,
    // ties. They are not sorted by time across kinds.
    for (const ReportGame& g : report.games) {
        for (const ReportSong& s : g.songs)
            rows.push_back({g.name,
                            QStringLiteral("song"),
                            clock_time(s.time),
                            QString::number(s.place),
                            {},
                            {},
                            s.title});
        for (const QString& title : g.failed_starts)
            rows.push_back({g.name, QStringLiteral("failed start"), {}, {}, {}, {}, title});
        for (std::size_t i = 0; i < g.verifications.size(); ++i) {
            const Verification& v = g.verifications[i];
            // The number column shows the card, or the entry as typed when no card was matched.
            rows.push_back({g.name, QStringLiteral("verification"), clock_time(g.verification_times[int(i)]),
                            v.card.isEmpty() ? v.entry : v.card, v.mode, v.result,
                            complete_since_words(v.since_song, v.since_title)});
        }
        // A winner's result is "WINNER", or its draw word in capitals such as "LOST THE DRAW".
        for (const ReportWinner& w : g.winners)
            rows.push_back({g.name, QStringLiteral("winner"), clock_time(w.time), w.card, w.mode,
                            w.draw.isEmpty() ? QStringLiteral("WINNER") : w.draw.toUpper(),
                            complete_since_words(w.since_song, w.since_title)});
        for (std::size_t i = 0; i < g.ties.size(); ++i) {
            const TieSettlement& t = g.ties[i];
            // Candidates and winners are joined by spaces, so the commas of the CSV never split
            // them.
            rows.push_back({g.name, QStringLiteral("tie"), clock_time(g.tie_times[int(i)]),
                            t.candidates.join(QStringLiteral(" ")), t.mode,
                            t.winners.join(QStringLiteral(" ")),
                            QStringLiteral("Tied on song %1: %2; settled by \"%3\"")
                                .arg(t.song)
                                .arg(t.song_title, t.rule)});
        }
    }
    return rows;
}

QByteArray night_report_csv(const std::vector<ReportRow>& rows) {
    // The header's column order must match the field order of each row below.
    QString out = QStringLiteral("Game,What,Time,Number,Pattern,Result,Details\r\n");
    for (const ReportRow& r : rows) {
        const QStringList fields{r.game, r.what, r.time, r.number, r.pattern, r.result, r.text};
        QStringList quoted;
        for (const QString& f : fields)
            quoted << csv_field(f);
        out += quoted.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    }
    // The text is encoded as UTF-8, and no byte-order mark is added.
    return out.toUtf8();
}

// Each game with winners gives its name on one line, then one line per pattern in the order the
// patterns were first confirmed. Cards that lost a draw are left out, for example "Line: #7, #12".
QStringList tonights_winners_lines(const NightReport& report) {
    QStringList lines;
    for (const ReportGame& g : report.games) {
        if (g.winners.empty())
            continue;
        lines << g.name;
        QStringList modes;
        for (const ReportWinner& w : g.winners)
            if (!modes.contains(w.mode))
                modes << w.mode;
        for (const QString& mode : modes) {
            QStringList cards;
            for (const ReportWinner& w : g.winners)
                if (w.mode == mode && w.draw != QStringLiteral("lost the draw"))
                    cards << QStringLiteral("#") + w.card;
            lines << QStringLiteral("%1: %2").arg(mode, cards.join(QStringLiteral(", ")));
        }
    }
    return lines;
}
