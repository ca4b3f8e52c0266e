#pragma once
// CHECK GAME and even loudness: the pre-show check of the selected game on worker threads, its
// windows, and the per-track gain that playback applies. Part of the application
// (QELBingoApp::precheck()); UI thread only.
#include <QString>
#include <memory>
#include <vector>

class QCheckBox;
class QLabel;
class QELBingoApp;
class QPushButton;
class QTimer;
class QWidget;
struct CheckGameState;
struct TrackAnalysis;

// The CHECK GAME button and the EVEN LOUDNESS switch, in one row for the main window.
struct PreShowCheckControls {
    QWidget* row = nullptr;
    QPushButton* check_game = nullptr;
    QCheckBox* even_loudness = nullptr;
    QLabel* loudness_status = nullptr; // says which clips play unmeasured, and why
};

class PreShowCheck {
  public:
    explicit PreShowCheck(QELBingoApp& app);
    ~PreShowCheck();
    PreShowCheck(const PreShowCheck&) = delete;
    PreShowCheck& operator=(const PreShowCheck&) = delete;

    PreShowCheckControls make_controls(QWidget* parent);

    // Checks every clip of the selected game, with a progress window and then a table of problems.
    // Non-blocking; a second press while it runs raises its window.
    void check_game();
    void cancel_check_game();

    // Sets the switch (and its check box) and writes the settings.
    void set_even_loudness(bool on);
    // Sets the switch and its check box only (restoring and resetting the settings).
    void set_even_loudness_control(bool on);
    bool even_loudness() const { return even_loudness_; }
    // The playback gain of the track at `path` under even loudness (1.0 when off or not measured).
    double even_loudness_gain_for(const QString& path);
    // Under even loudness, measures in the background whatever the selected game's clips lack at the
    // current clip window (after Start(s) or Play(s) change, another game, the switch turned on), and says
    // so under the switch until each clip is measured. Waits a moment, so typing a number starts it once.
    void keep_clips_measured();

    // The check's state; null before the first check.
    const CheckGameState* state() const { return state_.get(); }
    // Worker threads for a check; 0 is one per core.
    void set_workers(int workers) { workers_ = workers; }

  private:
    CheckGameState& check_game_state(); // made at first use
    void finish_check_game(int generation, const std::vector<TrackAnalysis>& analyses, bool cancelled);
    void show_check_results();
    void play_checked_clip(int track);
    void mend_checked_track(int track, bool remove);
    void measure_missing_clips();
    void finish_measuring(int generation);
    void show_measuring_status();
    int unmeasurable_in_game() const;

    QELBingoApp& app_;
    std::shared_ptr<CheckGameState> state_;
    QCheckBox* even_loudness_box_ = nullptr;
    QLabel* loudness_status_ = nullptr;
    std::unique_ptr<QTimer> measure_soon_;
    bool even_loudness_ = false;        // stored with the show settings
    bool even_loudness_chosen_ = false; // the host set the switch this run: a check no longer ticks it
    int workers_ = 0;
};
