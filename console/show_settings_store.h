#pragma once
// The show settings: read from their controls at the moment of use, and kept between runs in the
// data folder (console/show_settings.h has the file). Part of the application
// (QELBingoApp::settings()); UI thread only.
#include "base/result.h"
#include "console/show_settings.h"

#include <QString>
#include <memory>
#include <optional>

class QELBingoApp;
class QObject;

class ShowSettingsStore {
  public:
    explicit ShowSettingsStore(QELBingoApp& app);
    ~ShowSettingsStore();
    ShowSettingsStore(const ShowSettingsStore&) = delete;
    ShowSettingsStore& operator=(const ShowSettingsStore&) = delete;

    // ---- the values now; a text that is no number fails the read, with a message naming the entry ----
    Result<int> start_offset() const;
    Result<int> play_duration() const;
    Result<int> reveal_time() const;
    Result<double> fade_in_time() const;
    Result<double> fade_out_time() const;
    int guest_font_size() const;
    int card_font_size() const;
    bool auto_play_active() const;
    // The Guest Screen's chosen screen (QScreen::name()), empty when none.
    const QString& guest_screen_name() const { return guest_screen_name_; }
    void set_guest_screen_name(const QString& name) { guest_screen_name_ = name; }

    // ---- kept between runs ----
    // Puts the stored values into the controls. Called once the window is built.
    void restore();
    // Writes the current values; a text that is not a number keeps the value stored before it. Does
    // nothing until the settings have been restored, so building the window writes nothing.
    void save();
    // Master reset: the start values in every control and no settings file. The error names the file.
    Status reset();
    // As last read or written; none until restored.
    const std::optional<ShowSettings>& stored() const { return stored_; }

    // Entries, sliders and AUTO-PLAY write the settings when they change. Called once by setup_ui.
    void connect_controls();
    // The receiver of the controls' signals that act on the application. The controls belong to the
    // window, which outlives the application object: once this has stopped listening, a control
    // destroyed later never reaches a dead object.
    QObject* receiver() const { return receiver_.get(); }
    void stop_listening() { receiver_.reset(); }

  private:
    // Every stored value into its control (and the game mode, the screen name and the switch).
    void put_into_controls(const ShowSettings& s);

    QELBingoApp& app_;
    QString guest_screen_name_;
    std::optional<ShowSettings> stored_;
    std::unique_ptr<QObject> receiver_;
    bool warned_ = false; // a failed write is reported once per run
};
