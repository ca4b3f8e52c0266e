#include "tests/support/check_game.h"
#include "tests/support/fixtures.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <gtest/gtest.h>

// Made once by make_check_game.sh. Tests of several programs run in parallel processes: each makes the
// game in a folder of its own and renames it into place, so no test ever reads a file that another is
// still writing.
QString check_game_folder() {
    static const QString folder = [] {
        const QString dir = QStringLiteral(BINGO_BINARY_DIR "/tests/check_game_fixture");
        if (!QFileInfo::exists(dir)) {
            const QString own = dir + QStringLiteral(".making-%1").arg(QCoreApplication::applicationPid());
            const ToolRun run =
                run_tool(QStringLiteral("bash"),
                         {QStringLiteral(BINGO_SOURCE_DIR "/tests/support/make_check_game.sh"), own},
                         QString(), 300000);
            EXPECT_EQ(run.exit_code, 0) << run.err.toStdString();
            // Fails when another process got there first; its game is the same.
            if (::rename(QFile::encodeName(own).constData(), QFile::encodeName(dir).constData()) != 0)
                QDir(own).removeRecursively();
        }
        return dir;
    }();
    return folder;
}

Playlist check_game_playlist() {
    const QString d = check_game_folder() + QLatin1Char('/');
    return {
        {d + QStringLiteral("clean_a.mp3"), QStringLiteral("Clean MP3")},
        {d + QStringLiteral("missing.mp3"), QStringLiteral("Gone Song")},
        {d + QStringLiteral("clean_b.ogg"), QStringLiteral("Clean Ogg")},
        {d + QStringLiteral("text_file.mp3"), QStringLiteral("Text File")},
        {d + QStringLiteral("short.mp3"), QStringLiteral("Short Song")},
        {d + QStringLiteral("clean_c.m4a"), QStringLiteral("Clean M4A")},
        {d + QStringLiteral("silent_gap.mp3"), QStringLiteral("Silent Gap")},
        {d + QStringLiteral("loud.mp3"), QStringLiteral("Loud Song")},
        {d + QStringLiteral("dup_1.mp3"), QStringLiteral("Same Title")},
        {d + QStringLiteral("dup_2.ogg"), QStringLiteral("Same Title")},
        {d + QStringLiteral("cyrillic.mp3"), QStringLiteral("Кино — Группа крови")},
        {d + QStringLiteral("clean_d.wav"), QStringLiteral("Clean WAV")},
        {d + QStringLiteral("ends_early.mp3"), QStringLiteral("Ends Early")},
    };
}
