// The live insight of the application: brings the counts up to date with the played songs and shows
// them, and asks for the first-win forecast when its question changes. UI thread only.
#include "console/insight.h"
#include "console/game_insight_state.h"
#include "console/game_store.h"
#include "console/insight_panel.h"
#include "console/qel_bingo_app.h"
#include "console/show.h"
#include "console/winner_check.h"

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

// Titles on the cards that no song to come carries and that have not been played: a track that
// failed to start, or a title that no track of the game has.
QSet<QString> titles_that_cannot_come(const InternedCards& cards, const QSet<QString>& played,
                                      const QStringList& to_come) {
    const QSet<QString> coming(to_come.begin(), to_come.end());
    QSet<QString> out;
    for (qsizetype id = 0; id < cards.titles.size(); ++id) {
        const QString& title = cards.titles[id];
        if (!cards.always_marked[static_cast<std::size_t>(id)] && !played.contains(title) &&
            !coming.contains(title))
            out.insert(title);
    }
    return out;
}
} // namespace

Insight::Insight(QELBingoApp& app) : app_(app) {}

QStringList Insight::songs_to_come() const {
    QStringList out;
    const PlaylistRef& playlist = app_.games().current();
    if (!playlist)
        return out;
    for (const int position : app_.show().positions_to_come())
        if (position >= 0 && static_cast<std::size_t>(position) < playlist->size())
            out.push_back((*playlist)[static_cast<std::size_t>(position)].title);
    return out;
}

QStringList Insight::songs_so_far(const QSet<QString>& played) const {
    QStringList out = songs_in_play_order(app_.show().history(), app_.show().current_song());
    // Titles counted as played without a place in the history still mark the cards.
    const QSet<QString> in_order(out.begin(), out.end());
    QStringList extra;
    for (const QString& title : played)
        if (!in_order.contains(title))
            extra.push_back(title);
    extra.sort();
    return out + extra;
}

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
    GameInsightState::ForecastKey key{game, stored, mode, songs_to_come(), songs_so_far(played_song_titles)};
    s.live->rule_out(titles_that_cannot_come(*s.live->cards(), played_song_titles, key.tracks));
    s.summary = s.live->summary(mode);

    if (s.forecast_key != key) {
        s.forecast_key = key;
        s.forecast.reset();
        if (s.live->cards()->cells.empty()) {
            s.forecast = FirstWinForecast{};
        } else {
            ForecastInput input;
            input.cards = s.live->cards();
            input.track_titles = std::move(key.tracks);
            input.played = std::move(key.played);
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
