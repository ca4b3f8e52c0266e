#pragma once
// The host's live winners and first-win forecast, brought up to date with the show and shown in the
// panel under the history (never on the Guest Screen). Part of the application
// (QELBingoApp::insight()); UI thread only.
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>

class InsightPanel;
class QELBingoApp;
class QWidget;
struct GameInsightState;

class Insight {
  public:
    explicit Insight(QELBingoApp& app);
    ~Insight();
    Insight(const Insight&) = delete;
    Insight& operator=(const Insight&) = delete;

    // The panel, made once by the main window under `parent`, which owns it.
    InsightPanel* make_panel(QWidget* parent);
    InsightPanel* panel() const { return panel_; }

    // Brings the live winners and the first-win forecast up to date with the played songs, the mode,
    // the game in the selector and its printed cards. Called after each of those changes.
    void update();
    // The counts and the forecast as the last update left them; null before the first.
    const GameInsightState* state() const { return state_.get(); }

  private:
    // The titles of the tracks that can still play in this game, in playlist order.
    QStringList songs_to_come() const;
    // The songs of the game so far, oldest first.
    QStringList songs_so_far(const QSet<QString>& played) const;

    QELBingoApp& app_;
    std::unique_ptr<GameInsightState> state_;
    InsightPanel* panel_ = nullptr;
};
