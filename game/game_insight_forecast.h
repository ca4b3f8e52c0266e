#pragma once
// When the first card of a game is likely to win: many random orders of the songs still to come are
// played against the printed cards, marked with the songs played so far, and the song of each order's
// first win is kept. Seeded, so the same cards, songs and mode always give the same forecast.
#include "base/latest_job_worker.h"
#include "game/game_insight.h"

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

inline constexpr int FORECAST_ORDERS = 10000;
inline constexpr std::uint64_t FORECAST_SEED = 0x5EEDB1460ULL;
// An order in which no card ever wins (titles printed on cards that no track carries).
inline constexpr int NO_WIN = std::numeric_limits<int>::max();

// The question as the UI thread asks it.
struct ForecastInput {
    std::shared_ptr<const InternedCards> cards;
    // The tracks that can still come, one per track, in playlist order; equal titles play as one song.
    // A track that failed to start is not among them.
    QStringList track_titles;
    QStringList played; // the titles of the songs played so far in this game, oldest first
    GameMode mode = GameMode::Single;
    int orders = FORECAST_ORDERS;
    std::uint64_t seed = FORECAST_SEED;
};

// The same question as the worker gets it: plain numbers copied out of the UI thread's cards and
// titles, so that the worker shares no Qt data with the UI thread (whose reference counts the thread
// checker cannot see, Debian's Qt being uninstrumented) and lets go of nothing the UI thread holds.
struct ForecastJob {
    std::vector<std::array<int, CARD_CELLS>> cells; // title id of each cell, card by card
    std::vector<bool> marked_at_start;              // by title id: "FREE SPACE", or played already
    std::vector<int> title_of_track;                // by track to come, in playlist order; -1: on no card
    int songs_played = 0;                           // the first song to come is number songs_played + 1
    GameMode mode = GameMode::Single;
    int orders = FORECAST_ORDERS;
    std::uint64_t seed = FORECAST_SEED;

    int card_count() const { return static_cast<int>(cells.size()); }
};

// Made on the UI thread, where the cards and titles live.
ForecastJob forecast_job(const ForecastInput& input);

// The track positions of simulated game number `index`, a pure function of the seed and the index
// (each order has its own random stream, so orders do not depend on each other).
std::vector<int> simulated_order(std::uint64_t seed, int index, int tracks);

// For each simulated order, the number of the song (1 = the first of the game) after which some card
// first wins; the songs played so far when a card has already won, NO_WIN when none ever does.
// Nothing when `keep_going`, asked now and then, turns false: the answer is no longer wanted.
std::optional<std::vector<int>> simulate_first_wins(const ForecastJob& job,
                                                    const std::function<bool()>& keep_going = {});
// The same for a question asked on this thread.
std::optional<std::vector<int>> simulate_first_wins(const ForecastInput& input,
                                                    const std::function<bool()>& keep_going = {});

struct FirstWinForecast {
    int cards = 0;
    int orders = 0;
    // The song of the first win: half of the orders reach it by `median`, 10 % by `low`, 90 % by
    // `high` (nearest rank). NO_WIN where fewer orders than that ever see a win.
    int median = NO_WIN;
    int low = NO_WIN;
    int high = NO_WIN;
    int songs_played = 0; // songs of the game before the forecast's orders begin
    int already_won = 0;  // cards that complete the pattern with those songs
    int cannot_win = 0;   // cards that cannot complete it whatever comes of the songs still to come
};

FirstWinForecast summarise_first_wins(std::vector<int> first_wins, int cards);

// The whole answer: the simulated orders summarised, with the cards already won and those that can
// no longer win. Nothing when the answer is no longer wanted.
std::optional<FirstWinForecast> forecast_first_win(const ForecastJob& job,
                                                   const std::function<bool()>& keep_going = {});
std::optional<FirstWinForecast> forecast_first_win(const ForecastInput& input,
                                                   const std::function<bool()>& keep_going = {});

// "First SINGLE expected around song 11 (8–15) with 60 cards", or that the pattern has been won
// already, or that no card can win it any more; empty for a game without cards.
QString forecast_text(const FirstWinForecast& forecast, GameMode mode);

// Runs forecasts on its own worker thread. Made, asked and destroyed on the UI thread. The newest
// request wins: an older one still running stops at its next check, and an answer that arrives after
// a newer request is dropped, so a stale forecast is never shown.
class FirstWinForecaster {
  public:
    using Done = std::function<void(const FirstWinForecast&)>;

    FirstWinForecaster();
    // Does not wait: a forecast in progress stops at its next check; its answer goes nowhere.
    ~FirstWinForecaster();
    FirstWinForecaster(const FirstWinForecaster&) = delete;
    FirstWinForecaster& operator=(const FirstWinForecaster&) = delete;

    // `done` runs on the UI thread with the answer to this request, unless a newer one came first.
    void request(const ForecastInput& input, Done done);
    bool busy() const { return worker_.busy(); }
    std::uint64_t requests_made() const { return worker_.requests_made(); }

  private:
    LatestJobWorker<ForecastJob, FirstWinForecast> worker_;
};
