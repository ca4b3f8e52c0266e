#pragma once
// What CHECK GAME keeps for the run (the pre-show check's state). UI thread only.
#include "audio/loudness.h"
#include "game/library_types.h"
#include "precheck/track_check.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <memory>

class PostTarget;
struct MusicRequest;

class CheckProgressWindow;
class CheckResultWindow;

struct CheckGameState {
    std::unique_ptr<PostTarget> target;     // where the workers post; goes with the check
    std::unique_ptr<TrackCheckRun> run;     // the check in progress, if any
    int generation = 0;                     // posts of an older check are dropped
    QHash<QString, TrackAnalysis> analysed; // this run's analyses by track_cache_key
    QHash<QString, LoudnessEntry> measured; // kept in the loudness file
    // The last finished check: the game as it was then and what each track gave.
    QString game;
    PlaylistRef playlist;
    Playlist snapshot;
    ClipWindow window;
    std::vector<TrackAnalysis> analyses;
    QPointer<CheckProgressWindow> progress;
    QPointer<CheckResultWindow> results;
    // PLAY CLIP's clip while the helper makes its first second; a newer press or the end of the program
    // ends its helper.
    std::shared_ptr<MusicRequest> clip;
    // Under even loudness, the clips that a new clip window or game left unmeasured, measured in the
    // background one at a time; a newer window or game, or CHECK GAME, takes over.
    std::unique_ptr<TrackCheckRun> measuring;
    int measuring_generation = 0;
    QString measuring_what; // the game's files and the window being measured
    int measuring_done = 0;
    int measuring_total = 0;
    QSet<QString> unmeasurable; // keys that gave no loudness this run: not tried again until CHECK GAME
};
