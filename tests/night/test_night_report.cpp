// The night report of a scripted night against a reading of the log of its own (plain JSON lines), and
// the PDF's text as pdftotext reads it.
#include "night/night_log.h"
#include "night/night_report.h"
#include "night/night_report_pdf.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>
#include <set>

namespace {
const QString POP = QStringLiteral("Pub Classics");
// This game name holds a comma, which the CSV check below relies on to see quoting.
const QString EIGHTIES = QStringLiteral("Eighties, Vol. 2");

// A WIN where the same card text fills both card positions, the song number is song and the next
// number is song + 1.
Verification win(const QString& game, const char* mode, const char* card, int song, const QString& title) {
    return {game,
            QString::fromLatin1(mode),
            QString::fromLatin1(card),
            QString::fromLatin1(card),
            verify_result::WIN,
            song,
            song + 1,
            title};
}

// Events are unstamped here; NightLog::append numbers them, and the PDF tests stamp them by hand.
std::vector<NightEvent> scripted_night() {
    std::vector<NightEvent> e{console_started_event(), game_chosen_event(POP, 40)};
    // E.g. song(POP, 3) gives "Pub Classics song 3".
    const auto song = [](const QString& game, int n) {
        return QStringLiteral("%1 song %2").arg(game).arg(n);
    };
    for (int n = 1; n <= 5; ++n) {
        e.push_back(song_started_event(POP, song(POP, n), n));
        e.push_back(song_revealed_event(POP, song(POP, n), n));
    }
    e.push_back(verified_event({POP, "SINGLE BINGO", "0007", "7", verify_result::NO_WIN, 0, 0, {}}));
    e.push_back(verified_event(win(POP, "SINGLE BINGO", "12", 5, song(POP, 5))));
    // Cards 12 and 3 both win on song 5 in the same mode, which the tie event after them settles
    // by a draw that card 12 wins.
    e.push_back(verified_event(win(POP, "SINGLE BINGO", "3", 5, song(POP, 5))));
    e.push_back(tie_settled_event({POP, "SINGLE BINGO", 5, song(POP, 5), "draw one", {"3", "12"}, {"12"}}));
    e.push_back(verified_event(win(POP, "SINGLE BINGO", "12", 5, song(POP, 5)))); // checked again: one winner
    e.push_back(mode_changed_event(QStringLiteral("DOUBLE BINGO")));
    e.push_back(paused_event(POP, song(POP, 5)));
    e.push_back(resumed_event(POP, song(POP, 5)));
    e.push_back(song_started_event(POP, song(POP, 6), 6));
    e.push_back(verified_event(win(POP, "DOUBLE BINGO", "12", 6, song(POP, 6))));
    e.push_back(stopped_event(POP));
    e.push_back(game_chosen_event(EIGHTIES, 30));
    for (int n = 1; n <= 3; ++n)
        e.push_back(song_started_event(EIGHTIES, song(EIGHTIES, n), n));
    // A failed start is not a song_started event, so it takes no place in the game's song list and
    // shows only as a failed start.
    e.push_back(start_failed_event(EIGHTIES, QStringLiteral("Broken Song"), QStringLiteral("unreadable")));
    // A card that is not found has an empty matched card and no song.
    e.push_back(verified_event({EIGHTIES, "BLACKOUT BINGO", "99x", "", verify_result::NOT_FOUND, 0, 0, {}}));
    e.push_back(verified_event(win(EIGHTIES, "BLACKOUT BINGO", "8", 3, song(EIGHTIES, 3))));
    e.push_back(verified_event(win(EIGHTIES, "BLACKOUT BINGO", "4", 3, song(EIGHTIES, 3))));
    e.push_back(tie_settled_event(
        {EIGHTIES, "BLACKOUT BINGO", 3, song(EIGHTIES, 3), "every tied card wins", {"4", "8"}, {"4", "8"}}));
    e.push_back(claim_event(EIGHTIES, QStringLiteral("BINGO / PAUSE"), song(EIGHTIES, 3), 3));
    return e;
}

// What the log says, read line by line with plain JSON and nothing of the night library.
struct IndependentReading {
    // One entry per game_chosen event, each holding the titles of the song_started events that
    // follow it.
    std::vector<std::pair<std::string, std::vector<std::string>>> songs; // by game, in order
    // A set, so card 12's repeated WIN in SINGLE BINGO counts once.
    std::set<std::tuple<std::string, std::string, std::string>> winners; // game, mode, card
    // Each list is joined with single spaces, e.g. ["3", "12"] gives "3 12".
    std::vector<std::pair<std::string, std::string>> ties;               // candidates, winners
};

// Uses nothing of the night library, so a fault shared by the writer and the reader cannot hide
// here; only WIN results count as winners.
IndependentReading read_independently(const QString& path) {
    QFile f(path);
    // EXPECT rather than ASSERT, since gtest's ASSERT macros need a function that returns void.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    IndependentReading r;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.isEmpty())
            continue;
        // nlohmann::json::parse throws on a line that is not JSON, which fails the test.
        const auto j = nlohmann::json::parse(line.toStdString());
        const std::string kind = j.at("kind").get<std::string>();
        if (kind == "game_chosen")
            r.songs.push_back({j.at("game").get<std::string>(), {}});
        else if (kind == "song_started")
            r.songs.back().second.push_back(j.at("title").get<std::string>());
        else if (kind == "verified" && j.at("result") == "WIN")
            r.winners.insert({j.at("game").get<std::string>(), j.at("mode").get<std::string>(),
                              j.at("card").get<std::string>()});
        else if (kind == "tie_settled") {
            const auto join = [](const nlohmann::json& list) {
                std::string s;
                for (const auto& c : list)
                    s += (s.empty() ? "" : " ") + c.get<std::string>();
                return s;
            };
            r.ties.push_back({join(j.at("candidates")), join(j.at("winners"))});
        }
    }
    return r;
}

// Runs pdftotext with -layout and "-" as the output so the text comes on standard output; waits up
// to 30 s, and if the tool cannot run the output is empty, which the tests check for.
QString pdf_text(const QString& pdf) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    EXPECT_TRUE(p.waitForFinished(30000));
    return QString::fromUtf8(p.readAllStandardOutput());
}
} // namespace

TEST(NightReport, RowsMatchAnIndependentReadingOfTheLog) {
    QTemporaryDir dir;
    const QString path = dir.filePath(night_log_file_name(QDate(2026, 12, 17)));
    {
        // Scoped so the log is destroyed before its file is read back.
        auto log = NightLog::open(path);
        ASSERT_TRUE(log);
        for (const NightEvent& e : scripted_night())
            ASSERT_TRUE((*log)->append(e));
    }
    const IndependentReading expected = read_independently(path);
    const auto read = read_night_log(path);
    ASSERT_TRUE(read);
    const NightReport report = build_night_report(read->events, QStringLiteral("2026-12-17"));
    const std::vector<ReportRow> rows = night_report_rows(report);

    std::vector<std::pair<std::string, std::vector<std::string>>> songs;
    std::set<std::tuple<std::string, std::string, std::string>> winners;
    std::vector<std::pair<std::string, std::string>> ties;
    // Rebuilds the three shapes of the independent reading from the report's rows: song rows
    // grouped by consecutive game, winner rows keyed by pattern and number, tie rows as number
    // (the candidates) and result (the winners).
    for (const ReportRow& r : rows) {
        if (r.what == QStringLiteral("song")) {
            if (songs.empty() || songs.back().first != r.game.toStdString())
                songs.push_back({r.game.toStdString(), {}});
            songs.back().second.push_back(r.text.toStdString());
            // A song's number must equal its place in its game, counting from 1.
            EXPECT_EQ(r.number.toInt(), int(songs.back().second.size())) << "songs keep their places";
        } else if (r.what == QStringLiteral("winner")) {
            winners.insert({r.game.toStdString(), r.pattern.toStdString(), r.number.toStdString()});
        } else if (r.what == QStringLiteral("tie")) {
            ties.push_back({r.number.toStdString(), r.result.toStdString()});
        }
    }
    EXPECT_EQ(songs, expected.songs);
    EXPECT_EQ(winners, expected.winners);
    EXPECT_EQ(ties, expected.ties);

    // The draw's loser is still a confirmed card, marked as having lost; the screen leaves it out.
    ASSERT_EQ(report.games.size(), 2u);
    ASSERT_EQ(report.games[0].winners.size(), 3u); // 12 and 3 in SINGLE, 12 in DOUBLE
    // winners[1] is card 3, the second WIN on song 5, which lost the draw and still appears in the
    // report.
    EXPECT_EQ(report.games[0].winners[1].draw, QStringLiteral("lost the draw"));
    // Each game's name is followed by one line per mode; card 3 is left out as the draw's loser,
    // card 12's second check adds nothing, and #8 comes before #4 as they were confirmed, not in
    // card order.
    EXPECT_EQ(tonights_winners_lines(report), (QStringList{POP, "SINGLE BINGO: #12", "DOUBLE BINGO: #12",
                                                           EIGHTIES, "BLACKOUT BINGO: #8, #4"}));
    EXPECT_EQ(report.games[1].failed_starts, QStringList{QStringLiteral("Broken Song")});

    // The CSV holds the same rows, quoted where a comma or a quote is in them.
    const QByteArray csv = night_report_csv(rows);
    // One CRLF per row plus one for the header line.
    EXPECT_EQ(csv.count("\r\n"), qsizetype(rows.size()) + 1);
    EXPECT_TRUE(csv.startsWith("Game,What,Time,Number,Pattern,Result,Details\r\n"));
    EXPECT_TRUE(csv.contains("\"Eighties, Vol. 2\",song,")) << csv.toStdString();
}

TEST(NightReport, PdfTextHoldsTheNight) {
    QTemporaryDir dir;
    std::vector<NightEvent> events = scripted_night();
    // Seq is i + 1 and the minute is the index: the game is chosen at index 1 (21:01), song n
    // starts at index 2n (song 5 at 21:10) and song 6 at index 20.
    for (std::size_t i = 0; i < events.size(); ++i) {
        events[i].seq = qint64(i) + 1;
        events[i].time = QStringLiteral("2026-12-17T21:%1:00.000").arg(i, 2, 10, QLatin1Char('0'));
    }
    const NightReport report = build_night_report(events, QStringLiteral("2026-12-17"));
    const QString pdf = dir.filePath(QStringLiteral("report.pdf"));
    const Status written = write_night_report_pdf(report, pdf);
    ASSERT_TRUE(written) << written.error.toStdString();
    const QString text = pdf_text(pdf);
    ASSERT_FALSE(text.isEmpty());
    // The order here is the report's: the claim comes before the NOT FOUND check, although in the
    // log the claim came last.
    const QStringList wanted{
        "NIGHT REPORT 2026-12-17",
        "GAME: Pub Classics (from 21:01:00)",
        "1. 21:02:00 Pub Classics song 1",
        "5. 21:10:00 Pub Classics song 5",
        "6. 21:20:00 Pub Classics song 6",
        "Card #7 SINGLE BINGO NO WIN",
        "SINGLE BINGO: Card #12, complete since song 5: Pub Classics song 5 (won the draw)",
        "SINGLE BINGO: Card #3, complete since song 5: Pub Classics song 5 (lost the draw)",
        "Tie in SINGLE BINGO on song 5: cards 3, 12; rule \"draw one\"; winner(s): 12",
        "GAME: Eighties, Vol. 2",
        "Could not play: Broken Song",
        "BINGO / PAUSE during song 3",
        "Card \"99x\" BLACKOUT BINGO NOT FOUND",
        "Tie in BLACKOUT BINGO on song 3: cards 4, 8; rule \"every tied card wins\"; winner(s): 4, 8",
    };
    // pdftotext spaces words by their position: compare with single spaces.
    const QString flat = text.simplified();
    // Each line is searched from where the previous one was found, so the lines must appear in
    // this order; a missing line leaves the position where it was so later lines are still
    // checked.
    qsizetype at = 0;
    for (const QString& line : wanted) {
        const qsizetype found = flat.indexOf(line, at);
        EXPECT_GE(found, 0) << "missing or out of order: " << line.toStdString() << "\n"
                            << text.toStdString();
        if (found >= 0)
            at = found;
    }
}

// Titles come from file names and tags in any script: the report prints them as they are, never as
// question marks, and a long one stays on the page.
TEST(NightReport, PdfPrintsTitlesInEveryScript) {
    QTemporaryDir dir;
    const QString world = QStringLiteral("World");
    // A short word then 90 copies of one character, too wide for the page.
    const QString long_title = QStringLiteral("שלום ") + QString(90, QChar(0x05D0));
    const QStringList titles{QStringLiteral("東京 Night"), QStringLiteral("강남스타일"),
                             QStringLiteral("Ένας ήλιος"), QStringLiteral("Кино"), long_title};
    std::vector<NightEvent> events{game_chosen_event(world, 40)};
    for (int n = 1; n <= titles.size(); ++n)
        events.push_back(song_started_event(world, titles[n - 1], n));
    // Stamped as in the previous test, with the index as the minute.
    for (std::size_t i = 0; i < events.size(); ++i) {
        events[i].seq = qint64(i) + 1;
        events[i].time = QStringLiteral("2026-12-17T21:%1:00.000").arg(i, 2, 10, QLatin1Char('0'));
    }
    const NightReport report = build_night_report(events, QStringLiteral("2026-12-17"));
    const QString pdf = dir.filePath(QStringLiteral("scripts.pdf"));
    ASSERT_TRUE(write_night_report_pdf(report, pdf));
    const QString text = pdf_text(pdf);
    // The whole text is checked, so no fixed wording in the report may hold a question mark
    // either.
    EXPECT_FALSE(text.contains(QLatin1Char('?'))) << text.toStdString();
    // The first four titles only; the long one is checked apart below.
    for (const QString& title : titles.mid(0, 4))
        EXPECT_TRUE(text.contains(title)) << title.toStdString() << "\n" << text.toStdString();
    // The long title is cut to the page's width, with "..." where it was cut.
    EXPECT_TRUE(text.contains(QStringLiteral("...")));
    EXPECT_FALSE(text.contains(long_title));
    // The full title is gone but a run of 20 of its repeated character is left, so the cut keeps
    // at least that much.
    EXPECT_TRUE(text.contains(QString(20, QChar(0x05D0))));
}

TEST(NightReport, AnEmptyNightSaysSo) {
    QTemporaryDir dir;
    // No events gives no rows, yet a PDF is still written and carries the empty-night sentence.
    const NightReport report = build_night_report({}, QStringLiteral("2026-12-17"));
    EXPECT_TRUE(night_report_rows(report).empty());
    const QString pdf = dir.filePath(QStringLiteral("empty.pdf"));
    ASSERT_TRUE(write_night_report_pdf(report, pdf));
    EXPECT_TRUE(pdf_text(pdf).simplified().contains(QStringLiteral("No game has been played yet tonight.")));
}
