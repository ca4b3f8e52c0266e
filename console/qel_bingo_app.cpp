#include "console/qel_bingo_app.h"
#include "audio/audio_mixer.h"
#include "base/palette.h"
#include "base/setting_text.h"
#include "console/insight.h"
#include "console/show.h"
#include "console/winner_check.h"

#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QSlider>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <thread>

QELBingoApp::QELBingoApp(QWidget* root_window, AppContext context)
    : paths(std::move(context.paths)), settings(std::move(context.settings)), components(context.components),
      dialogs(std::move(context.dialogs)), root(root_window), insight_(std::make_unique<Insight>(*this)),
      winner_check_(std::make_unique<WinnerCheck>(*this)), show_(std::make_unique<Show>(*this)) {
    root->setWindowTitle(QStringLiteral("QEL Games - Music Bingo System (v%1)").arg(program_version()));
    root->resize(1280, 950);
    root->setWindowState(root->windowState() | Qt::WindowMaximized);
    root->setAutoFillBackground(true);
    root->setStyleSheet(QStringLiteral("QWidget#qel_root { background-color: %1; }").arg(QEL_NAVY));
    root->setObjectName(QStringLiteral("qel_root"));

    start_audio();
    work_out_resource_paths();
    load_library();
    load_cards_memory();
    local_cleanup();
    setup_ui();
    restore_show_settings();
    if (components.dnd_ok)
        register_drop_target();
    if (context.start_tutorial)
        QTimer::singleShot(1000, root, [this] { show_startup_tutorial(); });
    if (context.start_update_check)
        check_for_updates();
}

QELBingoApp::~QELBingoApp() {
    settings_context.reset(); // closing windows below must not save the settings through this object
    if (guest_window)
        delete guest_window.data();
}

void QELBingoApp::start_audio() {
    // One guarded sequence: a mixer that does not start, or a win sound that does not load, leaves the
    // whole audio off, without a message.
    auto opened = AudioMixer::open();
    if (!opened)
        return;
    std::unique_ptr<AudioMixer> mixer = std::move(*opened);
    const QString shipped = resource_path(QStringLiteral("win.wav"));
    const QString own = paths.win_sound_path;
    const QString chosen = QFileInfo::exists(shipped) ? shipped : (QFileInfo::exists(own) ? own : QString());
    if (!chosen.isEmpty() && !mixer->load_win_sound(chosen))
        return; // the mixer closes as `mixer` goes
    audio_ = std::move(mixer);
    win_sound_ = audio_->has_win_sound();
}

void QELBingoApp::work_out_resource_paths() {
    logo_path = resource_path(QStringLiteral("logo.png"));
    qr_path = resource_path(QStringLiteral("qrcode.png"));
    host_qr_path = resource_path(QStringLiteral("Host_check_in.png"));
    custom_background_path = QDir(paths.data_folder).filePath(QStringLiteral("custom_tv_bg.jpg"));
    guest_background_path = QFileInfo::exists(custom_background_path) ? custom_background_path : resource_path(QStringLiteral("tv_background.jpg"));
    has_guest_background = QFileInfo::exists(guest_background_path);
    has_logo = QFileInfo::exists(logo_path);
    has_qr = QFileInfo::exists(qr_path);
    has_host_qr = QFileInfo::exists(host_qr_path);
}

namespace {
Result<int> read_int_setting(const QLineEdit* entry, const QString& label) {
    return parse_setting_int(entry ? entry->text() : QString(), label);
}
Result<double> read_real_setting(const QLineEdit* entry, const QString& label) {
    return parse_setting_number(entry ? entry->text() : QString(), label);
}
} // namespace

Result<int> QELBingoApp::start_offset() const { return read_int_setting(edit_start, QStringLiteral("Start(s):")); }
Result<int> QELBingoApp::play_duration() const { return read_int_setting(edit_play, QStringLiteral("Play(s):")); }
Result<int> QELBingoApp::reveal_time() const { return read_int_setting(edit_reveal, QStringLiteral("Reveal(s):")); }
Result<double> QELBingoApp::fade_in_time() const {
    return read_real_setting(edit_fade_in, QStringLiteral("Fade In:"));
}
Result<double> QELBingoApp::fade_out_time() const {
    return read_real_setting(edit_fade_out, QStringLiteral("Fade Out:"));
}
int QELBingoApp::guest_font_size() const { return slider_guest_font ? slider_guest_font->value() : 60; }
int QELBingoApp::card_font_size() const { return slider_card_font ? slider_card_font->value() : 11; }
bool QELBingoApp::auto_play_active() const { return chk_auto_play ? chk_auto_play->isChecked() : true; }
