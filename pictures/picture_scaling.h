#pragma once
// Pictures for the screens: read by content, scaled to an exact size with Lanczos. Safe on any thread.
#include "base/result.h"
#include <QImage>
#include <QString>

#include <memory>

// The large buffers of one thread's picture work, kept between pictures: fresh memory costs more in
// page faults than decoding into it. Not shared between threads; a worker keeps one for its life.
class PictureBuffers {
  public:
    PictureBuffers();
    ~PictureBuffers();
    PictureBuffers(const PictureBuffers&) = delete;
    PictureBuffers& operator=(const PictureBuffers&) = delete;
    struct Impl;
    Impl& impl() { return *impl_; }

  private:
    std::unique_ptr<Impl> impl_;
};

// Reads the picture at `path` (PNG or JPEG, recognised by content) and scales it to exactly w x h.
// Fails with a readable reason for a missing, damaged, truncated or oversized file. A JPEG is decoded
// in strips straight into the scaler's planes (never whole), in `buffers` when given.
Result<QImage> read_and_scale_picture(const QString& path, int w, int h, PictureBuffers* buffers = nullptr);

// Largest picture we agree to decode, in pixels (after the decoder's own reduction): 120 million, a
// 480 MB image, which still takes any camera photo and refuses a decompression bomb.
inline constexpr qint64 MAX_PICTURE_PIXELS = 120'000'000;

// Reads a whole picture by its content. `reduce_by` (1, 2, 4 or 8) lets the JPEG decoder shrink it
// while decoding. A truncated or corrupt file fails instead of coming back padded with grey.
Result<QImage> read_picture(const QString& path, int reduce_by = 1);

// The largest of 1, 2, 4, 8 that divides both source sides exactly and leaves the picture at least
// w x h, so that the decoder can do the cheap part of a big reduction.
int decoder_reduction(int src_w, int src_h, int w, int h);

// Lanczos on 8-bit planes through swscale, reducing at most 16x per pass. Keeps alpha (premultiplied).
// Returns RGB32 for an opaque source, ARGB32_Premultiplied otherwise.
Result<QImage> lanczos_scale(const QImage& source, int w, int h);
