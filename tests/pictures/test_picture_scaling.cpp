// Reading pictures by content and scaling them to an exact size with Lanczos, on real files.
#include "pictures/picture_scaling.h"
#include "tests/support/picture_files.h"
#include "tests/support/fixtures.h"

#include <QBuffer>
#include <QDir>
#include <QPainter>
#include <gtest/gtest.h>

namespace {
// Test files go under the fixtures' home path.
QString in_home(const QString& name) {
    return QDir(home_path()).filePath(name);
}
} // namespace

// For a solid source, the result must have exactly the requested size and keep the colour within
// one level. The cases cover enlarging, aspect changes, 40x and 320x reductions, and a 1x1 source.
TEST(PictureScaling, ScalesToTheExactSizeAndKeepsPlainColours) {
    struct Case {
        int src_w, src_h, w, h;
    };
    // Down, up, a change of aspect, and reductions past 16x that need more than one pass.
    const Case cases[] = {{640, 480, 320, 240},  {50, 40, 800, 600}, {300, 100, 100, 300},
                          {4000, 3000, 100, 75}, {3200, 40, 10, 40}, {1, 1, 3, 2}};
    const QColor colour(200, 30, 90);
    for (const Case& c : cases) {
        // The size in the name keeps each case's file apart.
        const QString path = in_home(QStringLiteral("solid_%1x%2.png").arg(c.src_w).arg(c.src_h));
        write_solid_picture(path, c.src_w, c.src_h, colour, "PNG");
        const auto scaled = read_and_scale_picture(path, c.w, c.h);
        ASSERT_TRUE(scaled) << scaled.error.toStdString();
        EXPECT_EQ(scaled->size(), QSize(c.w, c.h));
        // The corners are where the filter kernel reaches past the picture, so they test border
        // handling; the centre tests the interior.
        for (QPoint at : {QPoint(0, 0), QPoint(c.w - 1, c.h - 1), QPoint(c.w / 2, c.h / 2)})
            EXPECT_TRUE(near_colour(scaled->pixel(at), colour, 1))
                << c.src_w << "x" << c.src_h << " -> " << c.w << "x" << c.h << " at " << at.x() << ","
                << at.y();
    }
}

// The format is taken from the file's content, so a PNG named .jpg and a JPEG named .png both
// decode. The JPEG gets a tolerance of 4 because lossy compression shifts a solid colour slightly.
TEST(PictureScaling, PictureIsRecognisedByContentNotByName) {
    const QString png_named_jpg = in_home(QStringLiteral("custom_tv_bg.jpg"));
    write_solid_picture(png_named_jpg, 64, 48, QColor(0, 128, 255), "PNG");
    const QString jpeg_named_png = in_home(QStringLiteral("photo.png"));
    write_solid_picture(jpeg_named_png, 64, 48, QColor(255, 128, 0), "JPEG");
    const auto a = read_and_scale_picture(png_named_jpg, 32, 24);
    const auto b = read_and_scale_picture(jpeg_named_png, 32, 24);
    ASSERT_TRUE(a) << a.error.toStdString();
    ASSERT_TRUE(b) << b.error.toStdString();
    EXPECT_TRUE(near_colour(a->pixel(10, 10), QColor(0, 128, 255), 1));
    EXPECT_TRUE(near_colour(b->pixel(10, 10), QColor(255, 128, 0), 4));
}

TEST(PictureScaling, LanczosKeepsAnEdgeSharpWhereSmoothScalingWouldBlurIt) {
    // Black left half, white right half; halving keeps a one-pixel transition at most.
    QImage img(200, 10, QImage::Format_RGB32);
    img.fill(Qt::black);
    QPainter(&img).fillRect(100, 0, 100, 10, Qt::white);
    const auto scaled = lanczos_scale(img, 100, 5);
    ASSERT_TRUE(scaled);
    // The edge falls between output pixels 49 and 50. Pixels 48 and 51 sit just outside it and may
    // ring by at most 8 levels.
    EXPECT_LE(qRed(scaled->pixel(48, 2)), 8);
    EXPECT_GE(qRed(scaled->pixel(51, 2)), 247);
}

// The result comes back premultiplied. After enlarging from 64 to 150, alpha is still 0 far from
// the square and 255 in its middle.
TEST(PictureScaling, TransparentPictureStaysValidPremultiplied) {
    QImage img(64, 64, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter(&img).fillRect(16, 16, 32, 32, QColor(255, 255, 255, 255));
    const auto scaled = lanczos_scale(img, 150, 150);
    ASSERT_TRUE(scaled);
    EXPECT_EQ(scaled->format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(qAlpha(scaled->pixel(2, 2)), 0);
    EXPECT_EQ(qAlpha(scaled->pixel(75, 75)), 255);
    // Lanczos rings at the edge: no colour may exceed its alpha.
    for (int y = 0; y < 150; ++y)
        for (int x = 0; x < 150; ++x) {
            // The stored premultiplied words are read directly, so the check sees the values as
            // kept.
            const QRgb px = reinterpret_cast<const QRgb*>(scaled->constScanLine(y))[x];
            ASSERT_LE(qRed(px), qAlpha(px)) << x << "," << y;
        }
}

TEST(PictureScaling, BadFilesFailWithAReasonInsteadOfGreyOrACrash) {
    const QString truncated = in_home(QStringLiteral("truncated.jpg"));
    const QByteArray jpeg = patterned_jpeg(800, 600);
    write_file(truncated, jpeg.left(jpeg.size() / 2));
    const QString garbage = in_home(QStringLiteral("garbage.png"));
    write_file(garbage, QByteArray("\x89PNG\r\n\x1a\n this is not a picture", 30));
    const QString empty = in_home(QStringLiteral("empty.jpg"));
    write_file(empty, QByteArray());
    const QString text = in_home(QStringLiteral("notes.jpg"));
    write_file(text, QByteArray("hello, I am text"));
    const QString gif = in_home(QStringLiteral("anim.jpg"));
    {
        QImage small(4, 4, QImage::Format_RGB32);
        small.fill(Qt::red);
        // BMP is used where GIF cannot be written; either way the file is not an accepted format.
        ASSERT_TRUE(small.save(gif, "GIF") || small.save(gif, "BMP"));
    }
    // A PNG header announcing 30000 x 30000 pixels: refused before any memory is taken.
    const QString bomb = in_home(QStringLiteral("bomb.png"));
    {
        QImage one(1, 1, QImage::Format_RGB32);
        one.fill(Qt::white);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        one.save(&buffer, "PNG");
        // IHDR width and height sit at bytes 16..23; the CRC no longer matches, as in a crafted file.
        const char big[8] = {0, 0, 0x75, 0x30, 0, 0, 0x75, 0x30};
        bytes.replace(16, 8, QByteArray(big, 8));
        write_file(bomb, bytes);
    }
    for (const QString& path :
         {truncated, garbage, empty, text, gif, bomb, in_home(QStringLiteral("missing.png")), home_path()}) {
        const auto result = read_and_scale_picture(path, 320, 240);
        EXPECT_FALSE(result) << path.toStdString();
        EXPECT_FALSE(result.error.isEmpty()) << path.toStdString();
    }
    // The intact JPEG reads fine.
    const QString whole = in_home(QStringLiteral("whole.jpg"));
    write_file(whole, jpeg);
    // The same bytes intact decode, so the failures above come from the damage.
    EXPECT_TRUE(read_and_scale_picture(whole, 320, 240));
}

// The expected reduction is the largest of 8, 4 or 2 that divides both sides exactly and leaves
// each at least the target size, otherwise 1. 6000x4000 to 1920x1080 gives 2, because dividing by
// 4 leaves 1500 wide. 6001 wide divides by none of them. 1604/8 is not whole, but /4 gives
// 401x300, still above 200x150.
TEST(PictureScaling, DecoderReductionOnlyWhenExactAndStillLargeEnough) {
    struct Case {
        int src_w, src_h, w, h, expected;
    };
    const Case cases[] = {
        {6000, 4000, 1920, 1080, 2}, {6000, 4000, 3840, 2160, 1}, {6000, 4000, 640, 480, 8},
        {6000, 4000, 800, 600, 4},   {6001, 4000, 640, 480, 1},   {4000, 3000, 4000, 3000, 1},
        {1000, 1000, 2000, 2000, 1}, {1600, 1200, 200, 150, 8},   {1604, 1200, 200, 150, 4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decoder_reduction(c.src_w, c.src_h, c.w, c.h), c.expected)
            << c.src_w << "x" << c.src_h << " -> " << c.w << "x" << c.h;
}

// The table above gives 8 for 1600x1200 to 200x150. The result must stay within 40 levels per
// channel of a full decode scaled the same way. The patterned picture makes the decoder's own
// downsampling differ from Lanczos.
TEST(PictureScaling, DecoderReductionGivesThePictureOfAFullDecode) {
    const QString path = in_home(QStringLiteral("pattern.jpg"));
    write_file(path, patterned_jpeg(1600, 1200));
    const auto via_decoder = read_and_scale_picture(path, 200, 150);
    // A reduction of 1 is a full-size decode.
    const auto full = read_picture(path, 1);
    ASSERT_TRUE(via_decoder);
    ASSERT_TRUE(full);
    const auto direct = lanczos_scale(*full, 200, 150);
    ASSERT_TRUE(direct);
    int worst = 0;
    for (int y = 0; y < 150; ++y)
        for (int x = 0; x < 200; ++x) {
            const QRgb a = via_decoder->pixel(x, y), b = direct->pixel(x, y);
            worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                              std::abs(qBlue(a) - qBlue(b))});
        }
    EXPECT_LE(worst, 40);
}
