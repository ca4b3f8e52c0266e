/*
 * Table-driven tests of the library's title functions: clean_filename_text turning a file name
 * into a shown title, read_tag_title reading a tag title from a file's content, and track_title
 * choosing between the two. Each failing case is reported with its file name and, for tags, the
 * title actually read. Fixtures come from the library fixture folder; the odd-file test writes
 * under home_path().
 */
#include "library/titles.h"
#include "tests/support/fixtures.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

QString library_fixture(const QString& name) {
    return fixture_path(QStringLiteral("library/") + name);
}

struct CleanCase {
    QString file_name;
    QString title;
};

TEST(CleanFilename, EveryWorkedExampleAndTheEdgesAround) {
    // The table pins details of the cleaning. A removed bracket group leaves its surrounding
    // blanks ("Title (Live) Version" gives two spaces), and underscores become spaces. The
    // extension goes only when something precedes the dot, so ".mp3" stays whole. Leading numbers
    // and capital codes are removed ("12A-05-Sunrise" gives "Sunrise"), but lowercase codes stay
    // ("12a - 05 - Sunrise" gives "05 - Sunrise").
    const std::vector<CleanCase> cases = {
        // The worked examples.
        {"01 - Artist - Song Title.mp3", "Song Title"},
        {"12A - 05 - Golden Road (Remastered).m4a", "Golden Road"},
        {"12A-05-Sunrise.mp3", "Sunrise"},
        {"01 - 02B - Title.mp3", "Title"},
        {"3-07AB Night_Drive [Live].ogg", "Night Drive"},
        {"8A-1 - Some Band - Sunrise.wav", "Sunrise"},
        {"12a - 05 - Sunrise.mp3", "05 - Sunrise"},
        {"2 Hearts.mp3", "Hearts"},
        {"747.mp3", "747"},
        {"10 - 20.mp3", "20"},
        {"5AM - Sunrise.mp3", "Sunrise"},
        {"07. Blue Harbour - Club Mix.mp3", "Club Mix"},
        {"Some Band - 01 - Sunrise.mp3", "01 - Sunrise"},
        {"Some Band - Paper Moon (feat. Guest) [Official Video].mp3", "Paper Moon"},
        {"Title (Live) Version.mp3", "Title  Version"},
        {"Hit (Live (Paris)).mp3", "Hit )"},
        {"04_-_Some_Band_-_Paper_Moon.mp3", "04 - Some Band - Paper Moon"},
        {"Track_05.wav", "Track 05"},
        {"St. Louis Rain.mp3", "St. Louis Rain"},
        {"._song.mp3", ". song"},
        {"(Intro).mp3", ""},
        // Edges the rule names.
        {"01 - (Intro).mp3", ""},
        {"  07 - Sunrise .mp3", "Sunrise"},
        {".mp3", ".mp3"},
        {"..hidden.mp3", "..hidden"},
        {"no extension", "no extension"},
        {"ends with dot.", "ends with dot"},
        {"", ""},
        // Letter codes are the 26 ASCII capitals only, one or two of them.
        {"12ABC-05-Sunrise.mp3", "12ABC-05-Sunrise"},
        {"12\u00c9-05 Sunrise.mp3", "12\u00c9-05 Sunrise"},
        {"12A-05 Sunrise.mp3", "Sunrise"},
        {"1-2ab Sunrise.mp3", "2ab Sunrise"},
        // Unicode digits and white space count as \d and \s.
        {"\u0661\u0662 - Arabic Digits.mp3", "Arabic Digits"},
        {"\u0967\u0968A-\u0966\u0969-Devanagari.mp3", "Devanagari"},
        {"\U0001D7CF\U0001D7D0.\u00a0Math Digits.mp3", "Math Digits"},
        {"05\u3000Ideographic Space.mp3", "Ideographic Space"},
        {"\u2003Em Space Around\u2003.mp3", "Em Space Around"},
        {"12A\u00a0-\u2009 05 \u2013 Not A Hyphen.mp3", "\u2013 Not A Hyphen"},
        // Superscript and circled numbers are not decimal digits.
        {"\u00b2 Squared.mp3", "\u00b2 Squared"},
        {"\u2460 - Circled.mp3", "Circled"},
        // Brackets: shortest group, nothing across a missing closer, line breaks included.
        {"Song [A] B [C.mp3", "Song  B [C"},
        {"Song (a\nb) End.mp3", "Song  End"},
        {"Song ) (x.mp3", "Song ) (x"},
        {"[a(b]c) Tail.mp3", "c) Tail"},
        // Step 5 splits at the first " - " only; a hyphen without blanks does not split.
        {"A-B - C - D.mp3", "C - D"},
        {"Rock-n-Roll.mp3", "Rock-n-Roll"},
        {"01-.-Dots.mp3", "Dots"},
    };
    // Every case is checked even after a failure, and the input name is printed beside each
    // mismatch.
    for (const auto& c : cases)
        EXPECT_EQ(clean_filename_text(c.file_name), c.title) << c.file_name.toStdString();
}

// nullopt means no title is expected at all; an empty QString means the title is expected to read
// as empty.
struct TagCase {
    const char* file;
    std::optional<QString> title;
};

TEST(ReadTagTitle, FindsTheTitleOfEachFormatByItsContent) {
    // The format is judged by content: m4a_named.mp3 expects the MP4 title and vorbis_named.m4a
    // the Vorbis one. A missing file, a non-audio file and truncated data all expect nullopt, not
    // a failure.
    const std::vector<TagCase> cases = {
        {"padded_title.mp3", QString("Padded Title")},
        {"empty_title.mp3", QString("")},
        {"blank_title.mp3", QString("")},
        {"no_title.mp3", std::nullopt},
        {"utf16_title.mp3", QString("Caf\u00e9 \U0001F3B5")},
        {"id3v1_only.mp3", QString("V1 Title")},
        {"v2_wins_over_v1.mp3", QString("V2 Title")},
        {"plain.mp3", std::nullopt},
        {"title.m4a", QString("MP4 Title")},
        {"untitled.m4a", std::nullopt},
        {"m4a_named.mp3", QString("MP4 Title")},
        {"vorbis_upper.ogg", QString("Upper Vorbis")},
        {"vorbis_lower.ogg", QString("lower vorbis")},
        {"vorbis_named.m4a", QString("lower vorbis")},
        {"opus.ogg", QString("Opus Title")},
        {"with_id3.wav", QString("Wave Title")},
        {"plain.wav", std::nullopt},
        {"not_audio.mp3", std::nullopt},
        {"truncated.m4a", std::nullopt},
        {"empty.ogg", std::nullopt},
        {"no_such_file.mp3", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto title = read_tag_title(library_fixture(c.file));
        EXPECT_EQ(title, c.title) << c.file << ": got " << title.value_or("(none)").toStdString();
    }
}

TEST(TrackTitle, TagTitleUnlessEmptyElseTheCleanedName) {
    struct Case {
        const char* file;
        const char* shown_name;
        bool use_tags;
        QString title;
    };
    // A non-empty tag title wins only when use_tags is set. A missing or empty one falls back to
    // cleaning the shown name, not the fixture's path, so "anything.m4a" still gives "MP4 Title"
    // from its tag.
    const std::vector<Case> cases = {
        {"padded_title.mp3", "01 - Band - Name.mp3", true, "Padded Title"},
        {"padded_title.mp3", "01 - Band - Name.mp3", false, "Name"},
        {"blank_title.mp3", "02 - Blank Tag.mp3", true, "Blank Tag"},
        {"empty_title.mp3", "Track_03.mp3", true, "Track 03"},
        {"no_title.mp3", "Artist Only.mp3", true, "Artist Only"},
        {"plain.wav", "04. Untagged Wave.wav", true, "Untagged Wave"},
        {"not_audio.mp3", "(Intro).mp3", true, ""},
        {"title.m4a", "anything.m4a", true, "MP4 Title"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(track_title(library_fixture(c.file), c.shown_name, c.use_tags), c.title) << c.file;
}

// Opening a FIFO for reading with no writer blocks under POSIX, so a reader that opened it plainly
// would hang this test.
TEST(ReadTagTitle, DoesNotHangOnAPipeOrAFolderNamedLikeAudio) {
    const QString folder = home_path() + "/odd";
    // mkpath also creates the "odd" folder, and folder.mp3 becomes a directory.
    QDir().mkpath(folder + "/folder.mp3");
    EXPECT_FALSE(read_tag_title(folder + "/folder.mp3"));
    const QString fifo = folder + "/pipe.mp3";
    // ASSERT stops the test if the FIFO could not be made, so the next check never runs on a
    // missing path.
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_FALSE(read_tag_title(fifo));
}

} // namespace
