// A writer killed with SIGKILL at random moments of a scripted show, 200 times: after each kill the
// log is a prefix of the show's events, missing at most the one being written, and once recovered
// holds no broken line.
#include "night/night_log.h"
#include "tests/night/scripted_night.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <signal.h>
#include <thread>

namespace {
constexpr int KILLS = 200;
constexpr int KILLS_PER_LOG = 20; // a fresh night every so often keeps each reading short

// The index of the last event the helper says it appended, or -1.
int last_acknowledged(const QByteArray& out) {
    const QList<QByteArray> lines = out.split('\n');
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
        if (!it->isEmpty())
            return it->toInt();
    return -1;
}

void expect_scripted_prefix(const std::vector<NightEvent>& events) {
    for (std::size_t j = 0; j < events.size(); ++j) {
        const NightEvent expected = scripted_event(int(j));
        ASSERT_EQ(events[j].seq, qint64(j) + 1);
        ASSERT_EQ(events[j].kind, expected.kind) << "event " << j;
        ASSERT_EQ(events[j].fields, expected.fields) << "event " << j;
    }
}
} // namespace

TEST(NightLogKill, EveryKillLeavesAPrefixOfTheShow) {
    QTemporaryDir dir;
    std::mt19937 timing(20261217); // fixed, so a failure can be run again as it was
    std::uniform_int_distribution<int> delay_us(0, 20000);
    int torn_tails = 0, kills_with_progress = 0;
    QElapsedTimer took;
    took.start();
    for (int kill = 0; kill < KILLS; ++kill) {
        const QString path = dir.filePath(QStringLiteral("qel_night_%1.jsonl").arg(kill / KILLS_PER_LOG));
        const auto before = read_night_log(path);
        ASSERT_TRUE(before);
        const int had = int(before->events.size());

        QProcess helper;
        helper.start(QStringLiteral(NIGHT_LOG_HELPER), {path, QStringLiteral("1000000")});
        ASSERT_TRUE(helper.waitForStarted(5000));
        // Three kills in four wait for the first event written, so that they land among the appends
        // however slowly the helper starts; the fourth may land while it still reads the log.
        if (kill % 4 != 0) {
            ASSERT_TRUE(helper.waitForReadyRead(5000));
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us(timing)));
        ::kill(pid_t(helper.processId()), SIGKILL);
        ASSERT_TRUE(helper.waitForFinished(5000));
        ASSERT_EQ(helper.exitStatus(), QProcess::CrashExit) << "the helper ended before its kill";
        const int acked = last_acknowledged(helper.readAllStandardOutput());

        // As the kill left it: whole lines, then at most one unfinished line.
        const auto raw = read_night_log(path);
        ASSERT_TRUE(raw);
        ASSERT_LE(raw->damaged_lines, 1) << "kill " << kill;
        torn_tails += raw->damaged_lines;

        const auto recovered = recover_night_log(path);
        ASSERT_TRUE(recovered) << recovered.error.toStdString();
        const auto after = read_night_log(path);
        ASSERT_TRUE(after);
        ASSERT_EQ(after->damaged_lines, 0) << "a broken line was kept in place, kill " << kill;
        const int now = int(after->events.size());
        const int acknowledged = std::max(had, acked + 1);
        ASSERT_GE(now, acknowledged) << "an acknowledged event was lost, kill " << kill;
        ASSERT_LE(now, acknowledged + 1) << "kill " << kill;
        expect_scripted_prefix(after->events);
        if (now > had)
            ++kills_with_progress;
    }
    EXPECT_GE(kills_with_progress, KILLS * 3 / 4) << "the kills must land while events are written";
    RecordProperty("torn_tails", torn_tails);
    RecordProperty("seconds", int(took.elapsed() / 1000));
}
