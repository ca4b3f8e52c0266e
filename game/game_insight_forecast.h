#pragma once
// When the first card of a game is likely to win: many random song orders of the game's tracks are
// played against the printed cards, and the song of each order's first win is kept. Seeded, so the
// same cards, tracks and mode always give the same forecast.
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
    QStringList track_titles; // one per track, in playlist order; equal titles play as one song
    GameMode mode = GameMode::Single;
    int orders = FORECAST_ORDERS;
    std::uint64_t seed = FORECAST_SEED;
};

// The same question as the worker gets it: plain numbers copied out of the UI thread's cards and
// titles, so that the worker shares no Qt data with the UI thread (whose reference counts the thread
// checker cannot see, Debian's Qt being uninstrumented) and lets go of nothing the UI thread holds.
struct ForecastJob {
    std::vector<std::array<int, CARD_CELLS>> cells; // title id of each cell, card by card
    std::vector<bool> always_marked;                // by title id: the title is exactly "FREE SPACE"
    std::vector<int> title_of_track;                // by track, in playlist order; -1: on no card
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

// For each simulated order, the number of the song (1 = the first) after which some card first wins;
// 0 when a card wins before any song, NO_WIN when none ever does. Nothing when `keep_going`, asked
// now and then, turns false: the answer is no longer wanted.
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
};

FirstWinForecast summarise_first_wins(std::vector<int> first_wins, int cards);

// "First SINGLE expected around song 11 (8–15) with 60 cards"; empty for a game without cards.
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
