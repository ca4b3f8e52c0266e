// Unpacking real ZIP archives: hostile member names, links, replacement, damaged archives.
#include "online/archive.h"
#include "tests/online/zip_maker.h"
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
struct Sandbox {
    QTemporaryDir dir;
    QString outer() const { return dir.path(); }
    QString target() const { return dir.filePath("deep/inner/target"); }
    QString zip() const { return dir.filePath("deep/a.zip"); }
    Sandbox() { QDir().mkpath(target()); }
};

TEST(Archive, HostileNamesStayInsideAndLinksAreNotMade) {
    Sandbox s;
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
    ASSERT_TRUE(QFile::link(elsewhere.path(), s.target() + "/out"));
    ASSERT_TRUE(QFile::link(elsewhere.path() + "/victim.txt", s.target() + "/victim.txt"));
    write_file(elsewhere.path() + "/victim.txt", "keep me");
    write_file(s.zip(), make_zip({{"out/planted.txt", "x"}}));
    EXPECT_FALSE(extract_zip(s.zip(), s.target()));
    write_file(s.zip(), make_zip({{"out/new/planted.txt", "x"}}));
    EXPECT_FALSE(extract_zip(s.zip(), s.target()));
    EXPECT_TRUE(files_under(elsewhere.path()) == QStringList{"victim.txt"});
    // A member named like a link replaces the link, not the file it points to.
    write_file(s.zip(), make_zip({{"victim.txt", "new"}}));
    ASSERT_TRUE(extract_zip(s.zip(), s.target()));
    EXPECT_EQ(read_file(elsewhere.path() + "/victim.txt"), QByteArray("keep me"));
    EXPECT_EQ(read_file(s.target() + "/victim.txt"), QByteArray("new"));
}

TEST(Archive, SecondUnpackReplacesMembersAndKeepsOtherFiles) {
    Sandbox s;
    write_file(s.zip(), make_zip({{"app/readme.txt", "v1"}, {"app/old.txt", "old"}}));
    ASSERT_TRUE(extract_zip(s.zip(), s.target()));
    write_file(s.target() + "/mine.txt", "host's own");
    write_file(s.zip(), make_zip({{"app/readme.txt", "version two, longer"}}));
    ASSERT_TRUE(extract_zip(s.zip(), s.target()));
    EXPECT_EQ(read_file(s.target() + "/app/readme.txt"), QByteArray("version two, longer"));
    EXPECT_EQ(read_file(s.target() + "/app/old.txt"), QByteArray("old"));
    EXPECT_EQ(read_file(s.target() + "/mine.txt"), QByteArray("host's own"));
}

TEST(Archive, LargeMemberStreamsIntact) {
    Sandbox s;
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
    EXPECT_FALSE(extract_zip(s.dir.filePath("missing.zip"), s.target()));
}
} // namespace
