// The Guest Screen at a window's size and at TV sizes: the winner-check grid scaled into the space below
// the header, the reveal broken only between words, the credits kept off the static layer and outlined
// static texts. Pixel checks on frames drawn into pictures, and screenshots of the three sizes.
#include "base/palette.h"
#include "guest_screen/frame_renderer.h"
#include "pictures/picture_scaling.h"
#include "tests/support/picture_files.h"

#include <QDir>
#include <QFontMetricsF>
#include <QPainter>
#include <gtest/gtest.h>

namespace {
const QColor BLUE(0, 0, 255);
const QColor YELLOW(255, 255, 0);
const QColor PINK(QEL_PINK);
const QColor MARKED("#15803d");
const QColor UNMARKED("#1e293b");

QImage solid(QSize size, QColor c) {
    QImage img(size, QImage::Format_RGB32);
    img.fill(c);
    return img;
}

QImage render(const FrameContent& content, const StaticLayer& layer, QSize size) {
    QImage img(size, QImage::Format_RGB32);
    img.fill(Qt::magenta);
    FrameCache cache;
    QPainter p(&img);
    draw_frame(p, size, content, layer, cache);
    return img;
}

bool is_white(QRgb px) {
    return qRed(px) > 200 && qGreen(px) > 200 && qBlue(px) > 200;
}

int count_where(const QImage& img, QRect area, const std::function<bool(QRgb)>& pred) {
    int n = 0;
    area = area.intersected(img.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += pred(img.pixel(x, y)) ? 1 : 0;
    return n;
}

// Rows of `area` holding at least one pixel that `pred` accepts, as runs of consecutive rows.
std::vector<std::pair<int, int>> row_runs(const QImage& img, QRect area,
                                          const std::function<bool(QRgb)>& pred) {
    std::vector<std::pair<int, int>> runs;
    area = area.intersected(img.rect());
    for (int y = area.top(); y <= area.bottom(); ++y) {
        bool hit = false;
        for (int x = area.left(); x <= area.right() && !hit; ++x)
            hit = pred(img.pixel(x, y));
        if (!hit)
            continue;
        if (!runs.empty() && runs.back().second == y - 1)
            runs.back().second = y;
        else
            runs.push_back({y, y});
    }
    return runs;
}

FrameContent card_check(const QString& card_number = QStringLiteral("137")) {
    FrameContent c;
    c.scroll_y = 100000; // credits out of sight
    c.grid_visible = true;
    c.card_number = card_number;
    const QStringList titles = {
        QStringLiteral("Hello"),
        QStringLiteral("Bohemian Rhapsody"),
        QStringLiteral("Dancing Queen"),
        QStringLiteral("Wonderwall"),
        QStringLiteral("Don't Stop Me Now"),
        QStringLiteral("Mr. Brightside"),
        QStringLiteral("Africa"),
        QStringLiteral("Livin' on a Prayer"),
        QStringLiteral("Valerie"),
        QStringLiteral("I Wanna Dance with Somebody (Who Loves Me)"),
        QStringLiteral("Sweet Caroline"),
        QStringLiteral("Uptown Funk"),
        QStringLiteral("FREE SPACE"),
        QStringLiteral("Supercalifragilisticexpialidocious"),
        QStringLiteral("Rolling in the Deep"),
        QStringLiteral("Come On Eileen"),
        QStringLiteral("Toxic"),
        QStringLiteral("Hey Ya!"),
        QStringLiteral("September"),
        QStringLiteral("Take On Me"),
        QStringLiteral("Billie Jean"),
        QStringLiteral("Zombie"),
        QStringLiteral("Jolene"),
        QStringLiteral("Wannabe"),
        QStringLiteral("Lighthouse"),
    };
    c.card_titles = titles;
    c.played_titles = {titles[0], titles[6], titles[18], titles[24], QStringLiteral("Not on the card")};
    return c;
}

bool marked_cell(int i) {
    return i == 0 || i == 6 || i == 12 || i == 18 || i == 24;
}

QString screenshot_dir() {
    const QString dir = QStringLiteral(BINGO_BINARY_DIR) + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    return dir;
}
} // namespace

TEST(FrameScaling, GridIsWholeBelowTheHeaderClearOfTheQrCodeAndScaledUniformly) {
    struct Case {
        QSize size;
        qreal min_scale, max_scale;
        bool own_place; // the drawing at its own size and place fits this window
    };
    const Case cases[] = {
        {{800, 600}, 0.70, 0.80, false}, // too small for 800 x 520: shrunk beside the QR code, never cut
        {{600, 600}, 0.45, 0.60, false}, {{1280, 720}, 1.0, 1.0, true}, // fits as it always was
        {{1000, 800}, 0.9, 1.0, false},  // its own place has the QR code over a corner: beside it instead
        {{1920, 1080}, 1.5, 1.7, false}, // fills the height below the header
        {{3840, 2160}, 3.3, 3.5, false},
    };
    for (const Case& c : cases) {
        const int w = c.size.width(), h = c.size.height();
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        StaticLayer layer;
        layer.qr = solid({150, 150}, YELLOW);
        FrameContent content = card_check();
        content.background = solid(c.size, BLUE);
        const QImage img = render(content, layer, c.size);
        const GuestLayout layout = guest_layout(c.size, true);
        const qreal s = layout.grid_scale;
        const QRectF frame = layout.grid_frame();
        EXPECT_GE(s, c.min_scale);
        EXPECT_LE(s, c.max_scale);
        EXPECT_TRUE(QRectF(0, 0, w, h).contains(frame))
            << frame.left() << "," << frame.top() << " " << frame.right() << "," << frame.bottom();
        EXPECT_FALSE(frame.intersects(QRectF(layout.qr)));
        if (c.own_place)
            EXPECT_EQ(layout.grid_origin, QPointF(grid_origin(w)));
        else
            EXPECT_GE(frame.top(), layout.header_bottom);

        // Every cell is drawn whole, in its colour, with its title in white; nothing lies under the QR code.
        for (int i = 0; i < 25; ++i) {
            const QPointF corner = layout.grid_origin + QPointF(160 * s * (i % 5), 104 * s * (i / 5));
            const QSizeF cell(160 * s, 104 * s);
            const QPoint inside = (corner + QPointF(2 * s + 2, 2 * s + 2)).toPoint();
            const QPoint far_inside =
                (corner + QPointF(cell.width() - 2 * s - 3, cell.height() - 2 * s - 3)).toPoint();
            const QColor expected = marked_cell(i) ? MARKED : UNMARKED;
            EXPECT_TRUE(near_colour(img.pixel(inside), expected, 2)) << "cell " << i;
            EXPECT_TRUE(near_colour(img.pixel(far_inside), expected, 2)) << "cell " << i;
            const QRect text_area =
                QRectF(corner + QPointF(3 * s, 3 * s), cell - QSizeF(6 * s, 6 * s)).toRect();
            const auto light = [](QRgb px) { return qRed(px) + qGreen(px) + qBlue(px) > 3 * 150; };
            EXPECT_GT(count_where(img, text_area, light), 5) << "no title in cell " << i;
        }
        EXPECT_EQ(count_where(img, layout.qr, [](QRgb px) { return !near_colour(px, YELLOW, 2); }), 0);
        // The heading in pink above the cells, its height following the scale.
        const QRect heading_band = QRectF(frame.left(), frame.top(), frame.width(), 60 * s).toRect();
        const auto heading_rows =
            row_runs(img, heading_band, [](QRgb px) { return near_colour(px, PINK, 40); });
        ASSERT_EQ(heading_rows.size(), 1u);
        const int heading_height = heading_rows[0].second - heading_rows[0].first + 1;
        EXPECT_GE(heading_height, 0.6 * 32 * 96 / 72 * s);
        EXPECT_LE(heading_height, 1.1 * 32 * 96 / 72 * s);
        // The cell text grows with the grid: "Hello", one line, in the first cell.
        const QRect first_cell =
            QRectF(layout.grid_origin + QPointF(3 * s, 3 * s), QSizeF(154 * s, 98 * s)).toRect();
        const auto hello_rows = row_runs(img, first_cell, is_white);
        ASSERT_EQ(hello_rows.size(), 1u);
        const int hello_height = hello_rows[0].second - hello_rows[0].first + 1;
        EXPECT_GE(hello_height, 0.6 * 10 * 96 / 72 * s);
        EXPECT_LE(hello_height, 1.1 * 10 * 96 / 72 * s + 1);
    }
}

TEST(FrameScaling, GridWithoutAQrCodeIsCentredAndAtTheOwnSizeWhereItFits) {
    // No QR code: nothing to keep clear of, so the grid is centred in the space below the header.
    for (QSize size : {QSize(800, 600), QSize(1920, 1080), QSize(3840, 2160), QSize(1280, 720)}) {
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        const GuestLayout layout = guest_layout(size, false);
        const QRectF frame = layout.grid_frame();
        EXPECT_NEAR(frame.center().x(), size.width() / 2.0, 1);
        EXPECT_TRUE(QRectF(QPointF(0, 0), QSizeF(size)).contains(frame));
        EXPECT_GE(layout.grid_scale, size.width() >= 840 && size.height() >= 720 ? 1.0 : 0.0);
    }
}

TEST(FrameScaling, RevealBreaksOnlyBetweenWordsAndShrinksOnlyForAWordWiderThanTheBox) {
    struct Case {
        QSize size;
        const char* title;
        bool full_size; // at its own 100 pt
        int lines;
    };
    const Case cases[] = {
        {{800, 600}, "Hey Jude", true, 1},
        {{800, 600}, "Lighthouse Family", false, 2}, // "Lighthouse" alone is wider than 700 px
        {{800, 600}, "Supercalifragilisticexpialidocious", false, 1},
        {{800, 600}, "I Will Always Love You", false, 2}, // three lines would reach under the header
        {{1920, 1080}, "Lighthouse Family", true, 1},
        {{1920, 1080}, "Supercalifragilisticexpialidocious", false, 1},
        {{1920, 1080}, "Sweet Child O' Mine And Other Stories Of Love", true, 2},
        {{3840, 2160}, "Supercalifragilisticexpialidocious", true, 1},
        {{3840, 2160}, "Bohemian Rhapsody", true, 1},
    };
    for (const Case& c : cases) {
        const QString title = QString::fromUtf8(c.title);
        const int w = c.size.width(), h = c.size.height();
        SCOPED_TRACE(testing::Message() << w << "x" << h << " " << c.title);
        FrameCache cache;
        const QFont font = reveal_font(title, c.size, cache);
        const int full_px = guest_font(100, true).pixelSize();
        if (c.full_size)
            EXPECT_EQ(font.pixelSize(), full_px);
        else
            EXPECT_LT(font.pixelSize(), full_px);
        const auto& block = cache.block(title, font, w - 100);
        QStringList lines;
        for (const auto& line : block.lines) {
            lines << line.text.text();
            EXPECT_LE(line.width, w - 100 + 0.5) << line.text.text().toStdString();
        }
        EXPECT_EQ(lines.join(QLatin1Char(' ')), title)
            << "a word was broken: " << lines.join('/').toStdString();
        EXPECT_EQ(int(lines.size()), c.lines) << lines.join('/').toStdString();
        // On the screen: one band of pink text per line, inside a box that lies wholly in the window.
        FrameContent content;
        content.scroll_y = 100000;
        content.reveal_text = title;
        content.background = solid(c.size, BLUE);
        const QImage img = render(content, {}, c.size);
        const auto pink_rows = row_runs(img, img.rect(), [](QRgb px) { return near_colour(px, PINK, 40); });
        EXPECT_EQ(int(pink_rows.size()), c.lines);
        const auto outline_rows = row_runs(img, QRect(w / 2, 0, 1, h), is_white);
        ASSERT_GE(outline_rows.size(), 2u);
        const int header = guest_layout(c.size, false).header_bottom;
        EXPECT_GE(outline_rows.front().first, header);
        EXPECT_LE(outline_rows.back().second, h - header);
        int left = w, right = -1;
        for (int x = 0; x < w; ++x)
            if (is_white(img.pixel(x, outline_rows.front().first + 1))) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        EXPECT_GT(left, 0);
        EXPECT_LT(right, w - 1);
    }
}

TEST(FrameScaling, CreditsNeverDrawUnderTheStaticLayer) {
    for (QSize size : {QSize(800, 600), QSize(1920, 1080), QSize(3840, 2160)}) {
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        // Titles wider than the window on every row, so any that reached the header or the QR code's
        // corner would show there. The QR code is transparent: its place is kept, and what is under it
        // stays visible to the check.
        FrameContent content;
        content.font_size = 30;
        for (int i = 0; i < 200; ++i)
            content.history.prepend(QStringLiteral("#%1: %2").arg(i + 1).arg(QString(120, QLatin1Char('M'))));
        content.scroll_y = -600;
        content.background = solid(size, BLUE);
        StaticLayer layer;
        layer.qr = QImage(150, 150, QImage::Format_ARGB32_Premultiplied);
        layer.qr.fill(Qt::transparent);
        const QImage img = render(content, layer, size);
        const GuestLayout layout = guest_layout(size, true);
        EXPECT_EQ(count_where(img, QRect(0, 0, size.width(), layout.header_bottom), is_white), 0);
        EXPECT_EQ(count_where(img, layout.qr.adjusted(-5, -5, 5, 5), is_white), 0);
        // Elsewhere the titles are there, right up to the header.
        EXPECT_GT(count_where(img, QRect(0, layout.header_bottom, size.width(), 60), is_white), 100);
        EXPECT_GT(count_where(img, QRect(0, size.height() - 100, 200, 100), is_white), 100);
    }
}

TEST(FrameScaling, StaticTextsCarryADarkOutlineThatReadsOnTheirOwnColour) {
    const QSize size(1200, 700);
    StaticLayer layer;
    layer.brand_line = QStringLiteral("QEL GAMES MUSIC BINGO");
    layer.game_mode = QStringLiteral("BLACKOUT BINGO");
    const auto dark = [](QRgb px) { return qRed(px) + qGreen(px) + qBlue(px) < 3 * 110; };
    // White on white and pink on pink: the outline alone shows the text.
    for (QColor background : {QColor(Qt::white), PINK, QColor(250, 200, 230)}) {
        SCOPED_TRACE(background.name().toStdString());
        FrameContent content;
        content.scroll_y = 100000;
        content.background = solid(size, background);
        // Without a band or anything else dark on the screen: the band lies far below.
        const QImage img = render(content, layer, size);
        const QRect brand(size.width() - 650, 30, 630, 46);
        const QRect mode(size.width() - 650, 74, 630, 50);
        EXPECT_GT(count_where(img, brand, dark), 300);
        EXPECT_GT(count_where(img, mode, dark), 300);
        // Only near the texts: the rest of the top rows keeps the background.
        EXPECT_EQ(count_where(img, QRect(150, 30, 300, 90), dark), 0);
    }
    // On black the texts keep their own colours.
    FrameContent content;
    content.scroll_y = 100000;
    const QImage img = render(content, layer, size);
    EXPECT_GT(count_where(img, QRect(size.width() - 650, 30, 630, 46), is_white), 300);
    EXPECT_GT(count_where(img, QRect(size.width() - 650, 78, 630, 42),
                          [](QRgb px) { return near_colour(px, PINK, 30); }),
              300);
}

// The screen as the room sees it, at a window's size and two TV sizes, drawn from the shipped pictures.
// Written to the build folder's screenshots/ for anyone to look at.
TEST(FrameScaling, ScreenshotsAtThreeSizes) {
    const QString resources = QStringLiteral(BINGO_SOURCE_DIR) + QStringLiteral("/resources/");
    for (QSize size : {QSize(800, 600), QSize(1920, 1080), QSize(3840, 2160)}) {
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        auto background = read_and_scale_picture(resources + QStringLiteral("tv_background.jpg"),
                                                 size.width(), size.height());
        auto logo = read_and_scale_picture(resources + QStringLiteral("logo.png"), 100, 100);
        auto qr = read_and_scale_picture(resources + QStringLiteral("qrcode.png"), 150, 150);
        ASSERT_TRUE(background && logo && qr);
        StaticLayer layer{QStringLiteral("QEL GAMES MUSIC BINGO"), QStringLiteral("DOUBLE BINGO"), *logo,
                          *qr};
        FrameContent content = card_check();
        content.card_game = QStringLiteral("Friday Night Hits");
        content.background = *background;
        content.font_size = 60;
        const QStringList played = {QStringLiteral("Hello"), QStringLiteral("Africa"),
                                    QStringLiteral("September"), QStringLiteral("Lighthouse"),
                                    QStringLiteral("Mr. Brightside")};
        for (int i = 0; i < played.size(); ++i)
            content.history.prepend(QStringLiteral("#%1: %2").arg(i + 1).arg(played[i]));
        content.scroll_y = size.height() / 3; // the credits half way up, some of them behind the header
        const QString stem =
            screenshot_dir() + QStringLiteral("/guest_screen_%1x%2_").arg(size.width()).arg(size.height());
        const QImage check = render(content, layer, size);
        ASSERT_TRUE(check.save(stem + QStringLiteral("winner_check.png")));

        content.grid_visible = false;
        content.scroll_y = size.height() - 200;
        content.reveal_text = QStringLiteral("Lighthouse Family: Lifted (Radio Edit)");
        const QImage reveal = render(content, layer, size);
        ASSERT_TRUE(reveal.save(stem + QStringLiteral("reveal.png")));
        EXPECT_EQ(reveal.size(), size);
    }
}
