#pragma once
// The host's view of the game in progress, shown under the history in the main window and never on
// the Guest Screen: the cards that win now, how many are one song away, and when the first win is
// expected. UI thread only.
#include <QFrame>
#include <QString>

class QLabel;

class InsightPanel : public QFrame {
  public:
    explicit InsightPanel(QWidget* parent = nullptr);

    // "Winning now: #12, #31 · 7 cards one song away".
    void show_live(const QString& text);
    // "First SINGLE expected around song 11 (8–15) with 60 cards"; an empty text hides the line.
    void show_forecast(const QString& text);

    QString live_text() const;
    QString forecast_text() const;
    QLabel* live_label() const { return live_; }
    QLabel* forecast_label() const { return forecast_; }

  private:
    QLabel* live_ = nullptr;
    QLabel* forecast_ = nullptr;
};
