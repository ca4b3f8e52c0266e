// The night log's lines, its reading and its recovery from a damaged end.
#include "night/night_log.h"
#include "tests/night/scripted_night.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
QByteArray read_all(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// ASSERT_TRUE inside a void helper returns only from this helper, not from the calling test;
// Truncate makes the file hold exactly these bytes and nothing of what it held before.
void write_all(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Sets the seq and time the log would give an event, so the round trip compares fully stamped
// events; the minute is seq mod 60 padded to two digits, e.g. seq 5 gives ":05:" and seq 61 gives
// ":01:".
NightEvent stamped(NightEvent e, qint64 seq) {
    e.seq = seq;
    e.time = QStringLiteral("2026-12-17T21:%1:00.000").arg(seq % 60, 2, 10, QLatin1Char('0'));
    return e;
}
} // namespace

TEST(NightEventLine, EveryKindRoundTripsAsOneLine) {
    // The game text holds an accented letter and a character outside the Basic Multilingual Plane,
    // and the last text holds a newline and quotes, so the line encoding must escape them and
    // still end in a single newline.
    Verification v{QStringLiteral("Pop \u00e9\U0001F3B5"),
                   QStringLiteral("SINGLE BINGO"),
                   QStringLiteral("007"),
                   QStringLiteral("7"),
                   verify_result::WIN,
                   14,
                   23,
                   QStringLiteral("Line\nbreak \"quoted\"")};
    // Two candidates and one winner, so both list fields are carried through the line.
    TieSettlement t{
        QStringLiteral("Pop"), QStringLiteral("DOUBLE BINGO"), 9,
        QStringLiteral("T"),   QStringLiteral("draw one"),     {QStringLiteral("3"), QStringLiteral("12")},
        {QStringLiteral("12")}};
    NightEvent claim;
    claim.kind = night_kind::CLAIM; // a claim of a kind a newer program writes: kept whole
    // One field holds an array rather than a text, so equality after parsing needs the fields kept
    // as they were written, not only the ones this program makes.
    claim.fields = {{"player", "Table 4"}, {"card", "12"}, {"extra", {1, 2, 3}}};
    // One event from each maker plus the hand-built claim; the loop below stamps each with seq i +
    // 1.
    const std::vector<NightEvent> events{
        console_started_event(),
        game_chosen_event(QStringLiteral("Pop"), 75),
        song_started_event(QStringLiteral("Pop"), QStringLiteral("A, B"), 1),
        song_revealed_event(QStringLiteral("Pop"), QStringLiteral("A, B"), 1),
        start_failed_event(QStringLiteral("Pop"), QStringLiteral("X"), QStringLiteral("no such file")),
        paused_event(QStringLiteral("Pop"), QStringLiteral("A")),
        resumed_event(QStringLiteral("Pop"), QStringLiteral("A")),
        stopped_event(QStringLiteral("Pop")),
        mode_changed_event(QStringLiteral("BLACKOUT BINGO")),
        claim_event(QStringLiteral("Pop"), QStringLiteral("BINGO / PAUSE"), QStringLiteral("A"), 3),
        verified_event(v),
        tie_settled_event(t),
        claim};
    for (std::size_t i = 0; i < events.size(); ++i) {
        const NightEvent e = stamped(events[i], qint64(i) + 1);
        const QByteArray line = night_event_line(e);
        SCOPED_TRACE(line.toStdString());
        // Exactly one newline, at the end: any newline inside a text must have been escaped, or
        // the log's line-by-line reading would split the event.
        ASSERT_TRUE(line.endsWith('\n'));
        EXPECT_EQ(line.count('\n'), 1);
        // parse_night_event takes the line without its trailing newline.
        const auto back = parse_night_event(line.chopped(1));
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, e);
    }
    // verification_of turns a parsed event back into a Verification; the game, the text after the
    // newline and the song number 14 must survive the trip.
    const auto verified = parse_night_event(night_event_line(stamped(verified_event(v), 1)).chopped(1));
    const Verification back = verification_of(*verified);
    EXPECT_EQ(back.game, v.game);
    EXPECT_EQ(back.since_title, v.since_title);
    EXPECT_EQ(back.since_song, 14);
    // tie_settlement_of does the same for a tie; candidates and winners come back as equal lists.
    const TieSettlement tie =
        tie_settlement_of(*parse_night_event(night_event_line(stamped(tie_settled_event(t), 2)).chopped(1)));
    EXPECT_EQ(tie.candidates, t.candidates);
    EXPECT_EQ(tie.winners, t.winners);
}

TEST(NightEventLine, RefusesWhatIsNotAWholeEvent) {
    const QByteArray whole =
        night_event_line(stamped(mode_changed_event(QStringLiteral("SINGLE BINGO")), 5)).chopped(1);
    // The four-byte array needs its length argument, since a plain C string stops at the first
    // zero byte and would give an empty array, repeating the first case.
    const std::vector<QByteArray> refused{
        QByteArray(),
        whole.left(whole.size() - 1),                                          // cut short
        whole.left(10),                                                        // cut shorter
        QByteArray("[1, 2]"),                                                  // not an object
        QByteArray("{\"seq\": 1, \"kind\": \"paused\"}"),                      // no time
        QByteArray("{\"seq\": \"1\", \"time\": \"t\", \"kind\": \"paused\"}"), // seq not a number
        QByteArray("{\"seq\": 1, \"time\": \"t\", \"kind\": \"\"}"),           // no kind
        QByteArray("\0\0\0\0", 4), // a power cut's zero-filled block
    };
    // Every entry must give no event at all, not a partly filled one.
    for (const QByteArray& line : refused)
        EXPECT_FALSE(parse_night_event(line).has_value()) << line.toStdString();
}

TEST(NightLogRead, KeepsWholeEventsAndSetsTheRestAside) {
    // a and b are whole lines, each with its own trailing newline.
    const QByteArray a = night_event_line(stamped(console_started_event(), 1));
    const QByteArray b = night_event_line(stamped(game_chosen_event(QStringLiteral("G"), 3), 2));
    struct Case {
        const char* name;
        QByteArray bytes;
        int events;
        int damaged;
    };
    // A line counts as whole only when it parses and ends in a newline, so b without its newline
    // is damaged even though its JSON is complete; blank lines count as neither events nor damage,
    // and a broken line in the middle does not stop b after it from being read.
    const std::vector<Case> cases{
        {"empty", {}, 0, 0},
        {"whole", a + b, 2, 0},
        {"unfinished last line", a + b.left(b.size() - 5), 1, 1},
        {"whole JSON without its newline", a + b.chopped(1), 1, 1},
        {"garbage tail", a + "\x01\x02zz", 1, 1},
        {"zero-filled tail", a + QByteArray(512, '\0'), 1, 1},
        {"blank lines are nothing", a + "\n\n" + b, 2, 0},
        {"damaged line inside", a + "{\"seq\": \n" + b, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const NightLogRead read = read_night_log_bytes(c.bytes);
        EXPECT_EQ(int(read.events.size()), c.events);
        EXPECT_EQ(read.damaged_lines, c.damaged);
        // read.good holds only the whole lines: reading it again finds no damage and the same
        // number of events.
        EXPECT_EQ(read_night_log_bytes(read.good).damaged_lines, 0);
        EXPECT_EQ(int(read_night_log_bytes(read.good).events.size()), c.events);
    }
}

TEST(NightLogRecovery, DamagedTailGoesAsideAndTheLogGoesOn) {
    QTemporaryDir dir;
    const QString path = dir.filePath(night_log_file_name(QDate(2026, 12, 17)));
    {
        // The log lives in this block so it is destroyed before its file is read and rewritten
        // below.
        auto log = NightLog::open(path);
        ASSERT_TRUE(log) << log.error.toStdString();
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE((*log)->append(scripted_event(i)));
    }
    const QByteArray whole = read_all(path);
    // The first 17 bytes of the line a fourth event would get, with no newline, as a write cut off
    // partway.
    const QByteArray torn = night_event_line(stamped(scripted_event(3), 4)).left(17);
    write_all(path, whole + torn);

    NightLogRecovery recovery;
    // Opening with a recovery record moves the damaged tail into a separate file and cuts the log
    // back to its whole lines, as the checks below show.
    auto log = NightLog::open(path, &recovery);
    ASSERT_TRUE(log) << log.error.toStdString();
    EXPECT_EQ(recovery.events.size(), 3u);
    EXPECT_EQ(recovery.damaged_lines, 1);
    ASSERT_FALSE(recovery.aside_path.isEmpty());
    // The set-aside file holds the torn bytes with a newline added after them.
    EXPECT_EQ(read_all(recovery.aside_path), torn + '\n');
    EXPECT_EQ(read_all(path), whole);
    // The text for the host names the set-aside file in the platform's own separators and how many
    // whole events were kept.
    const QString told = night_log_recovery_text(recovery, path);
    EXPECT_TRUE(told.contains(QDir::toNativeSeparators(recovery.aside_path)));
    EXPECT_TRUE(told.contains(QStringLiteral("3 whole event(s)")));

    // The next event follows the last whole one, with the next number.
    const auto appended = (*log)->append(scripted_event(3));
    ASSERT_TRUE(appended);
    EXPECT_EQ(appended->seq, 4);
    const auto read = read_night_log(path);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->events.size(), 4u);
    EXPECT_EQ(read->damaged_lines, 0);
    EXPECT_EQ(read->events[3].kind, scripted_event(3).kind);

    // A whole log is left alone: nothing set aside.
    NightLogRecovery again;
    ASSERT_TRUE(NightLog::open(path, &again));
    EXPECT_TRUE(again.aside_path.isEmpty());
    // Two files in the folder: the log and the one file set aside by the earlier recovery, so this
    // open added none.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2);
}

TEST(NightLogRecovery, ALogThatCannotBeWrittenSaysSo) {
    QTemporaryDir dir;
    // The folder is not made for the log, so the open fails and its error must name the night log.
    const auto log = NightLog::open(dir.filePath(QStringLiteral("no such folder/qel_night_x.jsonl")));
    ASSERT_FALSE(log);
    EXPECT_TRUE(log.error.contains(QStringLiteral("night log"))) << log.error.toStdString();
}

// Any time before 06:00 belongs to the previous day's night: 00:30 and 05:59 map to the evening
// before, and 06:00 starts the new date.
TEST(NightOf, TheSmallHoursBelongToTheEveningBefore) {
    struct Case {
        QDateTime at;
        QDate night;
    };
    const std::vector<Case> cases{
        {QDateTime(QDate(2026, 12, 17), QTime(19, 0)), QDate(2026, 12, 17)},
        {QDateTime(QDate(2026, 12, 18), QTime(0, 30)), QDate(2026, 12, 17)},
        {QDateTime(QDate(2026, 12, 18), QTime(5, 59)), QDate(2026, 12, 17)},
        {QDateTime(QDate(2026, 12, 18), QTime(6, 0)), QDate(2026, 12, 18)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(night_of(c.at), c.night) << c.at.toString().toStdString();
    // The name is the prefix, the date in year-month-day form, then ".jsonl".
    EXPECT_EQ(night_log_file_name(QDate(2026, 12, 17)), QStringLiteral("qel_night_2026-12-17.jsonl"));
}
