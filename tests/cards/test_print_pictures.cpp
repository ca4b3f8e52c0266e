// Card sheet pictures go into the PDF at 300 dpi of their printed size, and a picture file changed
// between two printings is printed as it is now, not as the run's kept copy.
#include "cards/card_sheet.h"
#include "cards/print_pictures.h"
#include "tests/support/pdf_text.h"
#include "tests/support/fixtures.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(PrintPictures, ThreeHundredDpiOfThePrintedSizeNeverMoreThanThePicture) {
    struct Case {
        int pixels;
        double printed_pt;
        int expected;
    };
    const Case cases[] = {
        {1000, 41.0, 171}, // 170.8 rounded up
        {200, 41.0, 171},  {171, 41.0, 171},  {170, 41.0, 170},
        {60, 36.0, 60},    {1000, 72.0, 300}, {5, 0.01, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(print_pixels(c.pixels, c.printed_pt), c.expected) << c.pixels << " px at " << c.printed_pt;
}

Playlist tracks(int n) {
    Playlist p;
    for (int i = 0; i < n; ++i)
        p.push_back({QStringLiteral("/m/%1.mp3").arg(i), QStringLiteral("Song %1").arg(i)});
    return p;
}

// The logo as the PDF holds it, read back with poppler's pdfimages.
QImage logo_in_pdf(const QString& pdf) {
    QTemporaryDir out;
    const int rc = run_tool(QStringLiteral("pdfimages"),
                            {QStringLiteral("-png"), QStringLiteral("-f"), QStringLiteral("1"),
                             QStringLiteral("-l"), QStringLiteral("1"), pdf, out.filePath("img")})
                       .exit_code;
    EXPECT_EQ(rc, 0);
    return QImage(out.filePath(QStringLiteral("img-000.png")));
}

TEST(PrintPictures, ABigLogoIsStoredAtItsPrintSizeAndAChangedFileIsReadAgain) {
    const QString logo = QDir(home_path()).filePath(QStringLiteral("logo.png"));
    auto write_logo = [&](QColor colour, int side) {
        QImage img(side, side, QImage::Format_ARGB32);
        img.fill(colour);
        ASSERT_TRUE(img.save(logo, "PNG"));
    };
    CardDatabase db;
    QRandomGenerator random(3);
    SheetRequest r;
    r.game_name = QStringLiteral("Logo");
    r.first_number = QStringLiteral("1");
    r.logo_path = logo;
    r.pdf_path = QDir(home_path()).filePath(QStringLiteral("logo.pdf"));

    write_logo(QColor(200, 20, 40), 1000);
    for (int printing = 0; printing < 2; ++printing) {
        ASSERT_TRUE(print_card_sheets(r, tracks(30), db, random).ok);
        const auto images = list_pdf_images(r.pdf_path);
        ASSERT_EQ(images.size(), 2u) << "one logo object drawn on both cards";
        const QStringList f = images[0].split(QLatin1Char(' '), Qt::SkipEmptyParts);
        EXPECT_EQ(f[3], QStringLiteral("171"));
        EXPECT_EQ(f[4], QStringLiteral("171"));
        const QImage stored = logo_in_pdf(r.pdf_path);
        ASSERT_EQ(stored.size(), QSize(171, 171));
        EXPECT_EQ(stored.pixelColor(85, 85), QColor(200, 20, 40));
    }
    // Another picture under the same name, even of the same pixel size.
    write_logo(QColor(10, 90, 220), 1000);
    ASSERT_TRUE(print_card_sheets(r, tracks(30), db, random).ok);
    EXPECT_EQ(logo_in_pdf(r.pdf_path).pixelColor(85, 85), QColor(10, 90, 220));
}

} // namespace
