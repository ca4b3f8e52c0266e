#pragma once
// The plain rules of playback: the play queue, clip ids, history entries and the counter text.
#include <QString>
#include <QStringList>
#include <deque>
#include <optional>

// Takes positions off the front of the queue until one names a track of a playlist of
// `playlist_size` tracks; positions that name none (left behind by a deleted track) are dropped.
// Nothing when the queue runs out.
std::optional<int> take_next_position(std::deque<int>& queue, int playlist_size);

// The positions 0 to n-1 in a uniformly shuffled order.
std::deque<int> shuffled_positions(int n);

// A fresh clip id, 1000 to 9999 inclusive.
int draw_song_id();

// "#4: Aqua".
QString history_entry_text(int number, const QString& title);
// The titles of the history: the text after the first ": " of each entry that has one.
QStringList history_titles(const QStringList& history);

// "Song: 5 / 30".
QString song_counter_text(int played, int total);
