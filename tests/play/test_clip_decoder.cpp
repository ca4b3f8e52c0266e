// Cutting a clip out of a file with FFmpeg: the path taken by every file SDL2_mixer cannot read.
#include "play/clip_decoder.h"
#include "tests/play/play_test_support.h"
#include "tests/support/fixtures.h"
#include <QDir>
#include <QtEndian>
#include <cmath>
#include <gtest/gtest.h>

namespace {
// Skips the 44-byte header and reads the first 16-bit little-endian sample of each 4-byte stereo
// frame, the left channel; a trailing partial frame is dropped, e.g. 44 + 10 bytes give 2 samples.
std::vector<qint16> left_samples(const QByteArray& wav) {
    std::vector<qint16> out;
    for (qsizetype at = 44; at + 4 <= wav.size(); at += 4)
        out.push_back(qFromLittleEndian<qint16>(wav.constData() + at));
    return out;
}

// Frequency of a steady tone by its zero crossings.
double tone_hz(const std::vector<qint16>& s, size_t from, size_t count, int rate = 44100) {
    // A sample of 0 counts as non-negative, so only true sign changes count.
    int crossings = 0;
    for (size_t i = from + 1; i < from + count && i < s.size(); ++i)
        if ((s[i - 1] < 0) != (s[i] < 0))
            ++crossings;
    // Each cycle crosses twice, so cycles divided by the window's seconds, e.g. 700 crossings in
    // 22050 samples (0.5 s) give 350 / 0.5 = 700 Hz; the duration uses `count` even when the loop
    // stops at the end of `s`.
    return crossings / 2.0 / (static_cast<double>(count) / rate);
}
} // namespace

// Each of the four formats is cut from second 3 for 2.5 s and must come back as a WAV with a
// 44-byte header: channels at offset 22, sample rate at 24, bits per sample at 34 and the data
// size at 40.
TEST(ClipDecoder, CutsTheClipFromTheStartOffsetAsCdQualityWav) {
    for (const QString& ext : {QStringLiteral("m4a"), QStringLiteral("mp3"), QStringLiteral("ogg"), QStringLiteral("wav")}) {
        SCOPED_TRACE(ext.toStdString());
        auto clip = decode_clip_to_wav(seconds_clip(ext), 3, 2.5);
        ASSERT_TRUE(clip) << clip.error.toStdString();
        const QByteArray& w = clip->wav;
        ASSERT_GT(w.size(), 44);
        EXPECT_EQ(w.left(4), QByteArray("RIFF"));
        EXPECT_EQ(w.mid(8, 8), QByteArray("WAVEfmt "));
        EXPECT_EQ(qFromLittleEndian<quint16>(w.constData() + 22), 2);     // stereo
        EXPECT_EQ(qFromLittleEndian<quint32>(w.constData() + 24), 44100u); // 44.1 kHz
        EXPECT_EQ(qFromLittleEndian<quint16>(w.constData() + 34), 16);     // s16
        // The data size equals everything after the header, so nothing trails the samples.
        EXPECT_EQ(qFromLittleEndian<quint32>(w.constData() + 40), static_cast<quint32>(w.size() - 44));
        EXPECT_NEAR(clip->clip_length_s, 2.5, 0.01);
        EXPECT_NEAR(clip->track_length_s, 10.0, 0.1);
        const auto s = left_samples(w);
        // Second 3 sounds at 700 Hz, second 4 at 800 Hz; look inside each, away from the edges.
        EXPECT_NEAR(tone_hz(s, 4410, 22050), 700, 15);
        // The clip starts at second 3, so sample 44100 is track second 4; both windows begin 0.1 s
        // (4410 samples) in and last 0.5 s.
        EXPECT_NEAR(tone_hz(s, 44100 + 4410, 22050), 800, 15);
    }
}

// 60 s from second 8 of a 10 s track leaves only 2 s, which is returned rather than an error.
TEST(ClipDecoder, ClipIsCutShortAtTheEndOfTheTrack) {
    auto clip = decode_clip_to_wav(seconds_clip(QStringLiteral("m4a")), 8, 60);
    ASSERT_TRUE(clip) << clip.error.toStdString();
    EXPECT_NEAR(clip->clip_length_s, 2.0, 0.05);
}

// A start equal to or past the 10 s length fails, and the message names the file and its length.
TEST(ClipDecoder, StartAtOrPastTheEndIsAnErrorNamingTheLength) {
    for (double start : {10.0, 11.0, 500.0}) {
        auto clip = decode_clip_to_wav(seconds_clip(QStringLiteral("m4a")), start, 5);
        ASSERT_FALSE(clip);
        EXPECT_TRUE(clip.error.contains(QStringLiteral("seconds.m4a"))) << clip.error.toStdString();
        EXPECT_TRUE(clip.error.contains(QStringLiteral("0:10"))) << clip.error.toStdString();
    }
    // 187.4 s is 3 minutes 7 seconds, shown with two-digit seconds.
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
    // Each case is written into the test home and decoded from 0 for 5 s; either an error with a
    // message or a shorter clip passes.
    for (const auto& c : cases) {
        const QString path = dir + QLatin1Char('/') + c.name;
        write_file(path, c.bytes);
        auto clip = decode_clip_to_wav(path, 0, 5);
        if (!clip) {
            EXPECT_FALSE(clip.error.isEmpty());
        } else {
            // A truncated file may still give the part it holds, but never more.
            EXPECT_LT(clip->clip_length_s, 5.0) << c.name.toStdString();
        }
    }
    // A path that does not exist must fail with its file name in the message.
    auto missing = decode_clip_to_wav(dir + QStringLiteral("/nothing_here.m4a"), 0, 5);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error.contains(QStringLiteral("nothing_here.m4a")));
}
