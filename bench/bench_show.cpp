// A scripted show with a probe on the UI thread: 30 songs of mixed formats with reveal, talkover and
// pause, the Guest Screen open at 3840 x 2160 with a background change, two verifications, printing
// 100 sheets and adding a folder of 500 files in between. A 5 ms timer on the UI thread measures how
// late it fires; the longest and the 99th-percentile delay tell whether the console ever stalls.
// Targets: longest under 50 ms, 99th percentile under 16 ms.
//
// Run: build-h/bench/bench_show            (offscreen Qt and the dummy audio driver unless set)
// The delay is reported twice: as wall time, and as the UI thread's own CPU time during the late
// interval. On a machine shared with other work, wall time also counts time the scheduler gave to other
// processes; a stall of ours shows in both columns. Each step's worst delay is listed, so a stall has a
// name.
#include "bench/bench_main.h"
#include "console/game_store.h"
#include "console/guest_screen.h"
#include "console/printing.h"
#include "console/qel_bingo_app.h"
#include "console/show.h"
#include "console/winner_check.h"
#include <QApplication>
#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace {
// The probe's period; a firing's lateness is measured against it.
constexpr int PROBE_MS = 5;

// CPU time of the calling thread; the Probe calls it from its timer on the UI thread, so the time
// is the UI thread's.
qint64 thread_cpu_ns() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Fires every 5 ms on the UI thread and records how late each firing was, under the name of the step
// that was running.
class Probe {
  public:
    Probe() {
        // A precise timer keeps Qt from stretching 5 ms intervals, which would show as false
        // lateness.
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(PROBE_MS);
        QObject::connect(&timer_, &QTimer::timeout, [this] { fired(); });
    }
    void start() {
        // The baselines are set just before the timer starts, so the first firing measures from
        // the start.
        clock_.start();
        last_ns_ = clock_.nsecsElapsed();
        last_cpu_ns_ = thread_cpu_ns();
        timer_.start();
    }
    void stop() { timer_.stop(); }
    void set_step(const char* name) {
        // Prints only when the step changes; step_ is a std::string, so the same text through
        // another pointer counts as the same step.
        if (step_ != name)
            std::fprintf(stderr, "[%6.1f s] %s\n", double(clock_.elapsed()) / 1000.0, name);
        step_ = name;
    }

    // One entry per firing, in order.
    std::vector<double> wall_ms, cpu_ms;
    struct Worst {
        double wall_ms = 0, cpu_ms = 0;
        int samples = 0;
    };
    // Sorted by name; step_order keeps the order steps were first seen, for the report.
    std::map<std::string, Worst> by_step;
    std::vector<std::string> step_order;

  private:
    // A firing 12 ms after the last is 7 ms late; early firings count as 0. Each step is set
    // before its work begins, so a firing held up by that work is charged to it.
    void fired() {
        const qint64 now = clock_.nsecsElapsed();
        const qint64 cpu = thread_cpu_ns();
        const double late = std::max(0.0, double(now - last_ns_) / 1e6 - PROBE_MS);
        // The CPU the UI thread spent beyond what one quiet interval needs.
        const double busy = double(cpu - last_cpu_ns_) / 1e6;
        last_ns_ = now;
        last_cpu_ns_ = cpu;
        wall_ms.push_back(late);
        cpu_ms.push_back(busy);
        // Checked before operator[], which would insert the step and hide that it is new.
        if (!by_step.count(step_))
            step_order.push_back(step_);
        Worst& w = by_step[step_];
        w.wall_ms = std::max(w.wall_ms, late);
        w.cpu_ms = std::max(w.cpu_ms, busy);
        ++w.samples;
    }

    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ns_ = 0, last_cpu_ns_ = 0;
    std::string step_ = "start";
};

// A nested loop, so the probe timer and all other events keep running during the wait.
void run_for(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop until `done` holds (checked every 2 ms) or `timeout_ms` passes.
bool run_until(const std::function<bool()>& done, int timeout_ms) {
    QElapsedTimer guard;
    guard.start();
    // Checked before the first wait, so a `done` that already holds returns at once.
    while (!done()) {
        if (guard.elapsed() > timeout_ms)
            return false;
        run_for(2);
    }
    return true;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    // Rank rounded over size minus 1: 1000 values at p 0.99 give 989.51, index 989; p 1.0 gives
    // the last. It returns 0 on empty.
    const auto i = static_cast<std::size_t>(p * double(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

// A box the console would have shown, recorded in order by the silent dialogs.
struct Shown {
    QString kind, title, text;
};

// A 4000 x 3000 photo-like picture (gradients and detail, so it does not compress to nothing).
void make_background(const QString& path) {
    QImage image(4000, 3000, QImage::Format_RGB32);
    // A fixed seed, so the picture is the same on every run.
    quint32 noise = 12345;
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            noise = noise * 1664525u + 1013904223u;
            // The top 5 bits, 0 to 31, are added to the gradients and wrap at 255: at x = 2000 red
            // is 127 plus n.
            const int n = int(noise >> 27);
            line[x] = qRgb((x * 255 / 4000 + n) & 255, (y * 255 / 3000 + n) & 255, (x ^ y) & 255);
        }
    }
    image.save(path, "JPEG", 90);
}

bool copy_show_songs(const QString& folder) {
    // Cycles mp3, ogg, m4a, wav: the first is "01 - Show Song 1.mp3", the last "30 - Show Song
    // 30.ogg". It stops at the first copy that fails, and QFile::copy does not overwrite an
    // existing file.
    QDir().mkpath(folder);
    const char* formats[] = {"mp3", "ogg", "m4a", "wav"};
    for (int i = 0; i < 30; ++i) {
        const QString ext = QString::fromLatin1(formats[i % 4]);
        const QString from = QStringLiteral(BINGO_SOURCE_DIR_FOR_BENCH "/tests/fixtures/play/seconds.") + ext;
        const QString to = QDir(folder).filePath(
            QStringLiteral("%1 - Show Song %2.%3").arg(i + 1, 2, 10, QLatin1Char('0')).arg(i + 1).arg(ext));
        if (!QFile::copy(from, to))
            return false;
    }
    return true;
}
} // namespace

int main(int argc, char** argv) {
    default_to_offscreen_and_silent();
    QApplication application(argc, argv);

    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    auto settled = settle_program_paths(home.path());
    if (!settled) {
        std::fprintf(stderr, "no data folder: %s\n", qPrintable(settled.error));
        return 1;
    }
    const QString show_folder = QDir(home.path()).filePath(QStringLiteral("Friday Show"));
    const QString big_folder = QDir(home.path()).filePath(QStringLiteral("Big Folder"));
    const QString background = QDir(home.path()).filePath(QStringLiteral("venue photo.jpg"));
    if (!copy_show_songs(show_folder)) {
        std::fprintf(stderr, "could not copy the show songs\n");
        return 1;
    }
    // QProcess::execute returns the script's exit code, or a negative value if it cannot start or
    // crashes; all of those are not 0.
    const int corpus =
        QProcess::execute(QStringLiteral("python3"),
                          {QStringLiteral(BINGO_SOURCE_DIR_FOR_BENCH "/bench/make_library_corpus.py"),
                           big_folder, QStringLiteral("500")});
    if (corpus != 0) {
        std::fprintf(stderr, "bench/make_library_corpus.py failed\n");
        return 1;
    }
    make_background(background);

    std::vector<Shown> shown;
    Dialogs d = silent_dialogs();
    // Builds a recorder for one kind of box; kind is a string literal, so the pointer stays valid.
    auto box = [&shown](const char* kind) {
        return [&shown, kind](QWidget*, const QString& title, const QString& text) {
            shown.push_back({QString::fromLatin1(kind), title, text});
        };
    };
    d.info = box("info");
    d.warning = box("warning");
    d.error = box("error");
    // Accepts whatever text the console proposes.
    d.ask_text = [](QWidget*, const QString&, const QString&, const QString& initial) {
        return std::optional<QString>(initial);
    };
    int answer_sheets = 100;
    // Reads answer_sheets when asked, by reference, so setting it to 5 later changes the next
    // printing.
    d.ask_integer = [&answer_sheets](QWidget*, const QString&, const QString&) {
        return std::optional<int>(answer_sheets);
    };
    // Every file choice gets the venue photo.
    d.choose_file = [background](QWidget*, const QString&, const QString&) {
        return std::optional<QString>(background);
    };

    QWidget root;
    AppContext ctx{*settled, BuildSettings::from_build(), detect_components(), d};
    ctx.start_tutorial = false;
    ctx.start_update_check = false;
    auto app = std::make_unique<QELBingoApp>(&root, std::move(ctx));
    root.resize(1280, 800);
    root.show();
    app->ui().edit_start->setText(QStringLiteral("2"));
    app->ui().edit_play->setText(QStringLiteral("3"));
    app->ui().edit_reveal->setText(QStringLiteral("1"));
    app->ui().edit_fade_in->setText(QStringLiteral("0.5"));
    app->ui().edit_fade_out->setText(QStringLiteral("0.5"));
    app->ui().chk_auto_play->setChecked(false);

    Probe probe;
    probe.start();
    // The first 200 ms are charged to the step "start", before any scripted work.
    run_for(200);
    auto seen = [&shown](const QString& title) {
        return std::any_of(shown.begin(), shown.end(), [&](const Shown& s) { return s.title == title; });
    };
    bool ok = true;
    auto expect = [&ok](bool held, const char* what) {
        if (!held) {
            std::fprintf(stderr, "the show did not go as scripted: %s\n", what);
            ok = false;
        }
    };

    probe.set_step("add the show's folder (30 files)");
    app->games().add_new_game(show_folder, true);
    // Done when an info box titled "Game Added" is recorded; the game takes the folder's name,
    // "Friday Show".
    expect(run_until([&] { return seen(QStringLiteral("Game Added")); }, 30000), "the show's game was added");
    const QString show_game = QFileInfo(show_folder).fileName();

    probe.set_step("print 100 sheets");
    // Any new box ends the wait; the Success title is checked apart, so a failure box ends the
    // wait but fails the check.
    const std::size_t before_print = shown.size();
    QElapsedTimer print_clock;
    print_clock.start();
    app->printing().generate_cards();
    expect(run_until([&] { return shown.size() > before_print; }, 120000), "printing finished");
    expect(seen(QStringLiteral("Success")), "printing succeeded");
    std::printf("printing 100 sheets took %lld ms from the question to the success box\n",
                static_cast<long long>(print_clock.elapsed()));
    run_for(200);
    // The largest printing still done on the UI thread.
    probe.set_step("print 5 sheets (done at once)");
    answer_sheets = 5;
    const std::size_t before_small = shown.size();
    app->printing().generate_cards();
    // Checked without waiting, since this printing finishes inside the call.
    expect(shown.size() > before_small, "the small printing finished at once");
    run_for(200);

    probe.set_step("open the Guest Screen");
    app->guest_screen().open();
    run_for(300);
    probe.set_step("Guest Screen to 3840 x 2160");
    // The window may be null, so the resize is skipped then.
    if (app->guest_screen().window())
        app->guest_screen().window()->resize(3840, 2160);
    run_for(1500);
    probe.set_step("change the Guest Screen background");
    const std::size_t before_bg = shown.size();
    // choose_file answers with the 4000 x 3000 photo.
    app->guest_screen().change_background();
    expect(run_until([&] { return shown.size() > before_bg; }, 30000), "the background change was reported");
    run_for(500);

    // Opens the popup, enters the card, and expects a box from the verify call itself before
    // closing the popup.
    auto verify = [&](const char* card) {
        probe.set_step("verification");
        app->winner_check().show_bingo_popup();
        run_for(300);
        if (app->winner_check().popup_card_entry())
            app->winner_check().popup_card_entry()->setText(QString::fromLatin1(card));
        const std::size_t before = shown.size();
        app->winner_check().process_popup_verify();
        expect(shown.size() > before, "the verification answered");
        run_for(300);
        app->winner_check().close_pop_and_continue(std::nullopt);
        run_for(300);
    };

    // Each song takes at least 2300 ms. Song 9 has a talkover, a pause and the verification of
    // card 7; song 21 has both extras.
    for (int song = 0; song < 30; ++song) {
        probe.set_step("song start (NEXT SONG)");
        app->ui().btn_next->click();
        run_for(700);
        probe.set_step("playing, reveal");
        // Songs 0, 3, up to 27: 10 talkovers.
        if (song % 3 == 0) {
            probe.set_step("talkover");
            app->ui().btn_mute->click();
            run_for(400);
            app->ui().btn_mute->click();
        }
        // Songs 1, 5, up to 29: 8 pauses.
        if (song % 4 == 1) {
            probe.set_step("pause and resume");
            app->ui().btn_play_pause->click();
            run_for(400);
            app->ui().btn_play_pause->click();
        }
        // Back to the base step after the extras, so the long wait is charged to it.
        probe.set_step("playing, reveal");
        run_for(1600);
        if (song == 9)
            verify("7");
        if (song == 14) {
            probe.set_step("add a folder of 500 files");
            const std::size_t before = shown.size();
            app->games().add_new_game(big_folder, true);
            expect(run_until([&] { return shown.size() > before; }, 120000), "the big folder was added");
            run_for(300);
            // Back to the show's game: selecting it restarts its queue, as a host would.
            probe.set_step("select the show's game");
            if (app->ui().game_selector)
                app->ui().game_selector->setCurrentText(show_game);
            app->games().on_game_selected();
            run_for(300);
        }
        if (song == 24)
            verify("12");
    }
    probe.set_step("stop");
    app->show().stop_audio_logic();
    run_for(300);
    probe.stop();

    std::printf("%-40s %12s %12s %8s\n", "step", "worst wall", "worst cpu", "probes");
    for (const std::string& name : probe.step_order) {
        const Probe::Worst& w = probe.by_step[name];
        std::printf("%-40s %9.1f ms %9.1f ms %8d\n", name.c_str(), w.wall_ms, w.cpu_ms, w.samples);
    }
    std::printf("\nprobe firings: %zu\n", probe.wall_ms.size());
    // The longest wall delay over all firings, checked against the 50 ms target.
    const double longest = *std::max_element(probe.wall_ms.begin(), probe.wall_ms.end());
    const double p99 = percentile(probe.wall_ms, 0.99);
    std::printf("delay (wall):        longest %.1f ms, p99 %.1f ms\n", longest, p99);
    std::printf("UI thread CPU per interval: longest %.1f ms, p99 %.1f ms\n",
                *std::max_element(probe.cpu_ms.begin(), probe.cpu_ms.end()), percentile(probe.cpu_ms, 0.99));
    std::printf("target: longest < 50 ms, p99 < 16 ms: %s\n", longest < 50 && p99 < 16 ? "met" : "NOT met");
    // Error boxes are printed so a failed step shows its reason.
    for (const Shown& s : shown)
        if (s.kind == QLatin1String("error"))
            std::printf("error box: %s: %s\n", qPrintable(s.title), qPrintable(s.text));
    app.reset();
    // 2 when the show did not go as scripted; setup failures returned 1 earlier.
    return ok ? 0 : 2;
}
