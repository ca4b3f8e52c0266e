// The JPEG decoded in strips into the scaler's planes gives the pixels of the whole-picture path (Qt's
// reader with its orientation, then Lanczos), within one level, whatever the orientation, the
// decoder's reduction, the number of passes or the buffers left by an earlier picture.
#include "pictures/picture_scaling.h"
#include "tests/support/picture_files.h"
#include "tests/support/fixtures.h"

#include <QBuffer>
#include <QDir>
#include <QImageReader>
#include <QRandomGenerator>
#include <QtEndian>
#include <gtest/gtest.h>

namespace {

QString in_home(const QString& name) {
    return QDir(home_path()).filePath(name);
}

// A photo-like picture: gradients, edges and noise, which is what makes a camera JPEG hard.
QImage photo_like(int w, int h, bool alpha) {
    QImage img(w, h, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    QRandomGenerator random(w * 7919 + h);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int noise = int(random.bounded(40)) - 20;
            const int r = std::clamp(x * 255 / w + noise, 0, 255);
            const int g = std::clamp(y * 255 / h - noise, 0, 255);
            const int b = ((x / 37 + y / 23) % 2) ? 230 : 20;
            const int a = alpha ? std::clamp((x + y) * 255 / (w + h) + noise, 0, 255) : 255;
            line[x] = qRgba(r, g, b, a);
        }
    }
    return img;
}

// The JPEG bytes with an EXIF block asking for `orientation` (1 to 8) right after the start marker.
QByteArray with_exif_orientation(const QByteArray& jpeg, int orientation) {
    QByteArray tiff("MM\0\x2a\0\0\0\x08", 8);
    tiff += QByteArray("\0\x01", 2);                   // one entry
    tiff += QByteArray("\x01\x12\0\x03\0\0\0\x01", 8); // Orientation, SHORT, count 1
    tiff += char(0) + QByteArray(1, char(orientation)) + QByteArray(2, '\0');
    tiff += QByteArray(4, '\0'); // no next directory
    const QByteArray body = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray length(2, '\0');
    qToBigEndian(quint16(body.size() + 2), length.data());
    return jpeg.left(2) + QByteArray("\xff\xe1", 2) + length + body + jpeg.mid(2);
}

QByteArray encoded(const QImage& img, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(img.save(&buffer, format, 92));
    return bytes;
}

// What the program did before JPEGs were decoded in strips: Qt's reader turns the whole picture
// upright, then Lanczos scales it.
Result<QImage> whole_picture_path(const QString& path, int w, int h) {
    QImageReader probe(path);
    probe.setDecideFormatFromContent(true);
    QSize size = probe.size();
    if (probe.transformation() & QImageIOHandler::TransformationRotate90)
        size.transpose();
    auto source = read_picture(path, decoder_reduction(size.width(), size.height(), w, h));
    if (!source)
        return source;
    return lanczos_scale(*source, w, h);
}

int worst_difference(const QImage& a, const QImage& b) {
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    return worst;
}

TEST(PicturePaths, StripDecodingGivesThePixelsOfTheWholePicturePath) {
    struct Case {
        const char* what;
        int src_w, src_h;
        const char* format;
        int orientation; // EXIF value; 0: no EXIF block
        bool gray;
        int w, h;
    };
    const Case cases[] = {
        {"plain, reduced by the decoder", 1200, 800, "JPEG", 0, false, 300, 200},
        {"quarter turn", 1200, 800, "JPEG", 6, false, 300, 450},
        {"three quarter turn", 1200, 800, "JPEG", 8, false, 533, 799},
        {"half turn", 1200, 800, "JPEG", 3, false, 500, 333},
        {"mirrored", 1200, 800, "JPEG", 2, false, 640, 360},
        {"flipped", 1200, 800, "JPEG", 4, false, 640, 360},
        {"transposed, odd sizes", 1201, 799, "JPEG", 5, false, 333, 500},
        {"transversed", 1200, 800, "JPEG", 7, false, 200, 300},
        {"enlarged", 640, 480, "JPEG", 1, false, 1000, 700},
        {"two passes", 4000, 120, "JPEG", 0, false, 50, 20},
        {"decoded and scaled on two threads", 2400, 1200, "JPEG", 0, false, 700, 350},
        {"two threads, on its side", 2400, 1200, "JPEG", 8, false, 350, 700},
        {"grey", 800, 600, "JPEG", 6, true, 300, 400},
        {"transparent PNG", 600, 400, "PNG", 0, false, 250, 170},
    };
    PictureBuffers buffers; // shared by every case: what one picture leaves must not show in the next
    for (const Case& c : cases) {
        QImage source = photo_like(c.src_w, c.src_h, QByteArrayView(c.format) == "PNG");
        if (c.gray)
            source = source.convertToFormat(QImage::Format_Grayscale8);
        QByteArray bytes = encoded(source, c.format);
        if (c.orientation)
            bytes = with_exif_orientation(bytes, c.orientation);
        const QString path =
            in_home(QStringLiteral("picture.%1").arg(QString::fromLatin1(c.format).toLower()));
        write_file(path, bytes);

        const auto before = whole_picture_path(path, c.w, c.h);
        const auto strips = read_and_scale_picture(path, c.w, c.h, &buffers);
        const auto alone = read_and_scale_picture(path, c.w, c.h);
        ASSERT_TRUE(before) << c.what << ": " << before.error.toStdString();
        ASSERT_TRUE(strips) << c.what << ": " << strips.error.toStdString();
        ASSERT_TRUE(alone) << c.what;
        ASSERT_EQ(strips->size(), QSize(c.w, c.h)) << c.what;
        EXPECT_EQ(strips->format(), before->format()) << c.what;
        EXPECT_LE(worst_difference(*strips, *before), 1) << c.what;
        EXPECT_EQ(*strips, *alone) << c.what;
    }
}

TEST(PicturePaths, ACutOrDamagedJpegFailsInsteadOfComingBackGrey) {
    const QByteArray jpeg = encoded(photo_like(640, 480, false), "JPEG");
    QByteArray scrambled = jpeg;
    for (qsizetype i = jpeg.size() / 3; i < jpeg.size() / 3 + 64; ++i)
        scrambled[i] = char(0xff);
    const QByteArray cases[] = {jpeg.left(jpeg.size() / 2), jpeg.left(jpeg.size() - 2), scrambled,
                                jpeg.left(300)};
    PictureBuffers buffers;
    for (const QByteArray& bytes : cases) {
        const QString path = in_home(QStringLiteral("damaged.jpg"));
        write_file(path, bytes);
        for (const QSize size : {QSize(320, 240), QSize(100, 70)}) {
            const auto result = read_and_scale_picture(path, size.width(), size.height(), &buffers);
            EXPECT_FALSE(result) << bytes.size() << " bytes";
            EXPECT_TRUE(result.error.contains(path)) << result.error.toStdString();
        }
    }
    // The buffers a failure left behind still serve the next picture.
    const QString whole = in_home(QStringLiteral("whole.jpg"));
    write_file(whole, jpeg);
    const auto after = read_and_scale_picture(whole, 320, 240, &buffers);
    ASSERT_TRUE(after);
    EXPECT_EQ(*after, *read_and_scale_picture(whole, 320, 240));
}

} // namespace
