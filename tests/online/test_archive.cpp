// Unpacking real ZIP archives: hostile member names, links, replacement, damaged archives.
#include "online/archive.h"
#include "tests/support/zip_maker.h"
#include "tests/support/fixtures.h"
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {
// The target sits three folders below the temporary folder with the archive two levels up, so any
// member that escapes upward lands in a folder the tests list.
struct Sandbox {
    QTemporaryDir dir;
    QString outer() const { return dir.path(); }
    QString target() const { return dir.filePath("deep/inner/target"); }
    QString zip() const { return dir.filePath("deep/a.zip"); }
    Sandbox() { QDir().mkpath(target()); }
};

TEST(Archive, HostileNamesStayInsideAndLinksAreNotMade) {
    Sandbox s;
    // Each entry is a name, content and an optional mode; the link member's content is its target
    // path.
    write_file(s.zip(), make_zip({
                            {"good/one.txt", "one"},
                            {"../escape1.txt", "up"},
                            {"../../../escape2.txt", "up"},
                            {"/abs.txt", "abs"},
                            {"C:\\Windows\\drive.txt", "drive"},
                            {"C:../colon.txt", "colon"},
                            {"dir\\..\\..\\back.txt", "back"},
                            {"link", "/etc/passwd", S_IFLNK | 0777},
                            {"empty_dir/", ""},
                        }));
    Status st = extract_zip(s.zip(), s.target());
    ASSERT_TRUE(st) << st.error.toStdString();
    // Parent steps, a leading slash and a drive prefix are dropped, backslashes act as separators,
    // the link member gives nothing and the empty folder is made, all inside the target.
    EXPECT_EQ(files_under(s.target()),
              (QStringList{"Windows", "Windows/drive.txt", "abs.txt", "colon.txt", "dir", "dir/back.txt",
                           "empty_dir", "escape1.txt", "escape2.txt", "good", "good/one.txt"}));
    // Nothing next to the target or above it.
    EXPECT_EQ(files_under(s.outer()).filter(QRegularExpression("^(?!deep/inner/target)")),
              (QStringList{"deep", "deep/a.zip", "deep/inner"}));
    EXPECT_EQ(read_file(s.target() + "/escape1.txt"), QByteArray("up"));
    EXPECT_FALSE(QFileInfo(s.target() + "/link").exists());
}

TEST(Archive, ALinkAlreadyInTheFolderLeadsNowhere) {
    Sandbox s;
    QTemporaryDir elsewhere;
    // QFile::link makes symbolic links: "out" is a folder link to elsewhere and victim.txt a link
    // to a file there.
    ASSERT_TRUE(QFile::link(elsewhere.path(), s.target() + "/out"));
    ASSERT_TRUE(QFile::link(elsewhere.path() + "/victim.txt", s.target() + "/victim.txt"));
    write_file(elsewhere.path() + "/victim.txt", "keep me");
    write_file(s.zip(), make_zip({{"out/planted.txt", "x"}}));
    // Members that would be written through the folder link fail, whether straight into it or into
    // a new folder below it.
    EXPECT_FALSE(extract_zip(s.zip(), s.target()));
    write_file(s.zip(), make_zip({{"out/new/planted.txt", "x"}}));
    EXPECT_FALSE(extract_zip(s.zip(), s.target()));
    EXPECT_TRUE(files_under(elsewhere.path()) == QStringList{"victim.txt"});
    // A member named like a link replaces the link, not the file it points to.
    write_file(s.zip(), make_zip({{"victim.txt", "new"}}));
    // The link itself is replaced: the file it pointed to keeps "keep me" and the target's
    // victim.txt now holds the member's bytes.
    ASSERT_TRUE(extract_zip(s.zip(), s.target()));
    EXPECT_EQ(read_file(elsewhere.path() + "/victim.txt"), QByteArray("keep me"));
    EXPECT_EQ(read_file(s.target() + "/victim.txt"), QByteArray("new"));
}

TEST(Archive, SecondUnpackReplacesMembersAndKeepsOtherFiles) {
    Sandbox s;
    write_file(s.zip(), make_zip({{"app/readme.txt", "v1"}, {"app/old.txt", "old"}}));
    ASSERT_TRUE(extract_zip(s.zip(), s.target()));
    write_file(s.target() + "/mine.txt", "host's own");
    // The second archive has only readme.txt, longer than before; old.txt from the first unpack
    // and the host's own file must stay.
    write_file(s.zip(), make_zip({{"app/readme.txt", "version two, longer"}}));
    ASSERT_TRUE(extract_zip(s.zip(), s.target()));
    EXPECT_EQ(read_file(s.target() + "/app/readme.txt"), QByteArray("version two, longer"));
    EXPECT_EQ(read_file(s.target() + "/app/old.txt"), QByteArray("old"));
    EXPECT_EQ(read_file(s.target() + "/mine.txt"), QByteArray("host's own"));
}

TEST(Archive, LargeMemberStreamsIntact) {
    Sandbox s;
    // 5 MiB where byte i is (i * 131) ^ (i >> 9) cut to a char, so the bytes vary and any
    // misplaced piece shows in the comparison.
    QByteArray big(5 * 1024 * 1024, '\0');
    for (int i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>((i * 131) ^ (i >> 9));
    write_file(s.zip(), make_zip({{"big.bin", big}}));
    ASSERT_TRUE(extract_zip(s.zip(), s.target()));
    EXPECT_EQ(read_file(s.target() + "/big.bin"), big);
}

TEST(Archive, DamagedArchivesFailWithAReason) {
    Sandbox s;
    const QByteArray good = make_zip({{"a.txt", QByteArray(100000, 'a')}});
    const std::pair<const char*, QByteArray> cases[] = {
        {"error page", "<html><body>404 Not Found</body></html>"},
        {"empty", ""},
        {"truncated", good.left(good.size() / 2)},
    };
    for (const auto& [what, bytes] : cases) {
        write_file(s.zip(), bytes);
        Status st = extract_zip(s.zip(), s.target());
        EXPECT_FALSE(st) << what;
        EXPECT_FALSE(st.error.isEmpty()) << what;
    }
    // A missing archive fails too.
    EXPECT_FALSE(extract_zip(s.dir.filePath("missing.zip"), s.target()));
}
// A small archive may unpack to a great deal: unpacking stops before either bound is passed, keeps
// the members unpacked before, and touches nothing outside. The bounds are made small here.
TEST(Archive, UnpackingStopsAtTheTotalBoundOrTheFreeSpace) {
    const QByteArray member(60000, 'z'); // compresses to a few hundred bytes
    struct Case {
        const char* what;
        // The limits are the total bound, the bytes to keep free and a function giving a path's
        // free space.
        UnpackLimits limits;
        bool ok;
        QStringList files;
        const char* says;
    };
    // The fake free space is the same whatever has been written.
    const auto free_space = [](qint64 bytes) { return [bytes](const QString&) { return bytes; }; };
    // Each member is 60000 bytes: 180000 in all fits 180000 and 181000 − 1000; the total of 150000
    // stops c after a and b (120000); free space 200070000 less 200000000 leaves 70000, so only a
    // fits; 100 free is below the amount kept free, so nothing is unpacked.
    const std::vector<Case> cases = {
        {"within both", {180000, 1000, free_space(181000)}, true, {"a.bin", "b.bin", "c.bin"}, ""},
        {"past the total",
         {150000, 1000, free_space(1000000000)},
         false,
         {"a.bin", "b.bin"},
         "more than 150000 bytes in all"},
        {"past the free space",
         {UPDATE_UNPACK_MAX_BYTES, 200000000, free_space(200000000 + 70000)},
         false,
         {"a.bin"},
         "more than the free space of the disk less 200 MB"},
        {"a full disk",
         {UPDATE_UNPACK_MAX_BYTES, UPDATE_UNPACK_KEEP_FREE_BYTES, free_space(100)},
         false,
         {},
         "free space"},
    };
    for (const Case& c : cases) {
        Sandbox s;
        write_file(s.zip(), make_zip({{"a.bin", member}, {"b.bin", member}, {"c.bin", member}}));
        const Status st = extract_zip(s.zip(), s.target(), c.limits);
        EXPECT_EQ(st.ok, c.ok) << c.what;
        if (!c.ok) {
            EXPECT_TRUE(st.error.contains(QString::fromUtf8(c.says)))
                << c.what << ": " << st.error.toStdString();
        }
        // Exactly the listed members remain, and each holds all its 60000 bytes, not a part.
        EXPECT_EQ(files_under(s.target()), c.files) << c.what;
        for (const QString& f : c.files)
            EXPECT_EQ(read_file(s.target() + "/" + f), member) << c.what;
        EXPECT_EQ(files_under(s.outer()).filter(QRegularExpression("^(?!deep/inner/target)")),
                  (QStringList{"deep", "deep/a.zip", "deep/inner"}))
            << c.what;
    }
    // The real bounds: 1 GiB in all, and 200 MB left free on the disk.
    const UnpackLimits real;
    // 1073741824 is 2^30.
    EXPECT_EQ(real.max_total_bytes, 1073741824);
    EXPECT_EQ(real.keep_free_bytes, 200000000);
}

} // namespace
