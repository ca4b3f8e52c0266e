/*
 * Works out the titles printed on bingo cards. distinct_titles and repeated_titles feed
 * card_title_shortage, which tells whether a playlist can fill a card and why not.
 * draw_title_positions picks 25 distinct title positions. CardDrawer numbers each distinct title,
 * records the lines of the game's stored cards, then on each draw retries to avoid lines already
 * recorded and adds the accepted card's lines, so its state builds up across successive draw
 * calls. A line is keyed by its sorted title numbers, which LineKeyHash hashes.
 */
#include "cards/card_draw.h"
#include "game/patterns.h"

#include <QSet>
#include <algorithm>
#include <numeric>

// The set gives a quick membership test, so only the first track of each title is kept, in
// playlist order.
QStringList distinct_titles(const Playlist& playlist) {
    QStringList out;
    QSet<QString> seen;
    for (const SongEntry& song : playlist)
        if (!seen.contains(song.title)) {
            seen.insert(song.title);
            out.push_back(song.title);
        }
    return out;
}

// Two passes: the first counts tracks per title, the second collects repeated titles in playlist
// order; out.contains keeps each one once.
QStringList repeated_titles(const Playlist& playlist) {
    QHash<QString, int> tracks;
    for (const SongEntry& song : playlist)
        ++tracks[song.title];
    QStringList out;
    for (const SongEntry& song : playlist)
        if (tracks.value(song.title) > 1 && !out.contains(song.title))
            out.push_back(song.title);
    return out;
}

QString card_title_shortage(const Playlist& playlist) {
    // The track count is checked first: with 20 tracks the warning reads "only 20 tracks", and
    // with 1 track it reads "only 1 track".
    if (playlist.size() < static_cast<std::size_t>(CARD_SQUARES))
        return QStringLiteral("A card needs %1 different titles, but this game has only %2 %3. Add "
                              "tracks so that the game has %1 different titles.")
            .arg(CARD_SQUARES)
            .arg(playlist.size())
            .arg(playlist.size() == 1 ? QStringLiteral("track") : QStringLiteral("tracks"));
    // There are enough tracks, so the only remaining question is repeats: 30 tracks with 26
    // different titles give an empty result.
    const qsizetype different = distinct_titles(playlist).size();
    if (different >= CARD_SQUARES)
        return {};
    QStringList quoted;
    for (const QString& title : repeated_titles(playlist))
        quoted.push_back(QStringLiteral("\"%1\"").arg(title));
    QString text = QStringLiteral("A card needs %1 different titles, but this game has only %2.")
                       .arg(CARD_SQUARES)
                       .arg(different);
    if (!quoted.isEmpty())
        text += QStringLiteral(" These titles are on more than one track: %1. Rename them, or add tracks, "
                               "so that the game has %2 different titles.")
                    .arg(quoted.join(QStringLiteral(", ")))
                    .arg(CARD_SQUARES);
    return text;
}

// The loop stops at count, so with fewer than 25 titles the remaining entries stay 0; callers
// check card_title_shortage first.
std::array<int, CARD_SQUARES> draw_title_positions(int count, QRandomGenerator& random) {
    // A partial Fisher-Yates shuffle: each of the first 25 is drawn uniformly from those not drawn yet.
    std::vector<int> positions(static_cast<std::size_t>(count));
    std::iota(positions.begin(), positions.end(), 0);
    std::array<int, CARD_SQUARES> out{};
    const std::size_t n = positions.size();
    for (std::size_t i = 0; i < static_cast<std::size_t>(CARD_SQUARES) && i < n; ++i) {
        // j is drawn from i to n - 1: with n = 30 and i = 0, any of the 30 positions can land in
        // square 0.
        const std::size_t j = i + static_cast<std::size_t>(random.bounded(static_cast<quint64>(n - i)));
        std::swap(positions[i], positions[j]);
        out[i] = positions[i];
    }
    return out;
}

// Each number is mixed in with an xor, a multiply and an xor-shift. Keys are sorted before
// hashing, so the same set of titles always hashes the same.
std::size_t LineKeyHash::operator()(const LineKey& k) const noexcept {
    std::uint64_t h = 0x9E3779B97F4A7C15ULL;
    for (const int v : k) {
        h ^= static_cast<std::uint64_t>(static_cast<std::uint32_t>(v));
        h *= 0xBF58476D1CE4E5B9ULL;
        h ^= h >> 31;
    }
    return static_cast<std::size_t>(h);
}

CardDrawer::CardDrawer(const Playlist& playlist, const GameCards* stored, bool avoid_shared_lines,
                       int max_draws)
    : titles_(distinct_titles(playlist)), avoid_shared_lines_(avoid_shared_lines),
      max_draws_(std::max(1, max_draws)) {
    // Numbers follow titles_ order, so a position from draw_title_positions is also that title's
    // number.
    for (int i = 0; i < titles_.size(); ++i)
        numbers_.insert(titles_[i], i);
    // Without line avoidance or stored cards, lines_ starts empty.
    if (!avoid_shared_lines_ || !stored)
        return;
    // Each card has 12 lines; the factor 2 leaves room for the cards drawn later.
    lines_.reserve(stored->size() * 12 * 2);
    for (const auto& [number, titles] : *stored) {
        if (titles.size() != CARD_SQUARES)
            continue; // a damaged card is never verified, so it cannot tie
        std::array<int, CARD_SQUARES> numbers{};
        for (int i = 0; i < CARD_SQUARES; ++i)
            numbers[static_cast<std::size_t>(i)] = title_number(titles[i]);
        for (const LineKey& key : line_keys(numbers))
            lines_.try_emplace(key, -1);
    }
}

// Titles missing from the playlist get numbers from titles_.size() upward, which no draw produces,
// so their lines can match only other stored cards.
int CardDrawer::title_number(const QString& title) {
    const auto found = numbers_.constFind(title);
    if (found != numbers_.constEnd())
        return *found;
    // A title no track carries any more (renamed or deleted since) still makes a line of its own.
    const int n = static_cast<int>(numbers_.size());
    numbers_.insert(title, n);
    return n;
}

std::array<LineKey, 12> CardDrawer::line_keys(const std::array<int, CARD_SQUARES>& numbers) const {
    std::array<LineKey, 12> keys{};
    const auto& lines = card_lines();
    for (std::size_t l = 0; l < lines.size(); ++l) {
        for (std::size_t i = 0; i < 5; ++i)
            keys[l][i] = numbers[static_cast<std::size_t>(lines[l][i])];
        // Sorting makes a line independent of square order: titles 7, 3, 9, 1, 4 give the key {1,
        // 3, 4, 7, 9}.
        std::sort(keys[l].begin(), keys[l].end());
    }
    return keys;
}

QStringList CardDrawer::draw(QRandomGenerator& random) {
    const int count = static_cast<int>(titles_.size());
    std::array<int, CARD_SQUARES> chosen = draw_title_positions(count, random);
    if (avoid_shared_lines_) {
        std::array<LineKey, 12> keys = line_keys(chosen);
        const auto shared_lines = [&](const std::array<LineKey, 12>& ks) {
            return static_cast<int>(
                std::count_if(ks.begin(), ks.end(), [&](const LineKey& k) { return lines_.contains(k); }));
        };
        int fewest = shared_lines(keys);
        // The retries stop early as soon as a draw shares no line; otherwise only a strictly
        // better draw replaces the current one.
        for (int attempt = 1; attempt < max_draws_ && fewest > 0; ++attempt) {
            const std::array<int, CARD_SQUARES> again = draw_title_positions(count, random);
            const std::array<LineKey, 12> again_keys = line_keys(again);
            const int shared = shared_lines(again_keys);
            if (shared < fewest) {
                fewest = shared;
                chosen = again;
                keys = again_keys;
            }
        }
        // This card's index in drawn_sharing_ is pushed before its lines are registered, so it can
        // be marked while the loop runs.
        const int me = static_cast<int>(drawn_sharing_.size());
        drawn_sharing_.push_back(false);
        for (const LineKey& key : keys) {
            // A newly added key means this card is the first to have the line; an existing key
            // means the line is shared.
            const auto [at, added] = lines_.try_emplace(key, me);
            if (added)
                continue;
            if (!drawn_sharing_[static_cast<std::size_t>(me)]) {
                drawn_sharing_[static_cast<std::size_t>(me)] = true;
                ++sharing_;
            }
            const int owner = at->second;
            // A stored card (owner -1) is never counted, because sharing_ counts only cards drawn
            // here; each drawn card is counted at most once.
            if (owner >= 0 && !drawn_sharing_[static_cast<std::size_t>(owner)]) {
                drawn_sharing_[static_cast<std::size_t>(owner)] = true;
                ++sharing_;
            }
        }
    } else {
        // The slot is still pushed so that cards_drawn stays correct without line avoidance.
        drawn_sharing_.push_back(false);
    }
    QStringList out;
    out.reserve(CARD_SQUARES);
    // Positions map straight to titles_, giving the card's titles in square order.
    for (const int i : chosen)
        out.push_back(titles_[i]);
    return out;
}
