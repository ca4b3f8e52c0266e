#pragma once
// What the host is told when a clip's helper fails: the texts, and the rules that choose one from how the
// helper ended. Shared by both ways of running clips (the launcher and a process per clip), which must
// word the same ending the same way.
#include <QString>
#include <optional>
#include <string>

// How the helper's process ended, as far as the reading thread learnt it.
struct HelperEnding {
    bool stopped = false;    // the run was stopped: whatever happened, no failure
    bool timed_out = false;  // killed at its deadline
    bool bad_answer = false; // its output was not the expected answer
    bool known = false;      // how it ended is known (below)
    bool signalled = false;  // ended by a signal (`code` is its number), or crashed elsewhere
    int code = 0;            // exit code, or signal number
    std::string said;        // its message to the host
};

struct EndingVerdict {
    std::optional<QString> failure; // nothing: the clip went out whole or ended at the track's end
    bool cut_short = false;         // the helper stopped the clip early, after some sound went out
};

// `had_header`: the helper's answer began as it must. `file_path` is the clip's file, `helper_path` the
// helper that ran and `deadline_ms` the deadline it had.
EndingVerdict judge_ending(const HelperEnding& ending, bool had_header, const QString& file_path,
                           const QString& helper_path, int deadline_ms);

// Texts of a helper that could not be started or reached.
QString missing_helper_text(const QString& helper_path);
QString start_failed_text(const QString& why);
QString helper_start_failed_text(const QString& helper_path, const QString& why);
QString launcher_lost_text(const QString& helper_path);
QString no_launcher_text();
QString path_too_long_text(const QString& file_path);
