#pragma once
// A JPEG decoded a strip of rows at a time, straight from its file, so that a camera photo never exists
// whole in memory: the caller turns each strip into whatever it needs while it is still in the cache.
// One object per file; any thread, one at a time.
#include "base/result.h"

#include <QString>
#include <cstdint>
#include <memory>

class JpegStrips {
  public:
    JpegStrips();
    ~JpegStrips();
    JpegStrips(const JpegStrips&) = delete;
    JpegStrips& operator=(const JpegStrips&) = delete;

    // Opens the file and reads its header. Fails for a file that is not a JPEG or is damaged there.
    Status open(const QString& path);
    // The stored size, before any orientation the file asks for.
    int width() const;
    int height() const;
    // Whether the picture comes out as RGB: not for CMYK and YCCK pictures (print files), which
    // need the colour handling of a full image library.
    bool gives_rgb() const;

    // Starts decoding at 1 / `reduce_by` of the stored size (1, 2, 4 or 8), in the decoder's own
    // DCT scaling. The output size is then out_width() x out_height().
    Status start(int reduce_by);
    int out_width() const;
    int out_height() const;

    // Up to `rows` further rows of packed 8-bit RGB into `out`, each row `stride` bytes apart.
    // Returns the number of rows given; 0 at the end or after a failure.
    int read_rows(std::uint8_t* out, int stride, int rows);
    // After the last row: fails when the data were damaged or cut short anywhere (the decoder then
    // pads with grey and only warns, which must not pass for a picture).
    Status finish();

  private:
    struct State;
    std::unique_ptr<State> s_;
};
