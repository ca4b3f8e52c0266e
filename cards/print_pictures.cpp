/*
 * Reads pictures for printing and keeps scaled copies of them. print_picture looks a file up in a
 * process-wide cache keyed by its path, size and modification time, and reads it only on a miss. A
 * read picture is turned upright and stored without alpha unless some pixel is not fully opaque.
 * at_print_size then works out the pixel size for a printed width, scales with Lanczos once per
 * size under the picture's own lock, and splits the result into packed RGB and an optional alpha
 * mask.
 */
#include "cards/print_pictures.h"
#include "pictures/picture_scaling.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <cmath>

int print_pixels(int pixels, double printed_pt) {
    // The 1e-6 stops an exact size from rounding up: 41 points is 170.83 pixels at 300 dpi, so
    // 171, while a width that gives exactly 300 stays 300 despite floating error.
    const double wanted = std::ceil(printed_pt / 72.0 * PRINT_DPI - 1e-6);
    return std::max(1, std::min(pixels, static_cast<int>(wanted)));
}

const PrintPicture::Pixels* PrintPicture::at_print_size(double w_pt, double h_pt) const {
    // The box keeps the picture's aspect, so its width decides; the height follows the same factor.
    (void)h_pt;
    const int pw = print_pixels(width, w_pt);
    // A 1000 x 500 picture at 171 pixels across gets lround(85.5) = 86 rows; at full width the
    // height is kept as it is.
    const int ph =
        pw == width ? height : std::max(1, static_cast<int>(std::lround(double(height) * pw / width)));
    std::lock_guard lock(mutex_);
    // The slot is created empty before scaling and the lock is held throughout, so a failed scale
    // leaves it null and a later call tries again.
    auto& slot = sizes_[{pw, ph}];
    if (slot)
        return slot.get();
    QImage scaled = image;
    if (pw != width || ph != height) {
        auto result = lanczos_scale(image, pw, ph);
        if (!result)
            return nullptr;
        scaled = std::move(*result);
    }
    const bool alpha = image.hasAlphaChannel();
    // The PDF takes colour and mask apart and unpremultiplied.
    scaled = scaled.convertToFormat(QImage::Format_RGBA8888);
    auto pixels = std::make_unique<Pixels>();
    pixels->width = pw;
    pixels->height = ph;
    pixels->rgb.resize(qsizetype(pw) * ph * 3);
    if (alpha)
        pixels->mask.resize(qsizetype(pw) * ph);
    char* rgb = pixels->rgb.data();
    char* mask = pixels->mask.data();
    for (int y = 0; y < ph; ++y) {
        const uchar* line = scaled.constScanLine(y);
        for (int x = 0; x < pw; ++x) {
            *rgb++ = static_cast<char>(line[4 * x]);
            *rgb++ = static_cast<char>(line[4 * x + 1]);
            *rgb++ = static_cast<char>(line[4 * x + 2]);
            if (alpha)
                *mask++ = static_cast<char>(line[4 * x + 3]);
        }
    }
    slot = std::move(pixels);
    return slot.get();
}

namespace {
std::shared_ptr<PrintPicture> read_print_picture(const QString& path) {
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return nullptr;
    bool alpha = image.hasAlphaChannel();
    if (alpha) {
        // A picture whose every pixel is opaque needs no mask, however it was stored.
        image = image.convertToFormat(QImage::Format_ARGB32);
        bool opaque = true;
        for (int y = 0; y < image.height() && opaque; ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < image.width() && opaque; ++x)
                opaque = qAlpha(line[x]) == 255;
        }
        alpha = !opaque;
    }
    auto picture = std::make_shared<PrintPicture>();
    picture->width = image.width();
    picture->height = image.height();
    picture->image =
        image.convertToFormat(alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    return picture;
}
} // namespace

std::shared_ptr<PrintPicture> print_picture(const QString& path) {
    const QFileInfo info(path);
    if (!info.isFile())
        return nullptr;
    const QString key = path + QLatin1Char('\n') + QString::number(info.size()) + QLatin1Char('\n') +
                        QString::number(info.lastModified().toMSecsSinceEpoch());
    static std::mutex mutex;
    static QHash<QString, std::shared_ptr<PrintPicture>> kept;
    {
        std::lock_guard lock(mutex);
        if (const auto found = kept.constFind(key); found != kept.constEnd())
            return *found;
    }
    // The file is read outside the lock; if two threads miss at once, both read it and the later
    // insert replaces the earlier entry.
    std::shared_ptr<PrintPicture> picture = read_print_picture(path);
    if (!picture)
        return nullptr;
    std::lock_guard lock(mutex);
    // A run uses a logo and a QR code; a host trying many pictures does not make this grow for ever.
    if (kept.size() >= 16)
        kept.clear();
    kept.insert(key, picture);
    return picture;
}
