#pragma once
// Helpers shared by the library tests: audio files on disk and the stored library line.
#include "console/startup.h"
#include "game/library_types.h"
#include "tests/support/fixtures.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <gtest/gtest.h>

// An untagged audio file, so its title comes from its name.
inline void put_audio(const QString& path, const QString& fixture = QStringLiteral("plain.mp3")) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    ASSERT_TRUE(QFile::copy(fixture_path(QStringLiteral("library/") + fixture), path)) << path.toStdString();
}

// The paths the program will settle on in this test's HOME, before the application exists.
inline ProgramPaths test_paths() {
    auto settled = settle_program_paths(QDir::homePath());
    EXPECT_TRUE(settled.value.has_value());
    return settled.value.value_or(ProgramPaths{});
}

inline QStringList titles_of(const Playlist& playlist) {
    QStringList out;
    for (const auto& s : playlist)
        out << s.title;
    return out;
}

// Readable failure messages for Qt text.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QStringList& l, std::ostream* os) {
    *os << '[' << l.join(" | ").toStdString() << ']';
}
