#pragma once
// The night on record: every event of the show appended to tonight's log as it happens, NIGHT REPORT
// (a PDF and a CSV made on a worker), the tie rule with its draw on the Guest Screen, and "Tonight's
// winners" for the Guest Screen. Part of the application (QELBingoApp::night()); UI thread only.
#include "game/game_mode.h"
#include "night/night_event.h"
#include "night/tie.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

class NightLog;
class PostTarget;
class QComboBox;
class QELBingoApp;
class QPushButton;
class QTimer;
class QWidget;

// The draw among tied cards as the Guest Screen shows it.
struct DrawOnScreen {
    QStringList candidates;
    QStringList sequence; // the cards lit in turn; the last is the one drawn
    int step = 0;         // how far along the sequence the screen is
    QString drawn;
    bool done() const { return step + 1 >= int(sequence.size()); }
    QString lit() const {
        return sequence.isEmpty() ? QString() : sequence[std::min(step, int(sequence.size()) - 1)];
    }
};

// The file in the data folder that keeps the tie rule between runs.
inline const QString NIGHT_SETTINGS_FILE = QStringLiteral("qel_night_settings.json");

class Night {
  public:
    explicit Night(QELBingoApp& app);
    ~Night();
    Night(const Night&) = delete;
    Night& operator=(const Night&) = delete;

    // ---- what the show tells the log ----
    void game_chosen(const QString& game, int songs);
    // `place` is the song's 1-based place in the game's play order.
    void song_started(const QString& title, int place);
    void song_revealed(const QString& title, int place);
    void start_failed(const QString& title, const QString& why);
    void paused(const QString& title);
    void resumed(const QString& title);
    void stopped();
    void mode_changed(GameMode mode);
    // BINGO / PAUSE: somebody in the room claims a win.
    void claim_heard(const std::optional<QString>& song, int place);
    // A VERIFY CARD and its result. A win that ties with cards confirmed before it in the same game and
    // pattern (same song of completion) is settled by the tie rule now; the returned text tells the host
    // how (empty when there is no tie).
    QString card_verified(const Verification& verification);

    // ---- NIGHT REPORT ----
    // Writes the PDF and the CSV into the reports folder on a worker and opens the PDF.
    void make_report();
    bool report_running() const { return report_running_; }
    // Beside the card folder: "Desktop/QEL_Bingo_Reports", else "QEL_Bingo_Reports" in the data folder.
    QString reports_folder() const;

    // ---- the Guest Screen's contents ----
    void toggle_tonights_winners();
    bool tonights_winners_shown() const { return winners_shown_; }
    const QStringList& tonights_winners_lines() const { return winners_lines_; }
    // The draw being shown or just shown; none once the grid is cleared or the round goes on.
    const std::optional<DrawOnScreen>& draw() const { return draw_; }
    void end_draw();

    // ---- the tie rule, kept in its own file ----
    TieRule tie_rule() const { return tie_rule_; }
    void set_tie_rule(TieRule rule);

    // The NIGHT REPORT button, the Guest Screen's winners button and the tie rule, for the TOOLS panel.
    QWidget* make_panel(QWidget* parent);
    QPushButton* report_button() const;
    QPushButton* winners_button() const;
    QComboBox* tie_rule_box() const;

    // ---- the log ----
    QString log_path() const;
    // Tonight's events: those the log held at start, then every one written since.
    const std::vector<NightEvent>& events() const { return events_; }

    // Tests only: the draw's randomness, and the draw's steps without waiting for them.
    void set_random_source_for_test(RandomSource source) { random_ = std::move(source); }
    void finish_draw_for_test();

  private:
    void open_log();
    void tell_after_start(const QString& text);
    void write(NightEvent event);
    QString current_game() const;
    void load_settings();
    void save_settings();
    void start_draw(const QStringList& candidates, int drawn);
    void step_draw();
    void refresh_guest_screen();

    QELBingoApp& app_;
    std::unique_ptr<NightLog> log_;
    std::vector<NightEvent> events_;
    bool write_failure_told_ = false;
    std::optional<GameMode> mode_;
    // The wins confirmed in this game and pattern, in the order confirmed: ties are found among them.
    std::vector<ConfirmedWin> round_;
    TieRule tie_rule_ = TieRule::EveryTiedCardWins;
    RandomSource random_;
    std::optional<DrawOnScreen> draw_;
    QPointer<QTimer> draw_timer_;
    bool winners_shown_ = false;
    QStringList winners_lines_; // kept up to date while shown
    bool report_running_ = false;
    std::unique_ptr<PostTarget> posts_;
    QPointer<QPushButton> report_button_, winners_button_;
    QPointer<QComboBox> tie_rule_box_;
};

// The Host Manual's paragraph on the night log, NIGHT REPORT, "Tonight's winners" and the tie rule.
QString night_manual_section();
