// Resident memory over a long night with the Guest Screen open at 1920 x 1080: 500 songs started with
// NEXT SONG through the real decoding helper (the dummy audio driver plays them silently), each revealed
// at once, the frames drawn as the screen draws them. Resident memory is printed after every 100 songs;
// after the first hundred (fonts, caches, the helper's pool) it should stay flat.
//
//   build/bench/bench_guest_memory [songs]        (offscreen Qt and the dummy audio driver unless set)
#include "bench/bench_main.h"
#include "console/game_store.h"
#include "console/guest_screen.h"
#include "console/qel_bingo_app.h"
#include "console/show.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QWidget>
#include <cstdio>
#include <memory>

namespace {
void pump_until(const std::function<bool()>& done, int limit_ms) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < limit_ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

} // namespace

int main(int argc, char** argv) {
    default_to_offscreen_and_silent();
    QApplication application(argc, argv);
    const int songs = argc > 1 ? std::max(1, atoi(argv[1])) : 500;
    QTemporaryDir home;
    auto settled = settle_program_paths(home.path());
    if (!settled) {
        std::fprintf(stderr, "no data folder\n");
        return 1;
    }
    QWidget root;
    AppContext ctx{*settled, BuildSettings::from_build(), Components{}, silent_dialogs()};
    ctx.start_tutorial = false;
    ctx.start_update_check = false;
    QELBingoApp app(&root, std::move(ctx));

    const QString clip = QStringLiteral(BINGO_SOURCE_DIR_FOR_BENCH "/tests/fixtures/play/seconds.mp3");
    auto playlist = std::make_shared<Playlist>();
    for (int i = 0; i < songs; ++i)
        playlist->push_back({clip, QStringLiteral("Song %1 of a night that goes on and on").arg(i + 1)});
    app.games().library().set(QStringLiteral("Night"), playlist);
    app.ui().game_selector->setEditText(QStringLiteral("Night"));
    app.games().on_game_selected();
    app.ui().edit_start->setText(QStringLiteral("0"));
    app.ui().edit_play->setText(QStringLiteral("30"));
    app.ui().edit_reveal->setText(QStringLiteral("0"));
    app.ui().edit_fade_in->setText(QStringLiteral("0"));
    app.ui().edit_fade_out->setText(QStringLiteral("0"));
    app.ui().chk_auto_play->setChecked(false);

    app.guest_screen().open();
    app.guest_screen().window()->showNormal();
    app.guest_screen().window()->resize(1920, 1080);
    pump_until([] { return false; }, 300);

    std::printf("songs\tresident_MB\n0\t%.1f\n", resident_kb() / 1024.0);
    for (int i = 1; i <= songs; ++i) {
        app.ui().btn_next->click();
        pump_until([&] { return app.show().song_revealed() || !app.show().current_song(); }, 5000);
        pump_until([] { return false; }, 100); // a few frames of the revealed title
        if (i % 100 == 0) {
            std::printf("%d\t%.1f\t(history %lld)\n", i, resident_kb() / 1024.0,
                        static_cast<long long>(app.show().history().size()));
            std::fflush(stdout);
        }
    }
    return 0;
}
