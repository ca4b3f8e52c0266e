#pragma once
// The application object: the program-wide values fixed at start-up, the main window's controls, and
// the parts of the running console, each with its own state behind a small interface:
//   show()           the show in progress (playback, clip clock, reveal, history)
//   winner_check()   the game mode and the verification of a claimed card
//   insight()        the host's live winners and first-win forecast
//   guest_screen()   the window on the venue TV
//   games()          the game library, the selected game and the card memory
//   printing()       printing card sheets
//   online()         the cloud game library and the software update
//   precheck()       CHECK GAME and even loudness
//   settings()       the show settings kept between runs
//   night()          the night log, NIGHT REPORT and the tie rule
//   players()        players' phones: their server, the cards' codes and the claims from phones
// What is left here is what belongs to the window as a whole: building it, the wheel, the keys of
// the show, drops, the tutorial and the manual. UI thread only.
#include "base/build_settings.h"
#include "console/dialogs.h"
#include "console/main_window_controls.h"
#include "console/show_keys.h"
#include "console/startup.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <memory>

class QEvent;
class QObject;
class QWidget;
class AudioMixer;
class GameStore;
class GuestScreen;
class Insight;
class Night;
class Online;
class Players;
class PreShowCheck;
class Printing;
class Show;
class ShowSettingsStore;
class WinnerCheck;

// Everything the constructor needs from start-up; tests build their own.
struct AppContext {
    ProgramPaths paths;
    BuildSettings settings;
    Components components;
    Dialogs dialogs;
    // The tutorial timer and the update check; tests switch them off unless they test them.
    bool start_tutorial = true;
    bool start_update_check = true;
};

// The shipped pictures, and where the host's own TV background is kept. Settled once at start.
struct ResourcePaths {
    QString logo_path, qr_path, host_qr_path;
    bool has_logo = false, has_qr = false, has_host_qr = false;
    QString custom_background_path; // in the data folder
};

class QELBingoApp {
  public:
    QELBingoApp(QWidget* root, AppContext context);
    ~QELBingoApp();
    QELBingoApp(const QELBingoApp&) = delete;
    QELBingoApp& operator=(const QELBingoApp&) = delete;

    // ---- fixed for the run ----
    const ProgramPaths& paths() const { return paths_; }
    const QString& data_folder() const { return paths_.data_folder; }
    const BuildSettings& build_settings() const { return build_settings_; }
    const Components& components() const { return components_; }
    const Dialogs& dialogs() const { return dialogs_; }
    const ResourcePaths& resources() const { return resources_; }
    QWidget* root() const { return root_; }
    // The speakers, shared by the show, the win sound and CHECK GAME's clips; null when the mixer did
    // not start, and then no sound is ever played.
    AudioMixer* audio() const { return audio_.get(); }
    bool win_sound() const { return win_sound_; } // a win sound is loaded into the mixer

    // ---- the main window's controls, made once by setup_ui ----
    const MainWindowControls& ui() const { return ui_; }

    // ---- the parts ----
    Show& show() { return *show_; }
    const Show& show() const { return *show_; }
    WinnerCheck& winner_check() { return *winner_check_; }
    const WinnerCheck& winner_check() const { return *winner_check_; }
    Insight& insight() { return *insight_; }
    GuestScreen& guest_screen() { return *guest_screen_; }
    const GuestScreen& guest_screen() const { return *guest_screen_; }
    GameStore& games() { return *games_; }
    const GameStore& games() const { return *games_; }
    Printing& printing() { return *printing_; }
    Online& online() { return *online_; }
    PreShowCheck& precheck() { return *precheck_; }
    const PreShowCheck& precheck() const { return *precheck_; }
    ShowSettingsStore& settings() { return *settings_; }
    const ShowSettingsStore& settings() const { return *settings_; }
    Night& night() { return *night_; }
    const Night& night() const { return *night_; }
    Players& players() { return *players_; }

    // ---- the window as a whole ----
    // Returns true when the wheel event was consumed (console/wheel.cpp).
    bool on_wheel(QObject* receiver, QEvent* event);
    // The game selector's list narrowed to the names holding what the host has typed.
    void search_main_library();
    // What the key of `operation` does: the same as a click on its button, or the Guest Screen's full
    // screen on/off and off for the two keys that have no button (console/show_keys_input.cpp).
    void run_show_operation(ShowOperation operation);
    // The start-up tutorial and the host manual (console/onboarding.cpp).
    void show_startup_tutorial();
    void show_manual();
    // Files dropped anywhere on the main window: a folder becomes a game, a picture the TV background.
    void handle_drop(const QList<QUrl>& items);

  private:
    void start_audio();
    void work_out_resource_paths();
    void setup_ui();
    void install_show_keys();
    void register_drop_target();

    ProgramPaths paths_;
    BuildSettings build_settings_;
    Components components_;
    Dialogs dialogs_;
    ResourcePaths resources_;
    QWidget* root_ = nullptr;
    MainWindowControls ui_;
    std::unique_ptr<AudioMixer> audio_;
    bool win_sound_ = false;
    // Destroyed in reverse order: the show's clock and music stop before the popup goes, every part
    // before the settings it may still write, and all of it before the mixer.
    // Made last, destroyed after every part that tells it of the show; its server's claims reach the
    // UI thread only through its own post target, so none arrives once the parts have gone.
    std::unique_ptr<Players> players_;
    std::unique_ptr<ShowSettingsStore> settings_;
    std::unique_ptr<Night> night_; // the record outlives every part that reports to it
    std::unique_ptr<GameStore> games_;
    std::unique_ptr<Online> online_;
    std::unique_ptr<PreShowCheck> precheck_;
    std::unique_ptr<GuestScreen> guest_screen_;
    std::unique_ptr<Printing> printing_;
    std::unique_ptr<Insight> insight_;
    std::unique_ptr<WinnerCheck> winner_check_;
    std::unique_ptr<Show> show_;
};
