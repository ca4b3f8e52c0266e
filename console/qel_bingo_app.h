#pragma once
// The application object: all state of the running program. Its operations live in the folder of the
// subsystem that owns them (library/, play/, cards/, guest_screen/, online/, app/) and stay short,
// delegating decisions to core functions. The show, the winner check and the live insight are parts
// of their own (show(), winner_check(), insight()). UI thread only.
#include "base/build_settings.h"
#include "console/dialogs.h"
#include "base/result.h"
#include "console/show_keys.h"
#include "console/show_settings.h"
#include "console/startup.h"
#include "game/card_types.h"
#include "game/library_types.h"
#include "online/online_limits.h"

#include <QImage>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QDialog;
class QEvent;
class QLabel;
class QLineEdit;
class QListWidget;
class QObject;
class QPushButton;
class QScrollArea;
class QScrollBar;
class QSlider;
class QTreeWidget;
class QWidget;
class AudioMixer;
class Insight;
class Show;
class WinnerCheck;
struct CheckGameState;
struct TrackAnalysis;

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

class QELBingoApp {
  public:
    QELBingoApp(QWidget* root, AppContext context);
    ~QELBingoApp();
    QELBingoApp(const QELBingoApp&) = delete;
    QELBingoApp& operator=(const QELBingoApp&) = delete;

    // ---- start-up: program-wide values (fixed for the run) ----
    ProgramPaths paths;
    BuildSettings settings;
    Components components;
    Dialogs dialogs;
    const QString& data_folder() const { return paths.data_folder; }

    QWidget* root = nullptr;
    // The speakers, shared by the show, the win sound and CHECK GAME's clips; null when the mixer did
    // not start, and then no sound is ever played.
    AudioMixer* audio() const { return audio_.get(); }
    bool win_sound() const { return win_sound_; } // a win sound is loaded into the mixer

    // ---- the parts ----
    Show& show() { return *show_; }
    const Show& show() const { return *show_; }
    WinnerCheck& winner_check() { return *winner_check_; }
    const WinnerCheck& winner_check() const { return *winner_check_; }
    Insight& insight() { return *insight_; }

    QString logo_path, qr_path, host_qr_path;
    bool has_logo = false, has_qr = false, has_host_qr = false;
    QString custom_background_path;

    // ---- show settings: read from their controls at the moment of use ----
    // A text that is no number fails the read, with a message naming the entry.
    Result<int> start_offset() const;
    Result<int> play_duration() const;
    Result<int> reveal_time() const;
    Result<double> fade_in_time() const;
    Result<double> fade_out_time() const;
    int guest_font_size() const;
    int card_font_size() const;
    bool auto_play_active() const;

    // ---- game library ----
    GamesLibrary games_library;
    PlaylistRef current_playlist = std::make_shared<Playlist>();
    CardDatabase card_database;
    // A folder scan shows its progress box once it has run this long.
    int library_scan_dialog_delay_ms = 300;

    // ---- Guest Screen ----
    QPointer<QWidget> guest_window;
    QPointer<QWidget> guest_canvas;
    int scroll_y = 600;
    QString guest_background_path;
    bool has_guest_background = false;
    std::optional<QImage> guest_background_image;
    std::optional<int> last_w, last_h;
    std::optional<QImage> guest_logo_image, guest_qr_image;
    bool guest_logo_tried = false, guest_qr_tried = false; // an unreadable logo or QR code is not read again
    // Scales the background off the UI thread; made at the first request.
    std::shared_ptr<class BackgroundScaler> guest_background_scaler;
    // The box that a background change owes the host once its picture has been scaled.
    struct GuestBackgroundReport {
        QString success_text;
        QString error_prefix;
    };
    std::optional<GuestBackgroundReport> guest_background_report;
    // Scaling to w x h on the worker; the newest request's picture lands in guest_background_image.
    void scale_guest_background(int w, int h);
    void on_guest_background_scaled(Result<QImage> scaled);
    // The steps shared by change_guest_background and handle_drop: copy, point the state at the copy,
    // rescale while the screen is open, and report with the caller's texts.
    void apply_new_guest_background(const QString& source, const QString& success_text,
                                 const QString& error_prefix);

    // ---- main window controls (made by setup_ui) ----
    QWidget* outer_container = nullptr;
    QScrollArea* main_scroll_area = nullptr;
    QScrollBar* main_scroll_bar = nullptr;
    QWidget* scroll_content = nullptr;
    QImage logo_img;
    QImage host_qr_photo;
    QLabel* lbl_song_counter = nullptr;
    QLabel* lbl_countdown = nullptr;
    QComboBox* game_selector = nullptr;
    QTreeWidget* tree = nullptr;
    QScrollBar* tree_scrollbar = nullptr;
    QPushButton* btn_single = nullptr;
    QPushButton* btn_double = nullptr;
    QPushButton* btn_blackout = nullptr;
    QLabel* lbl_now_playing = nullptr;
    QPushButton* btn_play_pause = nullptr;
    QPushButton* btn_next = nullptr;
    QPushButton* btn_mute = nullptr;
    QListWidget* history_list = nullptr;
    QLineEdit* edit_start = nullptr;
    QLineEdit* edit_play = nullptr;
    QLineEdit* edit_reveal = nullptr;
    QLineEdit* edit_fade_in = nullptr;
    QLineEdit* edit_fade_out = nullptr;
    QSlider* slider_guest_font = nullptr;
    QSlider* slider_card_font = nullptr;
    QCheckBox* chk_auto_play = nullptr;
    QPushButton* btn_stop = nullptr;
    QPushButton* btn_bingo = nullptr;
    QPushButton* btn_open_guest_screen = nullptr;

    // ---- app/main_window.cpp ----
    void setup_ui();
    QPushButton* create_mac_button(QWidget* parent, const QString& text, std::function<void()> command,
                                   const QString& bg);
    // Returns true when the event was consumed.
    bool on_wheel(QObject* receiver, QEvent* event);
    void search_main_library();
    // A button's colour, as create_mac_button and the playback labels set it.
    static void set_button_colour(QPushButton* button, const QString& bg);
    static void set_label_colour(QLabel* label, const QString& fg, const QString& bg);

    // ---- app/onboarding.cpp ----
    void show_startup_tutorial();
    void show_manual();
    void handle_drop(const QString& data);
    // Makes the main window a drop target whose drops reach handle_drop.
    void register_drop_target();

    // ---- app/show_keys_input.cpp ----
    // Keys for the show anywhere in the main window (and the Guest Screen), except while the host types
    // in an entry or the game selector. Installed by setup_ui.
    void install_show_keys();
    // What the key of `operation` does: the same as a click on its button, or the Guest Screen's full
    // screen on/off and off for the two keys that have no button.
    void run_show_operation(ShowOperation operation);

    // ---- app/show_settings_ops.cpp ----
    // The show settings kept between runs (app/show_settings.h). Restored by the constructor after
    // setup_ui; written whenever one of them changes.
    void restore_show_settings();
    // Writes the current values; a text that is not a number keeps the value stored before it. Does
    // nothing until the settings have been restored, so building the window writes nothing.
    void save_show_settings();
    // Master reset: the start values in every control and no settings file. The error names the file.
    Status reset_show_settings();
    // Entries, sliders and AUTO-PLAY write the settings when they change. Called once by setup_ui.
    void connect_show_settings();
    QString guest_screen_name; // the Guest Screen's chosen screen (QScreen::name()), empty when none
    std::optional<ShowSettings> stored_show_settings; // as last read or written; none until restored
    // The receiver of the controls' change signals. The controls belong to the window, which outlives
    // this object; with this gone first, a control destroyed later never saves through a dead object.
    std::unique_ptr<QObject> settings_context; // made by connect_show_settings
    bool show_settings_warned = false; // a failed write is reported once per run

    // ---- library/library_ops.cpp ----
    void load_library();
    // A failure is shown in an error box naming the file and the reason (and returned); the library
    // stays in memory and the old file stays whole.
    Status save_library();
    void local_cleanup();
    void refresh_library_ui();
    void add_new_game(std::optional<QString> folder = std::nullopt, bool auto_name = false);
    void on_game_selected();
    void rename_song_permanent();
    void delete_single_track();
    void delete_game();
    void wipe_all_memory();

    // ---- library/titles (track title rule) ----
    std::optional<QString> get_audio_title(const QString& file_path) const;
    static QString clean_filename(const QString& f);

    // ---- play/check_game_ops.cpp ----
    // CHECK GAME: checks every clip of the selected game on worker threads, with a progress window and
    // then a table of problems. Non-blocking; a second press while it runs raises its window.
    void check_game();
    void cancel_check_game();
    void finish_check_game(int generation, const std::vector<TrackAnalysis>& analyses, bool cancelled);
    void show_check_results();
    void play_checked_clip(int track);
    void mend_checked_track(int track, bool remove);
    // The CHECK GAME button and the EVEN LOUDNESS switch, as one row for the main window.
    QWidget* make_check_game_controls(QWidget* parent);
    // Sets the switch (and its check box) and writes the settings.
    void set_even_loudness(bool on);
    // Sets the switch and its check box only (restoring and resetting the settings).
    void set_even_loudness_control(bool on);
    // The playback gain of the track at `path` under even loudness (1.0 when off or not measured).
    double even_loudness_gain_for(const QString& path);
    CheckGameState& check_game_state(); // made at first use
    std::shared_ptr<CheckGameState> check_state;
    QPushButton* btn_check_game = nullptr;
    QCheckBox* chk_even_loudness = nullptr;
    bool even_loudness = false;        // stored with the show settings
    bool even_loudness_chosen = false; // the host set the switch this run: a check no longer ticks it
    int check_game_workers = 0;        // 0: one per core

    // ---- guest_screen/guest_screen_ops.cpp ----
    void open_guest_screen();
    void close_guest_screen();
    void on_guest_screen_resize(int w, int h);
    void update_guest_frame();
    void draw_guest_static_elements();
    void change_guest_background();
    // F11 and a double click: full screen on or off; opens the Guest Screen first (full screen) if closed.
    void toggle_guest_fullscreen();
    // Escape: back to a window; does nothing when the Guest Screen is not full screen.
    void leave_guest_fullscreen();
    bool guest_is_fullscreen() const;

    // ---- cards/printing_ops.cpp ----
    void generate_cards();
    void load_cards_memory();
    Status save_cards_memory();
    // The card memory file was damaged and could not be moved aside: it must not be overwritten yet.
    bool cards_file_blocked = false;
    // A large printing draws its PDF on a worker. Its result is posted to `print_target` (a PostTarget,
    // made at first use, gone with this object); `print_progress` is its open progress window, and
    // while it is open no other printing starts.
    std::unique_ptr<QObject> print_target;
    QPointer<QWidget> print_progress;

    // ---- online/cloud_library_ops.cpp and online/update_ops.cpp ----
    void sync_cloud_library();
    // Starts the update check on its own worker thread and returns at once.
    void check_for_updates();
    void prompt_update(const QString& latest_version, const QString& download_url);
    void download_update(const QString& download_url, const QString& latest_version);
    void on_success(const QString& folder);
    // Where the online workers' posts and the delayed boxes run (an OnlinePostTarget, made at first
    // use). Workers hold its channel, never this object; it goes with this object, so later posts drop.
    std::unique_ptr<QObject> online_target;
    QPointer<QDialog> cloud_dialog;    // the open cloud library dialog, if any
    QPointer<QDialog> update_window;   // the open "Downloading Update" window, if any
    OnlineLimits online_limits;        // stall and unpacking bounds; tests make them small

  private:
    void start_audio();
    void work_out_resource_paths();

    std::unique_ptr<AudioMixer> audio_;
    bool win_sound_ = false;
    // Destroyed in reverse order: the show's clock and music stop before the popup goes, and all of it
    // before the mixer.
    std::unique_ptr<Insight> insight_;
    std::unique_ptr<WinnerCheck> winner_check_;
    std::unique_ptr<Show> show_;
};
