// Titles read from files whose tags lie past the first bytes read, and the titles of a whole folder
// read on several threads, in folder order.
#include "library/folder_scan.h"
#include "library/titles.h"
#include "tests/support/fixtures.h"

#include <QDir>
#include <QProcess>
#include <QThread>
#include <QtEndian>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QByteArray library_fixture_bytes(const char* name) {
    return read_file(fixture_path(QStringLiteral("library/") + QLatin1String(name)));
}

QByteArray be32(quint32 v) {
    QByteArray b(4, '\0');
    qToBigEndian(v, b.data());
    return b;
}
QByteArray le32(quint32 v) {
    QByteArray b(4, '\0');
    qToLittleEndian(v, b.data());
    return b;
}
QByteArray syncsafe(quint32 n) {
    return QByteArray{1, char((n >> 21) & 0x7F)} + char((n >> 14) & 0x7F) + char((n >> 7) & 0x7F) +
           char(n & 0x7F);
}
QByteArray id3v2_frame(const char* id, const QByteArray& body) {
    return QByteArray(id) + syncsafe(quint32(body.size())) + QByteArray(2, '\0') + body;
}
QByteArray id3v2_tag(const QByteArray& frames) {
    return QByteArray("ID3\x04\x00\x00", 6) + syncsafe(quint32(frames.size())) + frames;
}
QByteArray utf8_title_frame(const QByteArray& title) {
    return id3v2_frame("TIT2", QByteArray(1, '\x03') + title);
}

constexpr int FAR = 200 * 1024; // well past the bytes read first

// An ID3v2 tag whose title frame follows a big picture-like frame.
QByteArray mp3_title_behind_big_frame() {
    return id3v2_tag(id3v2_frame("PRIV", QByteArray("owner") + '\0' + QByteArray(FAR, 'x')) +
                     utf8_title_frame("Behind The Cover")) +
           library_fixture_bytes("plain.mp3");
}

// Only an ID3v1 tag, in the last 128 bytes of a long file.
QByteArray mp3_v1_at_the_end_of_a_long_file() {
    QByteArray audio;
    const QByteArray frames = library_fixture_bytes("plain.mp3");
    while (audio.size() < FAR)
        audio += frames;
    QByteArray v1 = "TAG" + QByteArray("Far V1 Title").leftJustified(30, '\0') + QByteArray(60, '\0');
    v1 += "2024" + QByteArray(30, '\0') + QByteArray(1, '\xff');
    return audio + v1;
}

// The WAV's "id3 " chunk after a large chunk that TagLib walks past.
QByteArray wav_tag_after_a_big_chunk() {
    const QByteArray wav = library_fixture_bytes("with_id3.wav");
    const QByteArray junk = "JUNK" + le32(FAR) + QByteArray(FAR, '\0');
    const QByteArray body = wav.mid(8, 4 + 8 + 16) + junk + wav.mid(8 + 4 + 8 + 16);
    return "RIFF" + le32(quint32(body.size())) + body;
}

// The M4A's metadata atom behind a large free atom.
QByteArray m4a_moov_behind_a_big_atom() {
    const QByteArray m4a = library_fixture_bytes("title.m4a");
    const qsizetype moov = m4a.indexOf("moov") - 4;
    return m4a.left(moov) + be32(8 + FAR) + "free" + QByteArray(FAR, '\0') + m4a.mid(moov);
}

TEST(ReadTagTitle, FindsTitlesThatLieFarPastTheStartOfTheFile) {
    struct Case {
        const char* name;
        QByteArray bytes;
        std::optional<QString> title;
    };
    const std::vector<Case> cases = {
        {"cover.mp3", mp3_title_behind_big_frame(), QStringLiteral("Behind The Cover")},
        {"v1.mp3", mp3_v1_at_the_end_of_a_long_file(), QStringLiteral("Far V1 Title")},
        {"junk.wav", wav_tag_after_a_big_chunk(), QStringLiteral("Wave Title")},
        {"free.m4a", m4a_moov_behind_a_big_atom(), QStringLiteral("MP4 Title")},
        // Cut inside the far part: whatever is missing reads short, never past the end.
        {"cut.mp3", mp3_title_behind_big_frame().left(FAR / 2), std::nullopt},
        {"cut.m4a", m4a_moov_behind_a_big_atom().left(FAR + 100), std::nullopt},
    };
    for (const Case& c : cases) {
        const QString path = QDir(home_path()).filePath(QLatin1String(c.name));
        write_file(path, c.bytes);
        const QByteArray before = read_file(path);
        const auto title = read_tag_title(path);
        EXPECT_EQ(title, c.title) << c.name << ": got " << title.value_or("(none)").toStdString();
        EXPECT_EQ(read_file(path), before) << c.name << " was changed by reading it";
    }
}

// What reading one file's title adds to the peak memory, in kB, measured in a child process so that
// the figure is that read's alone; the title comes back through a pipe.
long long title_peak_kb(const QString& path, std::optional<QString>* title) {
    int fds[2];
    if (::pipe(fds) != 0)
        return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        rusage before{}, after{};
        ::getrusage(RUSAGE_SELF, &before);
        const std::optional<QString> read = read_tag_title(path);
        ::getrusage(RUSAGE_SELF, &after);
        const QByteArray out =
            QByteArray::number(static_cast<long long>(after.ru_maxrss - before.ru_maxrss)) + '\n' +
            (read ? "1" + read->toUtf8() : QByteArray("0"));
        [[maybe_unused]] const auto written =
            ::write(fds[1], out.constData(), static_cast<size_t>(out.size()));
        ::_exit(0);
    }
    ::close(fds[1]);
    QByteArray answer;
    char buf[4096];
    for (ssize_t got; (got = ::read(fds[0], buf, sizeof buf)) > 0;)
        answer.append(buf, got);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    const qsizetype line = answer.indexOf('\n');
    if (line < 0)
        return -1;
    const QByteArray rest = answer.mid(line + 1);
    *title = rest.startsWith('1') ? std::optional<QString>(QString::fromUtf8(rest.mid(1))) : std::nullopt;
    return answer.left(line).toLongLong();
}

// Tags that claim gigabytes (sparse files made by a script: the disk holds a few kilobytes) cost a
// title read a few megabytes at the most, and the title after the claimed space is still found.
TEST(ReadTagTitle, AClaimOfGigabytesCostsAFewMegabytes) {
    const QString folder = QDir(home_path()).filePath(QStringLiteral("huge"));
    ASSERT_EQ(QProcess::execute(QStringLiteral("sh"),
                                {fixture_path(QStringLiteral("library/make_huge_tags.sh")), folder}),
              0);
    struct Case {
        const char* name;
        const char* title;
    };
    for (const Case& c : {Case{"huge_list.wav", "Wave Title"}, Case{"huge_id3.mp3", "Huge Tag Title"}}) {
        SCOPED_TRACE(c.name);
        std::optional<QString> title;
        const long long kb = title_peak_kb(QDir(folder).filePath(QLatin1String(c.name)), &title);
        ASSERT_GE(kb, 0);
        EXPECT_LT(kb, 32 * 1024);
        EXPECT_EQ(title, std::optional<QString>(QLatin1String(c.title)));
    }
}

TEST(TitlesOfFiles, ABigFolderGivesEveryTitleInFolderOrderWithProgressOnTheCallingThread) {
    const char* samples[] = {"padded_title.mp3", "title.m4a",     "vorbis_upper.ogg", "with_id3.wav",
                             "plain.mp3",        "not_audio.mp3", "utf16_title.mp3",  "opus.ogg"};
    const QString folder = QDir(home_path()).filePath(QStringLiteral("big folder"));
    std::vector<AudioFile> files;
    for (int i = 0; i < 700; ++i) {
        const char* sample = samples[i % std::size(samples)];
        const QString name =
            QStringLiteral("%1 - Band - Song %1%2").arg(i).arg(QLatin1String(sample).right(4));
        const QString path = QDir(folder).filePath(name);
        QByteArray bytes = library_fixture_bytes(sample);
        if (i % std::size(samples) == 0) // a title per file, so a swapped pair would show
            bytes = id3v2_tag(utf8_title_frame(QByteArray::number(i) + " Tagged")) +
                    library_fixture_bytes("plain.mp3");
        write_file(path, bytes);
        files.push_back({path, name});
    }
    for (const bool use_tags : {true, false}) {
        std::vector<int> reported;
        bool other_thread = false;
        const Qt::HANDLE caller = QThread::currentThreadId();
        const QStringList titles = titles_of_files(files, use_tags, [&](int done) {
            reported.push_back(done);
            other_thread = other_thread || QThread::currentThreadId() != caller;
        });
        ASSERT_EQ(titles.size(), qsizetype(files.size()));
        for (std::size_t i = 0; i < files.size(); ++i)
            ASSERT_EQ(titles[qsizetype(i)], track_title(files[i].path, files[i].name, use_tags))
                << files[i].name.toStdString();
        EXPECT_EQ(titles[0], use_tags ? QStringLiteral("0 Tagged") : QStringLiteral("Song 0"));
        EXPECT_FALSE(other_thread);
        ASSERT_FALSE(reported.empty());
        EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));
        EXPECT_EQ(reported.back(), int(files.size()));
    }
    EXPECT_TRUE(titles_of_files({}, true).isEmpty());
}

} // namespace
