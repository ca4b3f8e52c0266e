/*
 * Playback helpers: the queue drops stale positions, shuffles use Qt's global generator, and
 * history entries are written as "#n: title" and read back.
 */
#include "game/queue_rules.h"
#include <QRandomGenerator>
#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

std::optional<int> take_next_position(std::deque<int>& queue, int playlist_size) {
    while (!queue.empty()) {
        const int p = queue.front();
        queue.pop_front();
        if (p >= 0 && p < playlist_size)
            return p;
    }
    return std::nullopt;
}

std::deque<int> shuffled_positions(int n) {
    std::vector<int> v(static_cast<size_t>(std::max(0, n)));
    std::iota(v.begin(), v.end(), 0);
    // QRandomGenerator is a uniform random bit generator, so std::shuffle accepts it directly.
    std::shuffle(v.begin(), v.end(), *QRandomGenerator::global());
    return {v.begin(), v.end()};
}

// bounded's upper end is exclusive, giving 1000 to 9999.
int draw_song_id() { return static_cast<int>(QRandomGenerator::global()->bounded(1000, 10000)); }

QString history_entry_text(int number, const QString& title) { return QStringLiteral("#%1: %2").arg(number).arg(title); }

QStringList history_titles(const QStringList& history) {
    QStringList out;
    const QString sep = QStringLiteral(": ");
    for (const QString& entry : history) {
        // Only the first ": " splits, so "#4: A: B" yields "A: B".
        const qsizetype at = entry.indexOf(sep);
        if (at >= 0)
            out.append(entry.mid(at + sep.size()));
    }
    return out;
}

QString song_counter_text(int played, int total) { return QStringLiteral("Song: %1 / %2").arg(played).arg(total); }
