#pragma once
// The pre-show check's fixture game: clean tracks in the four formats and one track for each fault the
// check must find, made with ffmpeg by make_check_game.sh into the build folder on first use.
#include "game/library_types.h"

// The folder of the fixture game's files.
QString check_game_folder();
// The fixture game's tracks, with one missing file among them.
Playlist check_game_playlist();
