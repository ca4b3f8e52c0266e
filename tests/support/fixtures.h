#pragma once
// Small helpers for test files on disk.
#include <QByteArray>
#include <QString>
#include <QStringList>

// A committed sample file under tests/fixtures.
QString fixture_path(const QString& name);
// Writes bytes to a file, making its folder; fails the test on error.
void write_file(const QString& path, const QByteArray& bytes);
QByteArray read_file(const QString& path);
QString home_path();
// Every entry below `folder` (hidden ones and broken links too), relative to it, sorted.
QStringList files_under(const QString& folder);
