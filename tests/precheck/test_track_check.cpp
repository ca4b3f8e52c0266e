// The pre-show check: loudness and silence measured on real decoded PCM, the fixture game made by
// ffmpeg with one track per fault, cancelling, and the loudness file.
#include "audio/decode_client.h"
#include "audio/decode_process.h"
#include "audio/loudness.h"
#include "base/json_text.h"
#include "cards/card_fonts.h"
#include "precheck/track_check.h"
#include "tests/support/check_game.h"
#include "tests/support/fixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <thread>

namespace {
// A stereo sine of `seconds` at `dbfs` peak, `silent_from`..`silent_to` zeroed.
std::vector<int16_t> sine(double seconds, double dbfs, double silent_from = -1, double silent_to = -1) {
    const std::size_t frames = static_cast<std::size_t>(seconds * LOUDNESS_RATE_HZ);
    const double amp = std::pow(10.0, dbfs / 20.0) * 32767.0;
    std::vector<int16_t> out(2 * frames);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / LOUDNESS_RATE_HZ;
        const bool quiet = t >= silent_from && t < silent_to;
        const auto v = static_cast<int16_t>(quiet ? 0 : std::lround(amp * std::sin(2 * M_PI * 440.0 * t)));
        out[2 * i] = out[2 * i + 1] = v;
    }
    return out;
}
} // namespace

TEST(Loudness, MeasuresLoudnessPeakAndQuiet) {
    const ClipLoudness quiet = measure_loudness(sine(10, -20));
    const ClipLoudness loud = measure_loudness(sine(10, -8));
    ASSERT_TRUE(quiet.integrated_lufs && loud.integrated_lufs);
    EXPECT_NEAR(*loud.integrated_lufs - *quiet.integrated_lufs, 12.0, 0.1);
    EXPECT_NEAR(loud.sample_peak, std::pow(10.0, -8 / 20.0), 0.001);
    EXPECT_FALSE(measure_loudness(sine(5, -200)).integrated_lufs); // all zero: below the gate
    EXPECT_FALSE(measure_loudness({}).integrated_lufs);

    struct Case {
        double from, to, expected;
    };
    for (const Case c : {Case{-1, -1, 0.0}, Case{2, 6.5, 4.5}, Case{0, 10, 10.0}, Case{3, 5.9, 2.9}}) {
        SCOPED_TRACE(c.from);
        EXPECT_NEAR(longest_quiet_run_s(sine(10, -20, c.from, c.to)), c.expected, 0.11);
    }
    // -55 dBFS counts as quiet, -45 dBFS does not.
    EXPECT_NEAR(longest_quiet_run_s(sine(5, -55)), 5.0, 0.01);
    EXPECT_EQ(longest_quiet_run_s(sine(5, -45)), 0.0);
}

TEST(Loudness, GainTurnsDownAndRaisesOnlyAsFarAsThePeakAllows) {
    struct Case {
        std::optional<double> lufs;
        double peak;
        std::optional<double> target;
        double expected;
    };
    const Case cases[] = {
        {-10.0, 0.9, -22.0, std::pow(10.0, -12.0 / 20.0)}, // loud: down 12 dB
        {-28.0, 0.1, -22.0, std::pow(10.0, 6.0 / 20.0)},   // quiet with headroom: up 6 dB
        {-28.0, 0.8, -22.0, 1.25},                         // up only to full scale
        {-28.0, 1.0, -22.0, 1.0},                          // no headroom: unchanged
        {-60.0, 0.001, -22.0, 4.0},                        // never beyond the mixer's limit
        {std::nullopt, 0.5, -22.0, 1.0},                   // not measured
        {-10.0, 0.5, std::nullopt, 1.0},                   // no common level
    };
    for (const Case& c : cases)
        EXPECT_NEAR(even_loudness_gain(c.lufs, c.peak, c.target), c.expected, 1e-9);
    EXPECT_EQ(median({}), std::nullopt);
    EXPECT_EQ(median({3, 1, 2}), 2.0);
    EXPECT_EQ(median({4, 1, 2, 3}), 2.5);
}

TEST(Loudness, CacheFileRoundTripsAndADamagedOneIsKeptAside) {
    const QString path = QDir(home_path()).filePath(LOUDNESS_FILE_NAME);
    QHash<QString, LoudnessEntry> entries;
    entries.insert(loudness_key(QStringLiteral("/music/Кино.mp3"), 1234, 99, 30, 42),
                   LoudnessEntry{-17.25, true, 0.5, 1.5, 187.4, 42});
    entries.insert(loudness_key(QStringLiteral("/music/quiet.ogg"), 10, 1, 30, 42),
                   LoudnessEntry{0, false, 0, 42, 100, 42});
    ASSERT_TRUE(save_loudness_cache(path, entries).ok);
    const QByteArray stored = read_file(path);
    EXPECT_FALSE(stored.contains('\n'));
    EXPECT_TRUE(stored.contains("\\u041a")); // stored form: pure ASCII
    const LoudnessCacheLoad back = load_loudness_cache(path);
    ASSERT_EQ(back.entries.size(), 2);
    const LoudnessEntry& e = back.entries[loudness_key(QStringLiteral("/music/Кино.mp3"), 1234, 99, 30, 42)];
    EXPECT_TRUE(e.has_lufs);
    EXPECT_DOUBLE_EQ(e.lufs, -17.25);
    EXPECT_DOUBLE_EQ(e.sample_peak, 0.5);
    EXPECT_DOUBLE_EQ(e.length_s, 187.4);
    EXPECT_FALSE(back.entries[loudness_key(QStringLiteral("/music/quiet.ogg"), 10, 1, 30, 42)].has_lufs);

    write_file(path, "{\"broken");
    const LoudnessCacheLoad damaged = load_loudness_cache(path);
    EXPECT_TRUE(damaged.entries.isEmpty());
    ASSERT_FALSE(damaged.kept_aside_as.isEmpty());
    EXPECT_EQ(read_file(damaged.kept_aside_as), QByteArray("{\"broken"));
    EXPECT_TRUE(load_loudness_cache(path).entries.isEmpty()); // now simply missing
}

std::vector<TrackAnalysis> analyse_all(const Playlist& playlist, const ClipWindow& window, int workers = 2) {
    std::vector<QString> paths;
    for (const SongEntry& s : playlist)
        paths.push_back(s.file);
    std::vector<TrackAnalysis> out;
    bool was_cancelled = true;
    TrackCheckRun run(
        paths, window, {}, nullptr,
        [&](std::vector<TrackAnalysis> a, bool cancelled) {
            out = std::move(a);
            was_cancelled = cancelled;
        },
        workers);
    run.wait();
    EXPECT_FALSE(was_cancelled);
    return out;
}

TEST(TrackCheck, FixtureGameFindsEachFaultAndNothingElse) {
    const Playlist playlist = check_game_playlist();
    const ClipWindow window{30, 42};
    const std::vector<TrackAnalysis> analyses = analyse_all(playlist, window);
    ASSERT_EQ(analyses.size(), playlist.size());
    const std::vector<TrackProblem> problems =
        find_track_problems(playlist, analyses, window, card_unicode_fonts());

    std::map<QString, std::set<TrackProblemKind>> found;
    for (const TrackProblem& p : problems)
        found[playlist[static_cast<std::size_t>(p.track)].title].insert(p.kind);
    using K = TrackProblemKind;
    const std::map<QString, std::set<TrackProblemKind>> expected{
        {QStringLiteral("Gone Song"), {K::missing_file}},
        {QStringLiteral("Text File"), {K::cannot_decode}},
        {QStringLiteral("Short Song"), {K::cannot_start}},
        {QStringLiteral("Silent Gap"), {K::silent_clip}},
        {QStringLiteral("Loud Song"), {K::loudness_outlier}},
        {QStringLiteral("Same Title"), {K::duplicate_title}},
        {QStringLiteral("Ends Early"), {K::runs_into_end}},
    };
    QString listed;
    for (const TrackProblem& p : problems)
        listed += playlist[static_cast<std::size_t>(p.track)].title + QStringLiteral(": ") +
                  track_problem_text(p.kind) + QStringLiteral(" (") + p.detail + QStringLiteral(")\n");
    EXPECT_EQ(found, expected) << listed.toStdString();

    // Sorted by severity: a missing file first, the shared titles last.
    ASSERT_FALSE(problems.empty());
    EXPECT_EQ(problems.front().kind, K::missing_file);
    EXPECT_EQ(problems.back().kind, K::duplicate_title);
    for (std::size_t i = 1; i < problems.size(); ++i)
        EXPECT_LE(problems[i - 1].kind, problems[i].kind);

    // The details say what is wrong in the host's terms.
    for (const TrackProblem& p : problems) {
        SCOPED_TRACE(track_problem_text(p.kind).toStdString());
        EXPECT_FALSE(p.detail.isEmpty());
        if (p.kind == K::cannot_start) {
            EXPECT_EQ(p.detail, QStringLiteral("The track is 0:10 long; Start(s) is 30."));
        } else if (p.kind == K::loudness_outlier) {
            // "11.8 LU louder than ...": the encoder moves a tone's loudness by a few tenths.
            EXPECT_TRUE(p.detail.contains(QStringLiteral(" LU louder than the game's middle")))
                << p.detail.toStdString();
            EXPECT_NEAR(p.detail.section(QLatin1Char(' '), 0, 0).toDouble(), 12.0, 0.6)
                << p.detail.toStdString();
        } else if (p.kind == K::silent_clip) {
            // Six seconds of silence, measured in 100 ms blocks.
            EXPECT_TRUE(p.detail.endsWith(QStringLiteral(" s in a row below -50 dBFS.")))
                << p.detail.toStdString();
            EXPECT_NEAR(p.detail.section(QLatin1Char(' '), 0, 0).toDouble(), 6.0, 0.25)
                << p.detail.toStdString();
        }
    }
}

// A clip the decoding helper stops before its end (its deadline) after some sound went out is not the
// clip the show would play: the check reports the track as one that cannot be played, with the
// helper's words, and keeps no loudness for it. A clip that simply ends with the track is measured.
TEST(TrackCheck, AClipCutShortByTheHelperCannotBePlayed) {
    const QString clean = check_game_folder() + QStringLiteral("/clean_a.mp3");
    const QString script = home_path() + QStringLiteral("/cut_short.sh");
    write_file(script, QStringLiteral(
                           "#!/bin/sh\n'%1' | head -c 200000\necho 'stopped at its deadline' >&2\nexit 4\n")
                           .arg(DecoderOptions::current().helper_path)
                           .toUtf8());
    QFile::setPermissions(script, QFile::permissions(script) | QFileDevice::ExeOwner);
    const ClipWindow window{30, 42};
    qputenv("QEL_DECODER_CHILD", QFile::encodeName(script));
    const TrackAnalysis cut = analyse_track(clean, window);
    qunsetenv("QEL_DECODER_CHILD");
    EXPECT_EQ(cut.outcome, TrackAnalysis::Outcome::cannot_decode);
    EXPECT_TRUE(cut.error.contains(QStringLiteral("stopped at its deadline"))) << cut.error.toStdString();
    const auto problems = find_track_problems({{clean, QStringLiteral("Cut")}}, {cut}, window, {});
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].kind, TrackProblemKind::cannot_decode);

    const TrackAnalysis whole =
        analyse_track(check_game_folder() + QStringLiteral("/ends_early.mp3"), window);
    EXPECT_EQ(whole.outcome, TrackAnalysis::Outcome::ok) << whole.error.toStdString();
    EXPECT_NEAR(whole.decoded_s, 20.0, 0.1);
}

// The show refuses a clip that gives less than a second of sound, so the check reports it, and only
// as a clip that cannot be played.
TEST(TrackCheck, ABlipOfSoundCannotBePlayed) {
    const QString file = check_game_folder() + QStringLiteral("/ends_early.mp3"); // 50 seconds long
    struct Case {
        double start_s;
        bool blip;
    };
    for (const Case& c : {Case{49.6, true}, Case{48.5, false}}) {
        SCOPED_TRACE(c.start_s);
        const ClipWindow window{c.start_s, 42};
        const TrackAnalysis a = analyse_track(file, window);
        ASSERT_EQ(a.outcome, TrackAnalysis::Outcome::ok) << a.error.toStdString();
        const auto problems = find_track_problems({{file, QStringLiteral("Tail")}}, {a}, window, {});
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_EQ(problems[0].kind,
                  c.blip ? TrackProblemKind::cannot_decode : TrackProblemKind::runs_into_end)
            << problems[0].detail.toStdString();
        if (c.blip) {
            EXPECT_TRUE(problems[0].detail.startsWith(
                QStringLiteral("Less than a second of sound from Start(s) 49.6 on")))
                << problems[0].detail.toStdString();
        }
    }
}

TEST(TrackCheck, TitlesTheCardsCannotPrintAreReported) {
    // Analyses of clean clips; only the titles differ.
    TrackAnalysis ok;
    ok.loudness = {-20, true, 0.3, 0, 200, 42};
    ok.track_length_s = 200;
    ok.decoded_s = 42;
    // The emoji prints in the symbol font; the private-use character (an icon font's) in none.
    const Playlist playlist{{QStringLiteral("/a.mp3"), QStringLiteral("Party 🎵 Anthem \uE000")},
                            {QStringLiteral("/b.mp3"), QStringLiteral("Кино")},
                            {QStringLiteral("/c.mp3"), QStringLiteral("上を向いて歩こう")}};
    const std::vector<TrackAnalysis> analyses(3, ok);
    const auto with_fonts = find_track_problems(playlist, analyses, {30, 42}, card_unicode_fonts());
    ASSERT_EQ(with_fonts.size(), 1u);
    EXPECT_EQ(with_fonts[0].track, 0);
    EXPECT_EQ(with_fonts[0].kind, TrackProblemKind::unprintable_title);
    EXPECT_EQ(with_fonts[0].detail, QStringLiteral("The cards have no letter for: U+E000"));
    // Without embedded fonts every title outside WinAnsi is reported.
    EXPECT_EQ(find_track_problems(playlist, analyses, {30, 42}, {}).size(), 3u);
}

TEST(TrackCheck, BlankTitlesAndTitlesThatPrintBadlyAreReported) {
    TrackAnalysis ok;
    ok.loudness = {-20, true, 0.3, 0, 200, 42};
    ok.track_length_s = 200;
    ok.decoded_s = 42;
    using K = TrackProblemKind;
    struct Case {
        const char* title;
        std::vector<K> kinds;
        const char* detail; // of the last problem
    };
    const std::vector<Case> cases{
        {"", {K::blank_title}, "Its card cells would be empty. Give the track a title."},
        {"   \t ", {K::blank_title}, "Its card cells would be empty. Give the track a title."},
        {"\u200B\u200E", {K::blank_title}, "Its card cells would be empty. Give the track a title."},
        {"\u0007", {K::blank_title, K::unprintable_title}, "The cards have no letter for: U+0007"},
        // Armenian is only in the first card font, kana only in another: each prints in its own font.
        {"Արամ 上を", {}, ""},
        {"Bell\u0007 Song", {K::unprintable_title}, "The cards have no letter for: U+0007"},
        // Only the characters no font has: the emoji prints in the symbol font, a private-use
        // character (an icon font's) in none.
        {"Party 🎵\u0007\uE000", {K::unprintable_title}, "The cards have no letter for: U+0007 U+E000"},
        {"Dancing Queen", {}, ""},
        {"上を向いて歩こう", {}, ""},
        {"강남스타일 حبيبي שלום मेरा ขอใจ", {}, ""},
        // A word that even at the smallest size runs over the cell; a long title that wraps is fine.
        {"Supercalifragilisticexpialidociousandthensome",
         {K::title_too_long},
         "Even at 5 pt it runs over its card cell. Shorten the title."},
        // Japanese breaks between its characters: a long title without blanks wraps.
        {"ありがとうございましたありがとうございましたありがとうございました", {}, ""},
        {"Rock Me Amadeus Tonight Forever And Ever", {}, ""},
    };
    for (const Case& c : cases) {
        const QString title = QString::fromUtf8(c.title);
        SCOPED_TRACE(title.toStdString());
        const auto problems =
            find_track_problems({{QStringLiteral("/a.mp3"), title}}, {ok}, {30, 42}, card_unicode_fonts());
        std::vector<K> kinds;
        for (const TrackProblem& p : problems)
            kinds.push_back(p.kind);
        EXPECT_EQ(kinds, c.kinds);
        if (!problems.empty()) {
            EXPECT_EQ(problems.back().detail, QString::fromUtf8(c.detail));
        }
    }
    // Two blank titles are blank, and the same title twice too; the blank comes first.
    const auto two =
        find_track_problems({{QStringLiteral("/a.mp3"), QString()}, {QStringLiteral("/b.mp3"), QString()}},
                            {ok, ok}, {30, 42}, card_unicode_fonts());
    ASSERT_EQ(two.size(), 4u);
    EXPECT_EQ(two[0].kind, K::blank_title);
    EXPECT_EQ(two[1].kind, K::blank_title);
    EXPECT_EQ(two[2].kind, K::duplicate_title);
    EXPECT_EQ(track_problem_text(K::blank_title), QStringLiteral("Title is blank"));
    EXPECT_EQ(track_problem_text(K::title_too_long), QStringLiteral("Title too long for a card"));
    // A word wider than the cell at the slider's top that the cards set smaller is no problem.
    const QString word = QStringLiteral("Antidisestablishmentarianism");
    for (const auto& [size, kinds] : std::vector<std::pair<int, std::vector<K>>>{{8, {}}, {16, {}}}) {
        std::vector<K> found;
        for (const TrackProblem& p : find_track_problems({{QStringLiteral("/a.mp3"), word}}, {ok}, {30, 42},
                                                         card_unicode_fonts(), size))
            found.push_back(p.kind);
        EXPECT_EQ(found, kinds) << size;
    }
}

TEST(TrackCheck, CancelStopsTheWorkers) {
    const Playlist game = check_game_playlist();
    std::vector<QString> paths;
    for (int i = 0; i < 20; ++i)
        paths.push_back(game[0].file); // a real decode each time: nothing is known yet
    std::atomic<int> done_calls{0};
    std::atomic<bool> cancelled_seen{false};
    std::atomic<TrackCheckRun*> self{nullptr};
    TrackCheckRun run(
        paths, {30, 42}, {},
        [&](int, const QString&, const TrackAnalysis&) {
            while (!self.load())
                std::this_thread::yield();
            self.load()->cancel();
        },
        [&](std::vector<TrackAnalysis>, bool cancelled) {
            ++done_calls;
            cancelled_seen = cancelled;
        },
        2);
    self = &run;
    run.wait();
    EXPECT_EQ(run.running_workers(), 0);
    EXPECT_EQ(done_calls.load(), 1);
    EXPECT_TRUE(cancelled_seen.load());
    // The workers finish the tracks in hand and take no more.
    EXPECT_LE(run.finished(), 4);
}
