// What the listener hears: SDL's disk driver writes the mixed output (44.1 kHz, s16, stereo) to a
// file, and the sample clip's pitch tells which second of the track is playing.
#include "audio/audio_mixer.h"
#include "tests/console/play_test_support.h"
#include "tests/support/fixtures.h"
#include "console/show.h"
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtEndian>
#include <cmath>
#include <gtest/gtest.h>

namespace {
constexpr int RATE = 44100;

// Left channel of what was played, from the first audible sample on.
struct Heard {
    std::vector<double> s; // -1 .. 1
    bool empty() const { return s.empty(); }
    size_t at(double t_s) const { return static_cast<size_t>(t_s * RATE); }
    double seconds() const { return static_cast<double>(s.size()) / RATE; }

    double hz(double from_s, double to_s) const {
        int crossings = 0;
        for (size_t i = at(from_s) + 1; i < at(to_s) && i < s.size(); ++i)
            if ((s[i - 1] < 0) != (s[i] < 0))
                ++crossings;
        return crossings / 2.0 / (to_s - from_s);
    }
    double rms(double from_s, double to_s) const {
        double sum = 0;
        size_t n = 0;
        for (size_t i = at(from_s); i < at(to_s) && i < s.size(); ++i, ++n)
            sum += s[i] * s[i];
        return n ? std::sqrt(sum / static_cast<double>(n)) : 0.0;
    }
};

// Runs the application on the disk audio driver; `hear()` ends it and reads what it played.
class Listening : public ::testing::Test {
  protected:
    void SetUp() override {
        saved_driver_ = qgetenv("SDL_AUDIODRIVER");
        out_path_ = home_path() + QStringLiteral("/heard.raw");
        qputenv("SDL_AUDIODRIVER", "disk");
        qputenv("SDL_DISKAUDIOFILE", out_path_.toUtf8());
        h_ = std::make_unique<AppHarness>();
        ASSERT_NE(h_->app->audio(), nullptr);
    }
    void TearDown() override {
        h_.reset();
        qputenv("SDL_AUDIODRIVER", saved_driver_);
        qunsetenv("SDL_DISKAUDIOFILE");
    }
    QELBingoApp& app() { return **h_; }

    Heard hear() {
        h_.reset(); // closes the device, which flushes the file
        const QByteArray raw = read_file(out_path_);
        Heard heard;
        bool started = false;
        for (qsizetype at = 0; at + 4 <= raw.size(); at += 4) {
            const double v = qFromLittleEndian<qint16>(raw.constData() + at) / 32768.0;
            if (!started && std::abs(v) < 0.01)
                continue;
            started = true;
            heard.s.push_back(v);
        }
        return heard;
    }

    void play_clip(const QString& ext, const QString& start, const QString& fade_in) {
        select_game(app(), {QStringLiteral("Tone")}, ext);
        set_entries(app(), start, QStringLiteral("60"), QStringLiteral("15"), fade_in, QStringLiteral("0"));
        press(app(), app().ui().btn_next);
        ASSERT_TRUE(app().show().is_playing()) << ext.toStdString();
    }

    QByteArray saved_driver_;
    QString out_path_;
    std::unique_ptr<AppHarness> h_;
};
} // namespace

TEST_F(Listening, EveryFormatStartsAtTheOffsetAndSoundsAlike) {
    std::vector<double> levels;
    for (const QString& ext :
         {QStringLiteral("mp3"), QStringLiteral("m4a"), QStringLiteral("ogg"), QStringLiteral("wav")}) {
        SCOPED_TRACE(ext.toStdString());
        if (!h_)
            SetUp();
        play_clip(ext, QStringLiteral("2"), QStringLiteral("0"));
        EXPECT_TRUE(app().audio()->last_music_decoded()); // every format goes through the decoding helper
        pump_events(1500);
        const Heard heard = hear();
        ASSERT_GT(heard.seconds(), 1.35);
        EXPECT_NEAR(heard.hz(0.1, 0.8), 600, 12); // second 2 of the track, not second 0
        EXPECT_NEAR(heard.hz(1.1, 1.3), 700, 15);
        levels.push_back(heard.rms(0.1, 0.8));
    }
    for (double level : levels)
        EXPECT_NEAR(level, levels.front(), levels.front() * 0.15);
}

TEST_F(Listening, ClipFadesIn) {
    play_clip(QStringLiteral("m4a"), QStringLiteral("0"), QStringLiteral("1.0"));
    pump_events(1700);
    const Heard heard = hear();
    ASSERT_GT(heard.seconds(), 1.2);
    const double full = heard.rms(1.05, 1.2);
    EXPECT_LT(heard.rms(0.0, 0.1), full * 0.25);
    EXPECT_GT(heard.rms(0.4, 0.6), full * 0.3);
    EXPECT_LT(heard.rms(0.4, 0.6), full * 0.75);
}

TEST_F(Listening, TalkoverBringsTheLevelToATenth) {
    play_clip(QStringLiteral("mp3"), QStringLiteral("0"), QStringLiteral("0"));
    pump_events(600);
    app().ui().btn_mute->click();
    pump_events(600);
    const Heard heard = hear();
    ASSERT_GT(heard.seconds(), 1.1);
    const double loud = heard.rms(0.1, 0.45);
    const double quiet = heard.rms(0.85, 1.1);
    EXPECT_NEAR(quiet / loud, 0.1, 0.015);
}

TEST_F(Listening, PauseIsSilenceAndResumeContinuesWithoutFade) {
    play_clip(QStringLiteral("m4a"), QStringLiteral("2"), QStringLiteral("0"));
    pump_events(500);
    press(app(), app().ui().btn_play_pause);
    pump_events(500);
    press(app(), app().ui().btn_play_pause);
    pump_events(900);
    const Heard heard = hear();
    // Find the silent stretch.
    const size_t block = RATE / 100;
    size_t quiet_from = 0, quiet_to = 0;
    for (size_t i = 0; i + block < heard.s.size(); i += block) {
        const double r = heard.rms(static_cast<double>(i) / RATE, static_cast<double>(i + block) / RATE);
        if (r < 0.001) {
            if (!quiet_from)
                quiet_from = i;
            quiet_to = i + block;
        } else if (quiet_from) {
            break;
        }
    }
    ASSERT_GT(quiet_from, 0u);
    const double before_s = static_cast<double>(quiet_from) / RATE;
    const double resumed_s = static_cast<double>(quiet_to) / RATE;
    // The disk driver runs a little ahead of the wall clock, so the stretches are near, not exact.
    EXPECT_NEAR(resumed_s - before_s, 0.5, 0.2);
    EXPECT_NEAR(before_s, 0.5, 0.2);
    const double full = heard.rms(0.1, before_s - 0.05);
    EXPECT_GT(heard.rms(resumed_s + 0.005, resumed_s + 0.05), full * 0.8); // no new fade-in
    // The clip continues where it was paused: second 2 plays out, then second 3 follows.
    const double left_of_second = 1.0 - before_s;
    EXPECT_NEAR(heard.hz(resumed_s + 0.02, resumed_s + left_of_second - 0.06), 600, 20);
    EXPECT_NEAR(heard.hz(resumed_s + left_of_second + 0.06, resumed_s + left_of_second + 0.3), 700, 20);
}

// The track's own gain multiplies with the talkover level; a gain above 1 raises the level.
TEST_F(Listening, TrackGainMultipliesWithTalkover) {
    app().audio()->set_track_gain(0.5);
    play_clip(QStringLiteral("mp3"), QStringLiteral("0"), QStringLiteral("0"));
    pump_events(600);
    app().ui().btn_mute->click();
    pump_events(500);
    app().ui().btn_mute->click();
    app().audio()->set_track_gain(3.0);
    pump_events(500);
    EXPECT_NEAR(app().audio()->music_volume(), 1.0, 1e-9); // talkover's level is its own
    const Heard heard = hear();
    ASSERT_GT(heard.seconds(), 1.4);
    const double half = heard.rms(0.1, 0.45);
    const double ducked = heard.rms(0.75, 1.0);
    EXPECT_NEAR(ducked / half, 0.1, 0.015); // 0.5 × 0.1
    // Six times louder than at 0.5 would pass full scale: held there, never wrapped to the other sign
    // (which would pull the level down), so the level still rises well above twice the half level.
    EXPECT_GT(heard.rms(1.25, 1.4), half * 2.0);
}
