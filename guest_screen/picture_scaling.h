#pragma once
// Pictures for the screens: read by content, scaled to an exact size with Lanczos. Safe on any thread.
#include "app/result.h"
#include <QImage>
#include <QString>

// Reads the picture at `path` (PNG or JPEG, recognised by content) and scales it to exactly w x h.
// Fails with a readable reason for a missing, damaged, truncated or oversized file.
Result<QImage> read_and_scale_picture(const QString& path, int w, int h);
