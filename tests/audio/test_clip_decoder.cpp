// Cutting a clip out of a file: every host file is decoded by the decoding helper, in its own process.
#include "audio/decode_client.h"
#include "tests/support/fixtures.h"
#include <QDir>
#include <cmath>
#include <gtest/gtest.h>

namespace {
std::vector<qint16> left_samples(const DecodedClip& clip) {
    std::vector<qint16> out;
    for (size_t at = 0; at + 2 <= clip.samples.size(); at += 2)
        out.push_back(clip.samples[at]);
    return out;
}

double clip_seconds(const DecodedClip& clip) {
    return static_cast<double>(clip.samples.size()) / 2 / 44100;
}

// Frequency of a steady tone by its zero crossings.
double tone_hz(const std::vector<qint16>& s, size_t from, size_t count, int rate = 44100) {
    int crossings = 0;
    for (size_t i = from + 1; i < from + count && i < s.size(); ++i)
        if ((s[i - 1] < 0) != (s[i] < 0))
            ++crossings;
    return crossings / 2.0 / (static_cast<double>(count) / rate);
}
// The ten-second MP3 fixture with the frame count of its Info header set to `frames`: the length a
// damaged or crafted file claims, whatever sound it holds.
QByteArray mp3_claiming_frames(quint32 frames) {
    QByteArray bytes = read_file(seconds_clip(QStringLiteral("mp3")));
    const qsizetype info = bytes.indexOf("Info");
    EXPECT_GT(info, 0) << "the fixture has an Info header";
    for (int i = 0; i < 4; ++i)
        bytes[info + 8 + i] = static_cast<char>((frames >> (8 * (3 - i))) & 0xff);
    return bytes;
}
} // namespace

TEST(ClipDecoder, AHeaderClaimingMoreThanADayGivesNoLength) {
    // 1152 samples a frame at 44100 Hz.
    struct Case {
        const char* what;
        quint32 frames;
        double length_s; // -1: not known
    };
    const Case cases[] = {
        {"as long as its sound", 384, 10.03},
        {"23 hours, which a long mix may last", 3169687, 82799.99},
        {"three and a half years", 0xFFFFFFF0u, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = home_path() + QStringLiteral("/claims.mp3");
        write_file(path, mp3_claiming_frames(c.frames));
        const auto clip = decode_clip(path, 0, 2);
        ASSERT_TRUE(clip) << clip.error.toStdString();
        EXPECT_NEAR(clip->track_length_s, c.length_s, 0.01);
        EXPECT_NEAR(clip_seconds(*clip), 2.0, 0.05); // the sound that is there still plays
    }
}

TEST(ClipDecoder, CutsTheClipFromTheStartOffsetAsCdQualityStereo) {
    for (const QString& ext :
         {QStringLiteral("m4a"), QStringLiteral("mp3"), QStringLiteral("ogg"), QStringLiteral("wav")}) {
        SCOPED_TRACE(ext.toStdString());
        auto clip = decode_clip(seconds_clip(ext), 3, 2.5);
        ASSERT_TRUE(clip) << clip.error.toStdString();
        EXPECT_EQ(clip->samples.size() % 2, 0u); // whole stereo frames
        EXPECT_NEAR(clip_seconds(*clip), 2.5, 0.01);
        EXPECT_NEAR(clip->track_length_s, 10.0, 0.1);
        const auto s = left_samples(*clip);
        // Second 3 sounds at 700 Hz, second 4 at 800 Hz; look inside each, away from the edges.
        EXPECT_NEAR(tone_hz(s, 4410, 22050), 700, 15);
        EXPECT_NEAR(tone_hz(s, 44100 + 4410, 22050), 800, 15);
    }
}

TEST(ClipDecoder, ClipIsCutShortAtTheEndOfTheTrack) {
    auto clip = decode_clip(seconds_clip(QStringLiteral("m4a")), 8, 60);
    ASSERT_TRUE(clip) << clip.error.toStdString();
    EXPECT_NEAR(clip_seconds(*clip), 2.0, 0.05);
}

TEST(ClipDecoder, StartAtOrPastTheEndIsAnErrorNamingTheLength) {
    for (double start : {10.0, 11.0, 500.0}) {
        auto clip = decode_clip(seconds_clip(QStringLiteral("m4a")), start, 5);
        ASSERT_FALSE(clip);
        EXPECT_TRUE(clip.error.contains(QStringLiteral("seconds.m4a"))) << clip.error.toStdString();
        EXPECT_TRUE(clip.error.contains(QStringLiteral("0:10"))) << clip.error.toStdString();
    }
    EXPECT_EQ(format_track_length(187.4), QStringLiteral("3:07"));
    EXPECT_EQ(format_track_length(0), QStringLiteral("0:00"));
}

TEST(ClipDecoder, DamagedOrHostileFilesGiveAMessageNotACrash) {
    const QString dir = home_path();
    const QByteArray m4a = read_file(seconds_clip(QStringLiteral("m4a")));
    struct Case {
        QString name;
        QByteArray bytes;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("empty.m4a"), QByteArray()},
        {QStringLiteral("text.m4a"), QByteArray("this is not audio at all\n").repeated(50)},
        {QStringLiteral("truncated.m4a"), m4a.left(m4a.size() / 3)},
        {QStringLiteral("header_only.m4a"), m4a.left(64)},
        // A file name that FFmpeg would otherwise read as an address or a recipe.
        {QStringLiteral("http:evil.m4a"), QByteArray("junk")},
        {QStringLiteral("concat:a|b.m4a"), QByteArray("junk")},
    };
    for (const auto& c : cases) {
        const QString path = dir + QLatin1Char('/') + c.name;
        write_file(path, c.bytes);
        auto clip = decode_clip(path, 0, 5);
        if (!clip) {
            EXPECT_FALSE(clip.error.isEmpty());
        } else {
            // A truncated file may still give the part it holds, but never more.
            EXPECT_LT(clip_seconds(*clip), 5.0) << c.name.toStdString();
        }
    }
    auto missing = decode_clip(dir + QStringLiteral("/nothing_here.m4a"), 0, 5);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error.contains(QStringLiteral("nothing_here.m4a")));
}
