/*
 * decode_clip starts a DecodeRun, blocks until it ends, then returns its samples and track length,
 * or its failure message.
 */
#include "audio/decode_client.h"
#include "audio/decode_process.h"
#include <cmath>

Result<DecodedClip> decode_clip(const QString& path, double start_s, double length_s) {
    const auto run = DecodeRun::start(path, start_s, length_s);
    run->wait_finished();
    if (auto why = run->failure())
        return Result<DecodedClip>::fail(*why);
    DecodedClip clip;
    clip.samples = run->samples();
    clip.track_length_s = run->track_length_s();
    return Result<DecodedClip>::ok(std::move(clip));
}

QString format_track_length(double seconds) {
    const long long whole = seconds > 0 ? static_cast<long long>(std::floor(seconds)) : 0;
    // Whole seconds, floored. For example, 187.4 gives "3:07", and zero or negative gives "0:00".
    return QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}
