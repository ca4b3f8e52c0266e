#pragma once
// The two windows of CHECK GAME: the progress of the check (with Cancel) and the table of problems,
// from which the host plays, renames or removes a track. Neither is modal: the main window keeps
// working while they are open. UI thread only.
#include "precheck/track_check.h"

#include <QDialog>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;

class CheckProgressWindow : public QDialog {
  public:
    CheckProgressWindow(QWidget* parent, const QString& game, int total, std::function<void()> on_cancel);
    void set_done(int done, int total);
    QPushButton* cancel_button() const { return cancel_; }
    QProgressBar* bar() const { return bar_; }

  private:
    QLabel* text_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

struct CheckResultRow {
    int track = 0; // playlist index
    QString title;
    QString problem;
    QString detail;
};

class CheckResultWindow : public QDialog {
  public:
    struct Actions {
        std::function<void(int track)> play;
        std::function<void(int track)> rename;
        std::function<void(int track)> remove;
    };
    CheckResultWindow(QWidget* parent, Actions actions);
    // Rows already in severity order. An empty list says plainly that nothing was found.
    void show_rows(const QString& game, int tracks, const std::vector<CheckResultRow>& rows);
    QTableWidget* table() const { return table_; }
    QLabel* summary() const { return summary_; }
    QPushButton* play_button() const { return play_; }
    QPushButton* rename_button() const { return rename_; }
    QPushButton* remove_button() const { return remove_; }
    // The smallest size at which the table and its buttons still serve, where there is no room for more.
    static QSize smallest_size() { return {520, 300}; }

  private:
    std::optional<int> selected_track() const;
    void update_buttons();
    Actions actions_;
    std::vector<CheckResultRow> rows_;
    QLabel* summary_ = nullptr;
    QTableWidget* table_ = nullptr;
    QPushButton* play_ = nullptr;
    QPushButton* rename_ = nullptr;
    QPushButton* remove_ = nullptr;
};

// The Host Manual's paragraph on CHECK GAME and EVEN LOUDNESS, shown after the manual's own text.
QString check_game_manual_section();
