#pragma once
// Bounds of the online work. The program uses the defaults; tests make them small so that a stall
// or a bomb shows in a moment.
#include <QString>
#include <QtGlobal>
#include <functional>

inline constexpr int DRIVE_STALL_LIMIT_MS = 30000;
inline constexpr qint64 UPDATE_UNPACK_MAX_BYTES = qint64(1) << 30;           // 1 GiB in all
inline constexpr qint64 UPDATE_UNPACK_KEEP_FREE_BYTES = 200LL * 1000 * 1000; // left free on the disk

struct UnpackLimits {
    qint64 max_total_bytes = UPDATE_UNPACK_MAX_BYTES;
    qint64 keep_free_bytes = UPDATE_UNPACK_KEEP_FREE_BYTES;
    // The bytes free on the disk of a folder; empty: asked from the system. Called on the worker.
    std::function<qint64(const QString& folder)> free_bytes;
};

struct OnlineLimits {
    // A Drive call that receives no byte for this long fails as a stalled connection.
    int drive_stall_ms = DRIVE_STALL_LIMIT_MS;
    UnpackLimits unpack;
};
