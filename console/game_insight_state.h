#pragma once
// The application object's part of the live insight: the counts for the selected game and the
// forecast last asked for. Held by Insight (console/insight.h); UI thread only.
#include "game/game_insight.h"
#include "game/game_insight_forecast.h"

#include <QString>
#include <QStringList>
#include <optional>

struct GameInsightState {
    // The game (the selector's text) and how many cards the card memory held for it when `live` was
    // made; a change of either makes it again.
    QString game;
    std::size_t stored_cards = 0;
    std::optional<LiveInsight> live;
    InsightSummary summary; // for the current mode, after the last update

    // What the newest forecast was asked for; the same question is not asked twice.
    struct ForecastKey {
        QString game;
        std::size_t stored_cards = 0;
        GameMode mode = GameMode::Single;
        QStringList tracks; // the tracks still to come, in playlist order
        QStringList played; // the songs so far, oldest first
        bool operator==(const ForecastKey&) const = default;
    };
    std::optional<ForecastKey> forecast_key;
    std::optional<FirstWinForecast> forecast; // the answer to forecast_key, once it came
    FirstWinForecaster forecaster;
};
