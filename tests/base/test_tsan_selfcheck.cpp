// Proves that a ThreadSanitizer build still sees a real race in our own code: the suppressions keep
// only Qt's uninstrumented queue quiet. In other builds the check is skipped.
#include "base/post.h"
#include <QCoreApplication>
#include <QObject>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>

namespace {
int planted_total = 0; // written by the worker, read by the UI thread

// A worker that hands its result over the way our workers do (a post), and, when asked, then
// writes a plain field behind the UI thread's back: nothing orders that write before the UI
// thread's read.
void planted_worker(QObject* target, int* handed_over, bool race) {
    int result = 42; // not const: a constant would not need capturing
    post_to(target, [handed_over, result] { *handed_over = result; });
    if (race)
        planted_total += result;
}

struct ChildRun {
    int exit_code = -1;
    QString output;
};

// The child is started with popen from our code, not QProcess: clang 14's runtime stops at a CHECK
// when a fork happens inside Qt Core, whose calls the suppressions tell it to ignore.
[[maybe_unused]] ChildRun run_planted(bool race) {
    const QByteArray command = QByteArray("BINGO_PLANT_RACE=") + (race ? "1" : "0") + " '" +
                               QCoreApplication::applicationFilePath().toLocal8Bit() +
                               "' --gtest_filter='ThreadSanitizerPlanted.*' 2>&1";
    ChildRun run;
    FILE* child = popen(command.constData(), "r");
    if (!child)
        return run;
    QByteArray output;
    char buffer[4096];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, child)) > 0;)
        output.append(buffer, static_cast<qsizetype>(n));
    const int status = pclose(child);
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.output = QString::fromLocal8Bit(output);
    return run;
}
} // namespace

TEST(ThreadSanitizerPlanted, WorkerHandsOver) {
    const char* plant = std::getenv("BINGO_PLANT_RACE");
    if (!plant)
        GTEST_SKIP() << "run by ThreadSanitizer.SeesARaceInOurCode";
    const bool race = plant[0] == '1';
    QObject target;
    int handed_over = 0;
    std::thread worker(planted_worker, &target, &handed_over, race);
    while (handed_over == 0)
        QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const int seen = planted_total; // races with the worker's late write when planted
    worker.join();
    EXPECT_EQ(handed_over, 42);
    EXPECT_EQ(seen, race ? 42 : 0);
}

TEST(ThreadSanitizer, SeesARaceInOurCode) {
#ifndef BINGO_TSAN
    GTEST_SKIP() << "not a ThreadSanitizer build (scripts/run_tsan_tests.sh makes one)";
#else
    const ChildRun clean = run_planted(false);
    EXPECT_EQ(clean.exit_code, 0) << clean.output.toStdString();
    EXPECT_FALSE(clean.output.contains(QStringLiteral("ThreadSanitizer: data race")))
        << clean.output.toStdString();

    const ChildRun raced = run_planted(true);
    EXPECT_EQ(raced.exit_code, 66) << raced.output.toStdString(); // TSAN_OPTIONS exitcode
    EXPECT_TRUE(raced.output.contains(QStringLiteral("ThreadSanitizer: data race")))
        << raced.output.toStdString();
    EXPECT_TRUE(raced.output.contains(QStringLiteral("planted_worker"))) << raced.output.toStdString();
#endif
}
