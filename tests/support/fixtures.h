#pragma once
// Small helpers for test files on disk.
#include <QByteArray>
#include <QString>
#include <QStringList>

// A committed sample file under tests/fixtures.
QString fixture_path(const QString& name);
// The sample clip of the given extension: 10 s, second k sounds at 400 + 100*k Hz.
QString seconds_clip(const QString& ext = QStringLiteral("mp3"));
// Writes bytes to a file, making its folder; fails the test on error.
void write_file(const QString& path, const QByteArray& bytes);
QByteArray read_file(const QString& path);
QString home_path();
// Every entry below `folder` (hidden ones and broken links too), relative to it, sorted.
QStringList files_under(const QString& folder);

// What a command-line tool printed and how it ended.
struct ToolRun {
    int exit_code = -1; // -1 when it could not start, ran past the time limit or died on a signal
    QByteArray out;
    QByteArray err;
};
// Runs a tool (found on PATH) in `working_dir` (empty: the current folder) and waits for it. Started
// from our own code with posix_spawn rather than QProcess: clang's thread checker aborts on a fork made
// inside Qt's uninstrumented library.
ToolRun run_tool(const QString& program, const QStringList& args, const QString& working_dir = {},
                 int timeout_ms = 60000);
