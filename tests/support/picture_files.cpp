/*
 * Writes real picture files and compares pixels for the picture tests. It can save a solid colour
 * at any path in a chosen format and encode a patterned JPEG into memory. near_colour checks each
 * channel within a tolerance, and same_frame applies it to every pixel of two frames after
 * converting both to one format.
 */
#include "tests/support/picture_files.h"
#include "tests/support/fixtures.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <cstdlib>
#include <gtest/gtest.h>

void write_solid_picture(const QString& path, int w, int h, QColor colour, const char* format) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(colour);
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Qt picks the encoder from `format`, not from the extension; the quality is 95.
    ASSERT_TRUE(img.save(path, format, 95)) << path.toStdString();
}

QByteArray patterned_jpeg(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    QPainter p(&img);
    // Tiles of 16 pixels with colours taken from their position give varied data, so the encoded
    // bytes carry content all the way through.
    for (int y = 0; y < h; y += 16)
        for (int x = 0; x < w; x += 16)
            p.fillRect(x, y, 16, 16, QColor((x * 7) % 256, (y * 5) % 256, ((x + y) * 3) % 256));
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "JPEG", 90);
    return bytes;
}

bool near_colour(QRgb a, QColor b, int tolerance) {
    return std::abs(qRed(a) - b.red()) <= tolerance && std::abs(qGreen(a) - b.green()) <= tolerance &&
           std::abs(qBlue(a) - b.blue()) <= tolerance;
}

bool same_frame(const QImage& a, const QImage& b) {
    if (a.size() != b.size())
        return false;
    // Both frames are converted to RGB32 so frames in different formats compare pixel by pixel,
    // with each channel allowed to differ by up to 24.
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col)
            if (!near_colour(p[col], QColor(q[col]), 24))
                return false;
    }
    return true;
}
