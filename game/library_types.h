#pragma once
// The game library as held in memory.
#include "base/ordered_map.h"
#include <QString>
#include <memory>
#include <vector>

// One track of a game. `file` is stored exactly as produced when the track was added; compare and
// test it only in normalised form.
struct SongEntry {
    QString file;
    QString title;
    bool operator==(const SongEntry&) const = default;
};

using Playlist = std::vector<SongEntry>;

// A game's playlist is shared, not copied: `current_playlist` is the very list the library holds,
// so an edit through it is an edit of the library, and it outlives the game's deletion.
using PlaylistRef = std::shared_ptr<Playlist>;

using GamesLibrary = OrderedMap<QString, PlaylistRef>;
