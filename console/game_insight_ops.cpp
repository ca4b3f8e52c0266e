// The live insight of the application object: brings the counts up to date with the played songs and
// shows them, and asks for the first-win forecast when its question changes. UI thread only.
#include "console/qel_bingo_app.h"
#include "console/game_insight_state.h"
#include "console/insight_panel.h"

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

void QELBingoApp::update_game_insight() {
    if (!game_insight)
        game_insight = std::make_shared<GameInsightState>();
    GameInsightState& s = *game_insight;

    const QString game = game_selector ? game_selector->currentText() : QString();
    const GameCards* cards = card_database.get(game);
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
    s.summary = s.live->summary(current_game_mode);

    GameInsightState::ForecastKey key{game, stored, current_game_mode, {}};
    if (current_playlist)
        for (const SongEntry& song : *current_playlist)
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
            input.mode = current_game_mode;
            s.forecaster.request(std::move(input), [this](const FirstWinForecast& f) {
                game_insight->forecast = f;
                if (insight_panel)
                    insight_panel->show_forecast(forecast_line(*game_insight));
            });
        }
    }
    if (insight_panel) {
        insight_panel->show_live(live_insight_text(s.summary));
        insight_panel->show_forecast(forecast_line(s));
    }
}
