/*
 * Turns the UI thread's cards and titles into a plain ForecastJob, then plays many seeded random
 * orders of the tracks still to come against it and records the song of each order's first win.
 * Beforehand, each unmarked title's cells are flattened into line slots, or card slots for
 * BLACKOUT, so playing a song only bumps byte counters. Those counters start each order from a
 * base filled by the songs already played. The results are sorted and read at nearest ranks,
 * joined by counts of cards already won and cards that no remaining song can help. forecast_text
 * turns that into one sentence, and FirstWinForecaster builds the job on the UI thread before
 * handing it to its worker.
 */
#include "game/game_insight_forecast.h"
#include "base/ui_thread.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

namespace {
// splitmix64: small, fast, and the same numbers on every platform and standard library (the
// standard distributions are not).
struct Stream {
    // The whole generator state: each next() adds a fixed odd increment and mixes the sum, so two
    // streams with equal state give equal numbers.
    std::uint64_t state;
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // Uniform in [0, n) without modulo bias.
    std::uint64_t below(std::uint64_t n) {
        // (0 - n) % n is 2^64 mod n, the count of low values that would make r % n favour small
        // results; redrawing them leaves a whole multiple of n values. For n = 3 that is 1, so
        // only r = 0 is redrawn. n must be at least 1.
        const std::uint64_t threshold = (0 - n) % n;
        while (true) {
            const std::uint64_t r = next();
            if (r >= threshold)
                return r % n;
        }
    }
};

// Each order index gets its own stream by mixing the index into the seed with an odd constant
// (index 0 starts from the seed unchanged), and one value is drawn and dropped before use.
Stream stream_for(std::uint64_t seed, int index) {
    Stream s{seed ^ (static_cast<std::uint64_t>(index) * 0xD1B54A32D192ED03ULL)};
    s.next();
    return s;
}

// One slot per line of a card, 16 per card so a slot's card is a shift away.
constexpr int LINE_STRIDE = 16;
constexpr int LINE_SHIFT = 4;

// A title's slots, flattened: the entries of title t are data[offsets[t]] .. data[offsets[t + 1]).
struct Flat {
    std::vector<std::uint32_t> offsets;
    std::vector<std::uint32_t> data;
};

// Gathers what `emit` pushes for every cell of every title not yet marked, then concatenates the
// per-title lists in title id order with running offsets. If title 0 gets 2 entries and title 1
// gets 3, offsets are 0, 2, 5. Marked titles get empty ranges. Every id in cells must be below
// marked_at_start's size.
template <typename Emit> Flat flatten(const ForecastJob& job, Emit emit) {
    const std::size_t titles = job.marked_at_start.size();
    std::vector<std::vector<std::uint32_t>> by_title(titles);
    for (std::size_t c = 0; c < job.cells.size(); ++c)
        for (int i = 0; i < CARD_CELLS; ++i) {
            const int id = job.cells[c][static_cast<std::size_t>(i)];
            if (!job.marked_at_start[static_cast<std::size_t>(id)])
                emit(by_title[static_cast<std::size_t>(id)], static_cast<std::uint32_t>(c), i);
        }
    Flat f;
    f.offsets.resize(titles + 1);
    for (std::size_t t = 0; t < titles; ++t) {
        f.offsets[t + 1] = f.offsets[t] + static_cast<std::uint32_t>(by_title[t].size());
        f.data.insert(f.data.end(), by_title[t].begin(), by_title[t].end());
    }
    return f;
}

// Which cells of a card are marked: by the songs so far (and "FREE SPACE"), or by those and every
// song still to come.
std::uint32_t marked_cells(const ForecastJob& job, std::size_t card, const std::vector<bool>& marked) {
    std::uint32_t out = 0;
    for (int i = 0; i < CARD_CELLS; ++i)
        if (marked[static_cast<std::size_t>(job.cells[card][static_cast<std::size_t>(i)])])
            out |= 1u << i;
    return out;
}

// BLACKOUT needs all 25 bits, (1 << 25) - 1. The other modes count lines whose five cells are all
// set and need 2 for DOUBLE, 1 otherwise.
bool wins_with(std::uint32_t marked, GameMode mode) {
    if (mode == GameMode::Blackout)
        return marked == (1u << CARD_CELLS) - 1;
    int complete = 0;
    for (const auto& line : card_lines())
        complete += std::all_of(line.begin(), line.end(), [&](int cell) { return (marked >> cell) & 1u; });
    return complete >= (mode == GameMode::Double ? 2 : 1);
}

struct Standing {
    int already_won = 0;
    int cannot_win = 0;
};

// The cards that win before any song to come, and those that no song to come can make win.
Standing standing(const ForecastJob& job) {
    // The start marks plus every title a remaining track carries (tracks on no card, -1, skipped).
    // A card that loses even with all of them loses in every order.
    std::vector<bool> with_all = job.marked_at_start;
    for (const int title : job.title_of_track)
        if (title >= 0)
            with_all[static_cast<std::size_t>(title)] = true;
    Standing out;
    for (std::size_t c = 0; c < job.cells.size(); ++c) {
        // Already won is tested first, so a card counts in at most one of the two totals.
        if (wins_with(marked_cells(job, c, job.marked_at_start), job.mode))
            ++out.already_won;
        else if (!wins_with(marked_cells(job, c, with_all), job.mode))
            ++out.cannot_win;
    }
    return out;
}
} // namespace

// Fisher-Yates with the same stream and draws that simulate_first_wins uses for order `index`, so
// this is the full order whose prefix the simulation plays. Negative `tracks` gives an empty
// order.
std::vector<int> simulated_order(std::uint64_t seed, int index, int tracks) {
    std::vector<int> order(static_cast<std::size_t>(std::max(0, tracks)));
    std::iota(order.begin(), order.end(), 0);
    Stream s = stream_for(seed, index);
    for (std::size_t i = 0; i < order.size(); ++i)
        std::swap(order[i], order[i + s.below(order.size() - i)]);
    return order;
}

// Without cards the job keeps empty cells, which simulate_first_wins answers with NO_WIN for every
// order. Titles not among the interned ids mark nothing, and tracks with such titles become -1.
ForecastJob forecast_job(const ForecastInput& input) {
    ForecastJob job;
    job.mode = input.mode;
    job.orders = input.orders;
    job.seed = input.seed;
    if (!input.cards)
        return job;
    const InternedCards& ic = *input.cards;
    job.cells = ic.cells;
    job.marked_at_start = ic.always_marked;
    // Counts every played entry, including titles on no card.
    job.songs_played = static_cast<int>(input.played.size());
    for (const QString& title : input.played)
        if (const auto found = ic.ids.constFind(title); found != ic.ids.constEnd())
            job.marked_at_start[static_cast<std::size_t>(*found)] = true;
    job.title_of_track.reserve(static_cast<std::size_t>(input.track_titles.size()));
    for (const QString& title : input.track_titles) {
        const auto found = ic.ids.constFind(title);
        job.title_of_track.push_back(found == ic.ids.constEnd() ? -1 : *found);
    }
    return job;
}

std::optional<std::vector<int>> simulate_first_wins(const ForecastInput& input,
                                                    const std::function<bool()>& keep_going) {
    return simulate_first_wins(forecast_job(input), keep_going);
}

std::optional<std::vector<int>> simulate_first_wins(const ForecastJob& job,
                                                    const std::function<bool()>& keep_going) {
    // A negative order count is treated as zero.
    const int orders = std::max(0, job.orders);
    std::vector<int> out(static_cast<std::size_t>(orders), NO_WIN);
    // No cards: every order stays NO_WIN.
    if (job.cells.empty())
        return out;
    const std::size_t cards = job.cells.size();
    const bool blackout = job.mode == GameMode::Blackout;
    const int needed_lines = job.mode == GameMode::Double ? 2 : 1;

    // Each title's unmarked cells as line slots (or, for BLACKOUT, as cards), and the counts the
    // "FREE SPACE" cells give before any song.
    const auto& lines = card_lines();
    // Bitmask of the lines through each cell. Centre cell 12 lies on row 2, column 2 and both
    // diagonals, so it gets bits 2, 7, 10 and 11.
    std::array<std::uint16_t, CARD_CELLS> lines_of_cell{};
    for (std::size_t l = 0; l < lines.size(); ++l)
        for (const int cell : lines[l])
            lines_of_cell[static_cast<std::size_t>(cell)] |= static_cast<std::uint16_t>(1u << l);
    // For BLACKOUT each cell contributes its card index; otherwise one slot per line through it, 2
    // for most cells, 3 for a corner, 4 for the centre.
    const Flat flat =
        blackout ? flatten(job, [](std::vector<std::uint32_t>& v, std::uint32_t c, int) { v.push_back(c); })
                 : flatten(job, [&](std::vector<std::uint32_t>& v, std::uint32_t c, int cell) {
                       std::uint16_t ls = lines_of_cell[static_cast<std::size_t>(cell)];
                       for (int l = 0; l < CARD_LINES; ++l)
                           if (ls & (1u << l))
                               v.push_back((c << LINE_SHIFT) | static_cast<std::uint32_t>(l));
                   });
    // Counts from the cells marked at start; a byte suffices since a counter never passes 25.
    std::vector<std::uint8_t> base(blackout ? cards : cards * LINE_STRIDE, 0);
    std::vector<std::uint8_t> base_complete(cards, 0);
    bool won_before_any_song = false;
    for (std::size_t c = 0; c < cards; ++c) {
        for (int i = 0; i < CARD_CELLS; ++i) {
            if (!job.marked_at_start[static_cast<std::size_t>(job.cells[c][static_cast<std::size_t>(i)])])
                continue;
            if (blackout) {
                // A card already fully marked means the game was won before any song to come.
                won_before_any_song |= ++base[c] == CARD_CELLS;
                continue;
            }
            for (int l = 0; l < CARD_LINES; ++l)
                if (lines_of_cell[static_cast<std::size_t>(i)] & (1u << l))
                    if (++base[c * LINE_STRIDE + static_cast<std::size_t>(l)] == 5)
                        won_before_any_song |= ++base_complete[c] >= needed_lines;
        }
    }
    // Every order then reports the songs so far; standing() counts those cards as already won.
    if (won_before_any_song) {
        std::fill(out.begin(), out.end(), job.songs_played);
        return out;
    }

    const int tracks = static_cast<int>(job.title_of_track.size());
    const std::vector<int>& title_of_track = job.title_of_track;
    // Stamped with the order index, so a title carried by several tracks counts once per order
    // without clearing between orders; -1 matches no order.
    std::vector<int> played_in(job.marked_at_start.size(), -1); // order that played it
    std::vector<std::uint8_t> counts(base.size());
    std::vector<std::uint8_t> complete(cards);
    std::vector<int> order(static_cast<std::size_t>(tracks));

    for (int o = 0; o < orders; ++o) {
        // Asked on order 0 and every 256th order after; an empty keep_going is never called.
        if (keep_going && (o & 255) == 0 && !keep_going())
            return std::nullopt;
        // Each order starts from the start marks, not from the previous order's counts.
        std::memcpy(counts.data(), base.data(), base.size());
        if (!blackout)
            std::memcpy(complete.data(), base_complete.data(), cards);
        std::iota(order.begin(), order.end(), 0);
        Stream s = stream_for(job.seed, o);
        int first_win = NO_WIN;
        // The order is drawn one song at a time (a partial shuffle gives the same songs as the whole
        // one), and stops at the first win.
        for (int i = 0; i < tracks && first_win == NO_WIN; ++i) {
            // j lies in [i, tracks), the same draw as simulated_order. The loop ends at the first
            // win, so later draws are never made.
            const std::size_t j =
                static_cast<std::size_t>(i) + s.below(static_cast<std::uint64_t>(tracks - i));
            std::swap(order[static_cast<std::size_t>(i)], order[j]);
            const int title = title_of_track[static_cast<std::size_t>(order[static_cast<std::size_t>(i)])];
            // Tracks on no card and repeats of a drawn title mark nothing but still take a song
            // number. With 3 songs played and a win at i = 4, first_win is 3 + 4 + 1 = 8.
            if (title < 0 || played_in[static_cast<std::size_t>(title)] == o)
                continue;
            played_in[static_cast<std::size_t>(title)] = o;
            const std::uint32_t* it = flat.data.data() + flat.offsets[static_cast<std::size_t>(title)];
            const std::uint32_t* end = flat.data.data() + flat.offsets[static_cast<std::size_t>(title) + 1];
            if (blackout) {
                for (; it != end; ++it)
                    if (++counts[*it] == CARD_CELLS)
                        first_win = job.songs_played + i + 1;
            } else {
                // The card's line total is bumped only when a line reaches 5, by short-circuit;
                // *it >> 4 is the card.
                for (; it != end; ++it)
                    if (++counts[*it] == 5 && ++complete[*it >> LINE_SHIFT] >= needed_lines)
                        first_win = job.songs_played + i + 1;
            }
        }
        // NO_WIN remains when all tracks play without a win.
        out[static_cast<std::size_t>(o)] = first_win;
    }
    return out;
}

// Sorts the first wins, where NO_WIN is the largest int and sorts last, and reads nearest ranks.
// With 10000 orders, low is the 1000th smallest, median the 5000th, high the 9000th. Empty input
// leaves orders 0 and NO_WIN everywhere.
FirstWinForecast summarise_first_wins(std::vector<int> first_wins, int cards) {
    FirstWinForecast f;
    f.cards = cards;
    f.orders = static_cast<int>(first_wins.size());
    if (first_wins.empty())
        return f;
    std::sort(first_wins.begin(), first_wins.end());
    const auto rank = [&](double p) {
        const auto n = static_cast<double>(first_wins.size());
        // k = ceil(p·n), clamped to 1..n: for n = 3, p = 0.1 gives rank 1 and p = 0.5 gives
        // ceil(1.5) = 2.
        const auto k = static_cast<std::size_t>(std::max(1.0, std::ceil(p * n)));
        return first_wins[std::min(first_wins.size(), k) - 1];
    };
    f.low = rank(0.1);
    f.median = rank(0.5);
    f.high = rank(0.9);
    return f;
}

std::optional<FirstWinForecast> forecast_first_win(const ForecastInput& input,
                                                   const std::function<bool()>& keep_going) {
    return forecast_first_win(forecast_job(input), keep_going);
}

std::optional<FirstWinForecast> forecast_first_win(const ForecastJob& job,
                                                   const std::function<bool()>& keep_going) {
    // A cancelled simulation yields nothing, and standing() is then never computed.
    std::optional<std::vector<int>> wins = simulate_first_wins(job, keep_going);
    if (!wins)
        return std::nullopt;
    FirstWinForecast f = summarise_first_wins(std::move(*wins), job.card_count());
    const Standing now = standing(job);
    f.songs_played = job.songs_played;
    f.already_won = now.already_won;
    f.cannot_win = now.cannot_win;
    return f;
}

namespace {
// "1 card", otherwise the plural form with the number, zero included.
QString counted(int n, const QString& one, const QString& many) {
    return n == 1 ? QStringLiteral("1 %1").arg(one) : QStringLiteral("%1 %2").arg(n).arg(many);
}
} // namespace

QString forecast_text(const FirstWinForecast& forecast, GameMode mode) {
    if (forecast.cards <= 0)
        return {};
    // The first word of the mode's text, for instance "SINGLE".
    const QString word = game_mode_text(mode).section(QLatin1Char(' '), 0, 0);
    const QString cards = counted(forecast.cards, QStringLiteral("card"), QStringLiteral("cards"));
    // What has happened comes before what may: a won pattern, or one that nothing can win any more.
    if (forecast.already_won > 0) {
        QString text =
            QStringLiteral("%1 already won by %2")
                .arg(word, counted(forecast.already_won, QStringLiteral("card"), QStringLiteral("cards")));
        if (forecast.songs_played > 0)
            text += QStringLiteral(" after %1")
                        .arg(counted(forecast.songs_played, QStringLiteral("song"), QStringLiteral("songs")));
        return text;
    }
    // Reached only with no card won, so every card is counted here as unable to win.
    if (forecast.cannot_win >= forecast.cards)
        return QStringLiteral("No card can win %1 with the songs left (%2)").arg(word, cards);
    if (forecast.median == NO_WIN)
        return QStringLiteral("First %1 not expected with this game's tracks (%2)").arg(word, cards);
    // low or high can be NO_WIN while the median is not; they then read "never".
    const auto song = [](int n) { return n == NO_WIN ? QStringLiteral("never") : QString::number(n); };
    QString text = QStringLiteral("First %1 expected around song %2 (%3\u2013%4) with %5")
                       .arg(word, song(forecast.median), song(forecast.low), song(forecast.high), cards);
    if (forecast.cannot_win > 0)
        text += QStringLiteral(" \u00B7 only %1 can still win").arg(forecast.cards - forecast.cannot_win);
    return text;
}

// The forecast's job is a plain copy, made here on the UI thread, so the worker touches none of the
// UI thread's Qt data. A forecast no longer wanted stops at its next check, and what it returns then
// is never delivered.
FirstWinForecaster::FirstWinForecaster()
    : worker_(
          [](ForecastJob& job, const StillWanted& still_wanted) {
              // A cancelled run becomes a default forecast with 0 cards, which forecast_text shows
              // as empty.
              return forecast_first_win(job, still_wanted).value_or(FirstWinForecast{});
          },
          {.wait_at_end = false, .deliver_superseded = false}) {}

FirstWinForecaster::~FirstWinForecaster() = default;

void FirstWinForecaster::request(const ForecastInput& input, Done done) {
    // forecast_job reads the shared cards, so it must run on the UI thread.
    assert_ui_thread("FirstWinForecaster::request");
    worker_.request(forecast_job(input), std::move(done));
}
