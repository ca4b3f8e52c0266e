#pragma once
// Pictures for card sheets: read once, scaled with Lanczos to 300 dpi of the size they print at (a
// 1000-pixel logo printed 41 points wide needs 171), and kept for the run, since a host prints
// several times an evening with the same logo and QR code. Thread-safe.
#include <QByteArray>
#include <QImage>
#include <QString>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

inline constexpr double PRINT_DPI = 300.0;

// Pixels across for a picture `pixels` wide printed `printed_pt` wide: 300 dpi, rounded up, and never
// more than the picture has (enlarging adds nothing on paper and blurs a QR code).
int print_pixels(int pixels, double printed_pt);

struct PrintPicture {
    struct Pixels {
        int width = 0, height = 0;
        QByteArray rgb;  // 8-bit RGB, rows packed
        QByteArray mask; // 8-bit alpha, rows packed; empty when the picture is opaque
    };
    int width = 0, height = 0; // as read, turned upright

    // The pixels for the picture drawn w_pt x h_pt (its aspect), scaled once per size and kept.
    // Null when it cannot be scaled. The pointer lives as long as this object.
    const Pixels* at_print_size(double w_pt, double h_pt) const;

    QImage image; // as read: RGB32 when every pixel is opaque, else ARGB32_Premultiplied

  private:
    mutable std::mutex mutex_;
    mutable std::map<std::pair<int, int>, std::unique_ptr<Pixels>> sizes_;
};

// The picture at `path` (any format Qt reads, by content), from the run's cache while the file is
// unchanged (same size and time). Null when it cannot be read.
std::shared_ptr<PrintPicture> print_picture(const QString& path);
