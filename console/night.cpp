// The night log, NIGHT REPORT and the tie rule. The panel and the draw's steps are in night_panel.cpp.
#include "console/night.h"
#include "base/json_text.h"
#include "base/post_box.h"
#include "base/run_detached.h"
#include "console/guest_screen.h"
#include "console/qel_bingo_app.h"
#include "night/night_log.h"
#include "night/night_report.h"
#include "night/night_report_pdf.h"

#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTimer>

// The saved tie rule is read first; opening the log then loads tonight's events and writes the
// console-started event.
Night::Night(QELBingoApp& app) : app_(app), random_(system_random_source()) {
    load_settings();
    open_log();
}

Night::~Night() {
    // QPointer reads null once the timer has been destroyed, and deleting null does nothing.
    delete draw_timer_.data();
}

QString Night::log_path() const {
    // The file name follows the night the current time belongs to, so the path is worked out again
    // on every call.
    return QDir(app_.data_folder()).filePath(night_log_file_name(night_of(QDateTime::currentDateTime())));
}

void Night::tell_after_start(const QString& text) {
    // Once the window is up. The box's functions and the window are captured, not this part: the window
    // may outlive the application object.
    QTimer::singleShot(0, app_.root(), [dialogs = app_.dialogs(), root = app_.root(), text] {
        dialogs.warning(root, QStringLiteral("Night Log"), text);
    });
}

void Night::open_log() {
    const QString path = log_path();
    NightLogRecovery recovery;
    auto opened = NightLog::open(path, &recovery);
    if (!opened) {
        // The show goes on without its record; the host is told once, after the window is up.
        tell_after_start(opened.error);
        // From here on log_ stays empty, so write returns at once and no second warning is given.
        write_failure_told_ = true;
        return;
    }
    log_ = std::move(*opened);
    // The events already in tonight's file come first, so a report after a restart still covers
    // the whole night.
    events_ = std::move(recovery.events);
    if (!recovery.aside_path.isEmpty()) {
        tell_after_start(night_log_recovery_text(recovery, path));
    }
    write(console_started_event());
}

void Night::write(NightEvent event) {
    // Only events the log accepted reach events_, so it matches the file; the first failed append
    // warns, and later ones stay silent.
    if (!log_)
        return;
    auto written = log_->append(std::move(event));
    if (!written) {
        if (!write_failure_told_)
            app_.dialogs().warning(app_.root(), QStringLiteral("Night Log"), written.error);
        write_failure_told_ = true;
        return;
    }
    events_.push_back(std::move(*written));
    // Only verifications and tie settlements change the winners; while hidden, the lines are not
    // kept current.
    if (winners_shown_ &&
        (events_.back().kind == night_kind::VERIFIED || events_.back().kind == night_kind::TIE_SETTLED))
        winners_lines_ = ::tonights_winners_lines(build_night_report(events_, QString()));
}

QString Night::current_game() const {
    return app_.ui().game_selector ? app_.ui().game_selector->currentText() : QString();
}

void Night::game_chosen(const QString& game, int songs) {
    // round_ is cleared on a new game, on stop and on a mode change, so ties are found only among
    // wins in one game and pattern.
    round_.clear();
    write(game_chosen_event(game, songs));
}

void Night::song_started(const QString& title, int place) {
    write(song_started_event(current_game(), title, place));
}

void Night::song_revealed(const QString& title, int place) {
    write(song_revealed_event(current_game(), title, place));
}

void Night::start_failed(const QString& title, const QString& why) {
    write(start_failed_event(current_game(), title, why));
}

void Night::paused(const QString& title) {
    write(paused_event(current_game(), title));
}

void Night::resumed(const QString& title) {
    write(resumed_event(current_game(), title));
}

void Night::stopped() {
    round_.clear();
    write(stopped_event(current_game()));
}

void Night::mode_changed(GameMode mode) {
    // The first call always writes, since mode_ starts empty; repeating the same mode writes
    // nothing.
    if (mode_ == mode)
        return;
    mode_ = mode;
    round_.clear();
    write(mode_changed_event(game_mode_text(mode)));
}

void Night::claim_heard(const std::optional<QString>& song, int place) {
    write(claim_event(current_game(), QStringLiteral("BINGO / PAUSE"), song.value_or(QString()), place));
}

QString Night::card_verified(const Verification& v) {
    // Every verification is logged, whatever its result; only a win goes on to the tie check.
    write(verified_event(v));
    if (v.result != verify_result::WIN)
        return {};
    for (const ConfirmedWin& w : round_)
        if (w.card == v.card)
            return {}; // checked again: it already took its part in any tie
    round_.push_back({v.card, v.since_song});
    const QStringList tied = tied_cards(round_);
    if (tied.isEmpty())
        return {};
    // Every tied card starts as a winner; the draw-one rule narrows the winners to the drawn card.
    TieSettlement t{v.game, v.mode, v.since_song, v.since_title, tie_rule_text(tie_rule_), tied, tied};
    QStringList numbers;
    for (const QString& card : tied)
        numbers << QStringLiteral("#") + card;
    QString text = QStringLiteral("TIE: cards %1 all completed on song %2.")
                       .arg(numbers.join(QStringLiteral(", ")))
                       .arg(v.since_song);
    if (tie_rule_ == TieRule::DrawOne) {
        const int drawn = draw_index(int(tied.size()), random_);
        t.winners = QStringList{tied[drawn]};
        // The settlement is logged before the draw on screen starts, so the record holds the
        // result however the draw on screen ends.
        write(tie_settled_event(t));
        start_draw(tied, drawn);
        return text +
               QStringLiteral("\nTie rule \"draw one\": card #%1 is drawn (the Guest Screen shows the draw).")
                   .arg(tied[drawn]);
    }
    write(tie_settled_event(t));
    return text + QStringLiteral("\nTie rule \"every tied card wins\": they all win.");
}

QString Night::reports_folder() const {
    // Where printing puts the cards ("Desktop/QEL_Bingo_Cards", else the data folder), the reports go
    // beside them.
    const QString desktop_reports =
        QDir(app_.paths().user_home).filePath(QStringLiteral("Desktop/QEL_Bingo_Reports"));
    // mkpath also succeeds for a folder that already exists; the data-folder fallback is not made
    // here but when the files are written.
    if (QDir().mkpath(desktop_reports) && QFileInfo(desktop_reports).isDir())
        return desktop_reports;
    return QDir(app_.data_folder()).filePath(QStringLiteral("QEL_Bingo_Reports"));
}

namespace {
struct ReportMade {
    QString pdf_path;
    Status status;
};

// Off the UI thread: the report of a copy of the night's events, as PDF and CSV.
ReportMade write_report_files(const std::vector<NightEvent>& events, const QString& night,
                              const QString& folder, const QString& stamp) {
    const QString base = QDir(folder).filePath(QStringLiteral("Night_Report_%1").arg(stamp));
    ReportMade made{base + QStringLiteral(".pdf"), {}};
    // A failure keeps the PDF path and returns the status that says why.
    if (!QDir().mkpath(folder)) {
        made.status = Status::failure(QStringLiteral("The reports folder \"%1\" could not be made.")
                                          .arg(QDir::toNativeSeparators(folder)));
        return made;
    }
    const NightReport report = build_night_report(events, night);
    made.status = write_night_report_pdf(report, made.pdf_path);
    // The CSV is written only after the PDF succeeds, so the status is the first failure.
    if (made.status)
        made.status =
            write_file_atomically(base + QStringLiteral(".csv"), night_report_csv(night_report_rows(report)));
    return made;
}
} // namespace

void Night::make_report() {
    if (report_running_)
        return; // the one being made holds every event up to its press
    // The flag and the disabled button stop a second report until the callback below clears them.
    report_running_ = true;
    if (report_button_)
        report_button_->setEnabled(false);
    // posts_ is made on first use and kept for the object's life; the result comes back through
    // its box to the callback.
    if (!posts_)
        posts_ = std::make_unique<PostTarget>();
    const QDateTime now = QDateTime::currentDateTime();
    auto done = posting<ReportMade>(posts_->box(), [this](const ReportMade& made) {
        report_running_ = false;
        if (report_button_)
            report_button_->setEnabled(true);
        if (!made.status) {
            app_.dialogs().error(
                app_.root(), QStringLiteral("Night Report"),
                QStringLiteral("The night report could not be made: %1").arg(made.status.error));
            return;
        }
        // If the PDF will not open, the host still gets its saved path, as information rather than
        // an error.
        if (Status opened = app_.dialogs().open_with_system(made.pdf_path); !opened)
            app_.dialogs().info(
                app_.root(), QStringLiteral("Night Report"),
                QStringLiteral("The night report was saved to:\n%1\n(It could not be opened: %2)")
                    .arg(QDir::toNativeSeparators(made.pdf_path), opened.error));
    });
    // The capture copies events_ when the button is pressed, so the worker never reads this object
    // and events after the press stay out of this report.
    run_detached([events = events_, night = night_of(now).toString(Qt::ISODate), folder = reports_folder(),
                  stamp = now.toString(QStringLiteral("yyyy-MM-dd_HHmmss")),
                  done = std::move(done)] { done(write_report_files(events, night, folder, stamp)); });
}

void Night::load_settings() {
    const QString path = QDir(app_.data_folder()).filePath(NIGHT_SETTINGS_FILE);
    QFile file(path);
    // A file that is missing or cannot be opened leaves the default rule without setting anything
    // aside.
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return;
    const auto parsed = parse_stored_json(file.readAll());
    file.close();
    const auto rule =
        parsed && parsed->is_object() && parsed->contains("tie_rule") && (*parsed)["tie_rule"].is_string()
            ? tie_rule_from_text(utf8_to_qstring((*parsed)["tie_rule"].get<std::string>()))
            : std::nullopt;
    // Parse failures and a missing, non-string or unknown tie_rule all lead here.
    if (!rule) {
        keep_unreadable_file_aside(path); // the default rule until the host chooses one again
        return;
    }
    tie_rule_ = *rule;
}

void Night::save_settings() {
    nlohmann::ordered_json settings = {{"tie_rule", tie_rule_text(tie_rule_).toStdString()}};
    const QString path = QDir(app_.data_folder()).filePath(NIGHT_SETTINGS_FILE);
    if (Status saved = write_file_atomically(path, to_stored_json(settings)); !saved)
        app_.dialogs().error(app_.root(), QStringLiteral("Error"), saved.error);
}

void Night::set_tie_rule(TieRule rule) {
    // The box is synced before the early return, so it shows the rule even when the rule is
    // already the current one.
    if (tie_rule_box_ && tie_rule_box_->currentText() != tie_rule_text(rule))
        tie_rule_box_->setCurrentText(tie_rule_text(rule));
    if (rule == tie_rule_)
        return;
    tie_rule_ = rule;
    // The file is written only when the rule actually changes.
    save_settings();
}
