/*
 * Loads the header's pictures: the logo is read as PNG and thinned by whole steps toward 100
 * pixels wide, while the QR code goes through the shared picture scaling.
 */
#include "console/header_pictures.h"
#include "pictures/picture_scaling.h"
#include <QImageReader>

// Whole division: a logo 250 pixels wide gives 2, and one 199 wide gives 1, so it is left as
// loaded.
int logo_subsample_factor(int width) { return width > 100 ? width / 100 : 1; }

QImage subsample(const QImage& image, int n) {
    if (n <= 1 || image.isNull())
        return image;
    // Rounded up so that a last, partial block still yields a pixel: 250 wide with n of 2 gives
    // 125, and 251 gives 126, whose last pixel reads source column 250.
    const int w = (image.width() + n - 1) / n;
    const int h = (image.height() + n - 1) / n;
    const QImage src = image.convertToFormat(QImage::Format_ARGB32);
    QImage out(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y) {
        const auto* in_line = reinterpret_cast<const QRgb*>(src.constScanLine(y * n));
        auto* out_line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < w; ++x)
            out_line[x] = in_line[x * n];
    }
    return out;
}

QImage load_header_logo(const QString& path) {
    // The toolkit's own PNG loader, as for any label picture.
    QImageReader reader(path, "png");
    QImage img = reader.read();
    if (img.isNull())
        return {};
    return subsample(img, logo_subsample_factor(img.width()));
}

QImage load_host_qr(const QString& path) {
    auto scaled = read_and_scale_picture(path, 80, 80);
    return scaled ? *scaled : QImage();
}
