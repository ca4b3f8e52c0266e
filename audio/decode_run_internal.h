#pragma once
// Shared by the files of the decoding runs (decode_process.cpp, decode_launcher.cpp,
// decode_per_clip.cpp); not for use elsewhere.
#include "audio/decode_process.h"
#include <QByteArray>

#if defined(__linux__)
#define BINGO_DECODER_LAUNCHER 1
#else
#define BINGO_DECODER_LAUNCHER 0
#endif

// The clip's process stops itself at its deadline and says why (a clip cut short); it is killed only if
// it has not ended this long after.
constexpr int KILL_GRACE_MS = 1500;
// After the kill, how long the launcher has to say how the process ended.
constexpr int STATUS_GRACE_MS = 2000;
// A process per clip: how often its reading thread looks for a stop() while no output comes.
constexpr int STOP_POLL_MS = 20;

// What the launcher is sent for a clip: the clip's request, after the line that names the test's program
// to run in its place, if there is one.
QByteArray launcher_request(const DecoderOptions& options, const QByteArray& clip_request);

// Starts the launcher for `helper_path` unless it runs, and waits up to `wait_ms` for it to be ready.
void warm_launcher(const QString& helper_path, int wait_ms);
