#pragma once
// A song start between the host's press and its clip's first second: the decoding helper works while
// the UI thread goes on with its events. UI thread only, except where a function says otherwise.
#include "audio/audio_mixer.h"
#include "game/library_types.h"
#include <deque>
#include <functional>
#include <memory>

struct PostBox;

struct PendingSongStart {
    int serial = 0; // the show's song start serial when it was made
    SongEntry song;
    int position = -1;       // its place in the playlist, taken off the queue
    PlaylistRef playlist;    // the game it was taken from
    bool in_library = false; // that game was in the library (a reset or a deletion takes it out)
    std::deque<int> queue;   // the queue as this start left it: any change means the host changed the game
    MusicRequest music;      // a start that never played ends its helper with it
};

// Waits for the request's first second on a thread of its own, then posts `done(in_time)` to `box`.
// The thread holds only the decoder, so it may outlive whoever asked; a dropped start ends its helper,
// which ends this wait at once.
void await_first_second(const MusicRequest& request, const std::shared_ptr<PostBox>& box,
                        std::function<void(bool in_time)> done);
