// The live insight of the application: brings the counts up to date with the played songs and shows
// them, and asks for the first-win forecast when its question changes. UI thread only.
#include "console/insight.h"
#include "console/game_insight_state.h"
#include "console/insight_panel.h"
#include "console/qel_bingo_app.h"
#include "console/show.h"
#include "console/winner_check.h"
#include "console/game_store.h"

#include <QComboBox>

namespace {
QString forecast_line(const GameInsightState& s) {
    if (!s.forecast_key)
        return {};
    const GameMode mode = s.forecast_key->mode;
    if (s.forecast)
        return forecast_text(*s.forecast, mode);
    return QStringLiteral("Forecasting the first %1\u2026")
        .arg(game_mode_text(mode).section(QLatin1Char(' '), 0, 0));
}
} // namespace

Insight::Insight(QELBingoApp& app) : app_(app) {}

Insight::~Insight() = default;

InsightPanel* Insight::make_panel(QWidget* parent) {
    panel_ = new InsightPanel(parent);
    return panel_;
}

void Insight::update() {
    if (!state_)
        state_ = std::make_unique<GameInsightState>();
    GameInsightState& s = *state_;
    const QSet<QString>& played_song_titles = app_.show().played_titles();
    const GameMode mode = app_.winner_check().game_mode();

    const QString game = app_.ui().game_selector ? app_.ui().game_selector->currentText() : QString();
    const GameCards* cards = app_.games().cards().get(game);
    const std::size_t stored = cards ? cards->size() : 0;
    if (!s.live || s.game != game || s.stored_cards != stored) {
        s.live.emplace(intern_cards(cards));
        s.game = game;
        s.stored_cards = stored;
    }
    // Titles only ever join the played ones until a reset or a new game empties them; then the
    // counts start again from no song.
    bool unplayed = false;
    for (const QString& title : s.live->played())
        unplayed = unplayed || !played_song_titles.contains(title);
    if (unplayed) {
        std::shared_ptr<const InternedCards> same_cards = s.live->cards(); // emplace ends the old one first
        s.live.emplace(std::move(same_cards));
    }
    for (const QString& title : played_song_titles)
        s.live->play(title);
    s.summary = s.live->summary(mode);

    GameInsightState::ForecastKey key{game, stored, mode, {}};
    if (app_.games().current())
        for (const SongEntry& song : *app_.games().current())
            key.tracks.push_back(song.title);
    if (s.forecast_key != key) {
        s.forecast_key = key;
        s.forecast.reset();
        if (s.live->cards()->cells.empty()) {
            s.forecast = FirstWinForecast{};
        } else {
            ForecastInput input;
            input.cards = s.live->cards();
            input.track_titles = std::move(key.tracks);
            input.mode = mode;
            s.forecaster.request(std::move(input), [this](const FirstWinForecast& f) {
                state_->forecast = f;
                if (panel_)
                    panel_->show_forecast(forecast_line(*state_));
            });
        }
    }
    if (panel_) {
        panel_->show_live(live_insight_text(s.summary));
        panel_->show_forecast(forecast_line(s));
    }
}
