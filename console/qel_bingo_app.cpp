#include "console/qel_bingo_app.h"
#include "audio/audio_mixer.h"
#include "base/palette.h"
#include "console/game_store.h"
#include "console/guest_screen.h"
#include "console/insight.h"
#include "console/night.h"
#include "console/online.h"
#include "console/players.h"
#include "console/pre_show_check.h"
#include "console/printing.h"
#include "console/show.h"
#include "console/show_settings_store.h"
#include "console/winner_check.h"

#include <QDir>
#include <QFileInfo>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QWidget>

QELBingoApp::QELBingoApp(QWidget* root_window, AppContext context)
    : paths_(std::move(context.paths)), build_settings_(std::move(context.settings)),
      components_(context.components), dialogs_(std::move(context.dialogs)), root_(root_window) {
    root_->setWindowTitle(QStringLiteral("QEL Games - Music Bingo System (v%1)").arg(program_version()));
    // Within the screen's free area, or a small laptop screen starts with the bottom controls beyond its
    // edge whenever the window is not maximized; the main area scrolls to what does not fit. The frame
    // is not known before the window is shown: room is left for a title bar and borders.
    QSize size(1280, 950);
    if (const QScreen* screen = root_->screen()) {
        const int border = 8; // wider than the borders window managers draw
        const int title = root_->style()->pixelMetric(QStyle::PM_TitleBarHeight);
        const QRect area =
            screen->availableGeometry().marginsRemoved(QMargins(border, title + border, border, border));
        size = size.boundedTo(area.size());
        root_->setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size, area));
    } else {
        root_->resize(size);
    }
    root_->setWindowState(root_->windowState() | Qt::WindowMaximized);
    root_->setAutoFillBackground(true);
    root_->setStyleSheet(QStringLiteral("QWidget#qel_root { background-color: %1; }").arg(QEL_NAVY));
    root_->setObjectName(QStringLiteral("qel_root"));

    start_audio();
    work_out_resource_paths();
    // The parts are made once the resources are known; none of them touches another while it is made.
    settings_ = std::make_unique<ShowSettingsStore>(*this);
    night_ = std::make_unique<Night>(*this);
    games_ = std::make_unique<GameStore>(*this);
    online_ = std::make_unique<Online>(*this);
    precheck_ = std::make_unique<PreShowCheck>(*this);
    guest_screen_ = std::make_unique<GuestScreen>(*this);
    printing_ = std::make_unique<Printing>(*this);
    insight_ = std::make_unique<Insight>(*this);
    winner_check_ = std::make_unique<WinnerCheck>(*this);
    show_ = std::make_unique<Show>(*this);
    players_ = std::make_unique<Players>(*this);

    games_->load_library();
    games_->load_cards_memory();
    games_->local_cleanup();
    setup_ui();
    settings_->restore();
    players_->restore();
    if (components_.dnd_ok)
        register_drop_target();
    if (context.start_tutorial)
        QTimer::singleShot(1000, root_, [this] { show_startup_tutorial(); });
    if (context.start_update_check)
        online_->check_for_updates();
}

QELBingoApp::~QELBingoApp() {
    // Windows closing below must not save the settings or select a game through this object.
    settings_->stop_listening();
}

void QELBingoApp::start_audio() {
    // One guarded sequence: a mixer that does not start, or a win sound that does not load, leaves the
    // whole audio off, without a message.
    auto opened = AudioMixer::open();
    if (!opened)
        return;
    std::unique_ptr<AudioMixer> mixer = std::move(*opened);
    const QString shipped = resource_path(QStringLiteral("win.wav"));
    const QString own = paths_.win_sound_path;
    const QString chosen = QFileInfo::exists(shipped) ? shipped : (QFileInfo::exists(own) ? own : QString());
    if (!chosen.isEmpty() && !mixer->load_win_sound(chosen))
        return; // the mixer closes as `mixer` goes
    audio_ = std::move(mixer);
    win_sound_ = audio_->has_win_sound();
}

void QELBingoApp::work_out_resource_paths() {
    ResourcePaths& r = resources_;
    r.logo_path = resource_path(QStringLiteral("logo.png"));
    r.qr_path = resource_path(QStringLiteral("qrcode.png"));
    r.host_qr_path = resource_path(QStringLiteral("Host_check_in.png"));
    r.custom_background_path = QDir(paths_.data_folder).filePath(QStringLiteral("custom_tv_bg.jpg"));
    r.has_logo = QFileInfo::exists(r.logo_path);
    r.has_qr = QFileInfo::exists(r.qr_path);
    r.has_host_qr = QFileInfo::exists(r.host_qr_path);
}
