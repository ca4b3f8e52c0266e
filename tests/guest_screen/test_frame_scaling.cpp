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
        {{3840, 2160}, 3.0, 3.4, false}, // twice its 1080p size: the header and the QR code are twice as
                                         // large
    };
    for (const Case& c : cases) {
        const int w = c.size.width(), h = c.size.height();
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        StaticLayer layer;
        layer.qr = solid({150, 150}, YELLOW);
        FrameContent content = card_check();
        content.background = solid(c.size, BLUE);
        const GuestLayout layout = guest_layout(c.size, true);
        layer.qr = solid(layout.qr.size(), YELLOW);
        const QImage img = render(content, layer, c.size);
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
        {{3840, 2160}, "Supercalifragilisticexpialidocious", false, 1}, // as at 1080p, twice as large
        {{3840, 2160}, "Bohemian Rhapsody", true, 1},
    };
    for (const Case& c : cases) {
        const QString title = QString::fromUtf8(c.title);
        const int w = c.size.width(), h = c.size.height();
        SCOPED_TRACE(testing::Message() << w << "x" << h << " " << c.title);
        FrameCache cache;
        const QFont font = reveal_font(title, c.size, cache);
        const int full_px = guest_layout(c.size, false).reveal_font.pixelSize();
        if (c.full_size)
            EXPECT_EQ(font.pixelSize(), full_px);
        else
            EXPECT_LT(font.pixelSize(), full_px);
        const qreal wrap = guest_layout(c.size, false).reveal_area.width();
        const auto& block = cache.block(title, font, wrap);
        QStringList lines;
        for (const auto& line : block.lines) {
            lines << line.text.text();
            EXPECT_LE(line.width, wrap + 0.5) << line.text.text().toStdString();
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
        // Titles as wide as the credits allow on every row, so any that reached the header or the QR
        // code's corner would show there. The QR code is transparent: its place is kept, and what is
        // under it stays visible to the check.
        FrameContent content;
        content.font_size = 30;
        for (int i = 0; i < 200; ++i)
            content.history.prepend(QStringLiteral("#%1: %2").arg(i + 1).arg(QString(120, QLatin1Char('M'))));
        content.background = solid(size, BLUE);
        const GuestLayout layout = guest_layout(size, true);
        StaticLayer layer;
        layer.qr = QImage(layout.qr.size(), QImage::Format_ARGB32_Premultiplied);
        layer.qr.fill(Qt::transparent);
        const qreal step = credit_step(content.font_size, size);
        const int first = rolling_credits(content.history, {}).first;
        // The credits rolling past the header, then past the QR code's corner.
        for (qreal oldest_at : {layout.header_bottom - step / 2, size.height() - 4.5 * step}) {
            content.scroll_y = int(oldest_at - step * first);
            const QImage img = render(content, layer, size);
            EXPECT_EQ(count_where(img, QRect(0, 0, size.width(), layout.header_bottom), is_white), 0);
            EXPECT_EQ(count_where(img, layout.qr.adjusted(-5, -5, 5, 5), is_white), 0);
            // Elsewhere the titles are there, right up to the header and down to the QR code's row.
            const int near = int(layout.px(60));
            if (oldest_at < layout.header_bottom)
                EXPECT_GT(count_where(img, QRect(0, layout.header_bottom, size.width(), near), is_white),
                          100);
            else
                EXPECT_GT(
                    count_where(img, QRect(0, size.height() - near - 1, 2 * near + 200, near), is_white),
                    100);
        }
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

namespace {
// Rows and columns of `img` holding pixels that `pred` accepts; an empty rect when there are none.
QRect bounds_where(const QImage& img, QRect area, const std::function<bool(QRgb)>& pred) {
    QRect found;
    area = area.intersected(img.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (pred(img.pixel(x, y)))
                found |= QRect(x, y, 1, 1);
    return found;
}

// Pixels of `img` (RGB32) that are not exactly `colour`, in columns [x0, x1).
int count_other_than(const QImage& img, QColor colour, int x0, int x1) {
    const QRgb c = colour.rgb();
    int n = 0;
    for (int y = 0; y < img.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = x0; x < x1; ++x)
            n += row[x] == c ? 0 : 1;
    }
    return n;
}

// Runs of consecutive rows holding a pixel that is not exactly `colour`.
int row_runs_other_than(const QImage& img, QColor colour) {
    const QRgb c = colour.rgb();
    int runs = 0;
    bool previous = false;
    for (int y = 0; y < img.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        bool hit = false;
        for (int x = 0; x < img.width() && !hit; ++x)
            hit = row[x] != c;
        runs += hit && !previous ? 1 : 0;
        previous = hit;
    }
    return runs;
}

bool is_pink(QRgb px) {
    return near_colour(px, PINK, 40);
}

// A title of 130 characters in words of every length.
const QString LONG_TITLE = QStringLiteral(
    "The Extraordinarily Long And Winding Tale Of A Song Whose Title Never Seems To End (Live At The "
    "Royal Albert Hall Remastered 2011)");
} // namespace

TEST(FrameScaling, At3840x2160EveryElementIsTwiceItsSizeAt1920x1080) {
    const QSize tv(1920, 1080), uhd(3840, 2160);
    const GuestLayout a = guest_layout(tv, true), b = guest_layout(uhd, true);
    EXPECT_EQ(a.scale, 1);
    EXPECT_EQ(b.scale, 2);
    EXPECT_EQ(b.logo, QRect(a.logo.topLeft() * 2, a.logo.size() * 2));
    EXPECT_EQ(b.qr, QRect(a.qr.topLeft() * 2, a.qr.size() * 2));
    EXPECT_EQ(b.qr.size(), QSize(300, 300));
    EXPECT_NEAR(b.header_bottom, 2 * a.header_bottom, 2);
    EXPECT_EQ(b.reveal_font.pixelSize(), 2 * a.reveal_font.pixelSize() + 1); // 133.3 and 266.7 px, rounded
    EXPECT_NEAR(b.grid_scale, 2 * a.grid_scale, 0.02 * a.grid_scale);
    EXPECT_NEAR(b.grid_frame().center().y(), 2 * a.grid_frame().center().y(), 4);

    // Drawn: the same frame at both sizes, measured on the pictures.
    const auto frame = [](QSize size) {
        const GuestLayout layout = guest_layout(size, true);
        StaticLayer layer{QStringLiteral("QEL GAMES MUSIC BINGO"), QStringLiteral("DOUBLE BINGO"),
                          solid(layout.logo.size(), QColor(0, 200, 0)), solid(layout.qr.size(), YELLOW)};
        FrameContent content;
        content.background = solid(size, BLUE);
        content.font_size = 60;
        content.history = {QStringLiteral("#2: Bohemian Rhapsody"), QStringLiteral("#1: Wonderwall")};
        content.reveal_text = QStringLiteral("Bohemian Rhapsody");
        // The only credit, Wonderwall, in the lower part of the frame.
        content.scroll_y = int(size.height() * 0.8);
        return render(content, layer, size);
    };
    const QImage small = frame(tv), large = frame(uhd);
    struct Element {
        const char* name;
        QRect area_at_1080p;
        std::function<bool(QRgb)> pred;
    };
    const Element elements[] = {
        {"logo", QRect(0, 0, 300, 300), [](QRgb px) { return near_colour(px, QColor(0, 200, 0), 2); }},
        {"QR code", QRect(1500, 700, 420, 380), [](QRgb px) { return near_colour(px, YELLOW, 2); }},
        {"brand line", QRect(960, 30, 960, 48), is_white},
        {"game mode", QRect(960, 76, 960, 48), is_pink},
        {"reveal text", QRect(0, 300, 1920, 480), is_pink},
        {"reveal box", QRect(0, 300, 1920, 480), is_white},
        {"credit", QRect(0, 820, 1500, 100), is_white},
    };
    for (const Element& e : elements) {
        SCOPED_TRACE(e.name);
        const QRect at_1080 = bounds_where(small, e.area_at_1080p, e.pred);
        const QRect area_4k(e.area_at_1080p.topLeft() * 2, e.area_at_1080p.size() * 2);
        const QRect at_4k = bounds_where(large, area_4k, e.pred);
        ASSERT_FALSE(at_1080.isEmpty());
        ASSERT_FALSE(at_4k.isEmpty());
        const qreal tolerance = 4 + 0.02 * at_4k.width();
        EXPECT_NEAR(at_4k.width(), 2 * at_1080.width(), tolerance);
        EXPECT_NEAR(at_4k.height(), 2 * at_1080.height(), 4 + 0.02 * at_4k.height());
        EXPECT_NEAR(at_4k.left(), 2 * at_1080.left(), tolerance);
        EXPECT_NEAR(at_4k.top(), 2 * at_1080.top(), 4 + 0.02 * at_4k.height());
    }
}

TEST(FrameScaling, A1080pScreenAndSmallerWindowsKeepTheirPixelSizes) {
    // The sizes the window has always drawn at: the 800 x 600 window opens at them.
    for (QSize size : {QSize(800, 600), QSize(1280, 720), QSize(1920, 1080), QSize(2000, 1080)}) {
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        const int w = size.width(), h = size.height();
        const GuestLayout layout = guest_layout(size, true);
        EXPECT_EQ(layout.scale, 1);
        EXPECT_EQ(layout.logo, QRect(20, 20, 100, 100));
        EXPECT_EQ(layout.qr, QRect(w - 170, h - 170, 150, 150));
        EXPECT_EQ(layout.header_font.pixelSize(), 37);
        EXPECT_EQ(layout.header_right, w - 30);
        EXPECT_EQ(layout.brand_top, 40);
        EXPECT_EQ(layout.mode_top, 78);
        EXPECT_EQ(layout.header_bottom,
                  int(std::ceil(std::max<qreal>(120, 78 + QFontMetricsF(guest_font(28, true)).height()))) +
                      10);
        EXPECT_EQ(layout.reveal_font.pixelSize(), 133);
        EXPECT_EQ(layout.reveal_area.width(), w - 100);
        EXPECT_EQ(layout.reveal_area.height(), h - 2 * layout.header_bottom - 46);
        EXPECT_EQ(layout.reveal_padding, QSizeF(30, 20));
        EXPECT_EQ(layout.line_width, 3);
        EXPECT_EQ(credit_step(60, size), 120);
    }
    EXPECT_EQ(guest_layout(QSize(800, 600), true).grid_origin,
              guest_layout(QSize(800, 600), true).grid_origin);
    // Between 1080p and 4K the design grows with the screen's smaller side.
    EXPECT_NEAR(design_scale(QSize(2560, 1440)), 4.0 / 3, 1e-9);
    EXPECT_NEAR(design_scale(QSize(3840, 1600)), 1600.0 / 1080, 1e-9);
}

TEST(FrameScaling, ALongTitleStaysWholeInsideTheScreenRevealedAndAsACredit) {
    ASSERT_EQ(LONG_TITLE.size(), 130);
    for (QSize size : {QSize(800, 600), QSize(1920, 1080), QSize(3840, 2160)}) {
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        const int w = size.width(), h = size.height();
        const GuestLayout layout = guest_layout(size, false);
        // Revealed: pink text inside the box, the box inside the screen with room to spare.
        FrameContent content;
        content.background = solid(size, BLUE);
        content.history = {QStringLiteral("#1: ") + LONG_TITLE};
        content.reveal_text = LONG_TITLE;
        const QImage revealed = render(content, {}, size);
        const QRect box = bounds_where(revealed, revealed.rect(), is_white);
        const QRect text = bounds_where(revealed, revealed.rect(), is_pink);
        ASSERT_FALSE(text.isEmpty());
        EXPECT_GT(box.left(), 0);
        EXPECT_LT(box.right(), w - 1);
        EXPECT_GE(box.top(), layout.header_bottom);
        EXPECT_LE(box.bottom(), h - layout.header_bottom);
        EXPECT_TRUE(box.adjusted(3, 3, -3, -3).contains(text));
        FrameCache cache;
        const QFont font = reveal_font(LONG_TITLE, size, cache);
        const auto& block = cache.block(LONG_TITLE, font, layout.reveal_area.width());
        QStringList lines;
        for (const auto& line : block.lines)
            lines << line.text.text();
        EXPECT_EQ(lines.join(QLatin1Char(' ')), LONG_TITLE);
        EXPECT_GE(lines.size(), 2);
        EXPECT_GE(font.pixelSize(), int(18 * layout.scale)) << "shrunk further than it needs to";

        // As a credit, once the next song has started: whole, clear of both edges, in its own row.
        content.reveal_text.clear();
        content.scroll_y = h / 2;
        const QImage credit = render(content, {}, size);
        const QRect line =
            bounds_where(credit, QRect(0, layout.header_bottom, w, h - layout.header_bottom), is_white);
        ASSERT_FALSE(line.isEmpty());
        EXPECT_GE(line.left(), int(layout.px(30)));
        EXPECT_LE(line.right(), w - int(layout.px(30)));
        EXPECT_NEAR(line.center().x(), w / 2.0, layout.px(6));
        EXPECT_LE(line.height(), credit_step(content.font_size, size));
        const QFont credit_font_used = credit_font(LONG_TITLE, content.font_size, layout, cache);
        EXPECT_LE(cache.block(LONG_TITLE, credit_font_used, layout.credits_width).width,
                  layout.credits_width + 0.5);
    }
}

TEST(FrameScaling, AfterFortySongsTheCreditsAreAShortListAndTheBackgroundShowsAllAround) {
    const QStringList night = {
        QStringLiteral("Dancing Queen"),     QStringLiteral("Wonderwall"),
        QStringLiteral("Mr. Brightside"),    QStringLiteral("Livin' on a Prayer"),
        QStringLiteral("Sweet Caroline"),    QStringLiteral("Come On Eileen"),
        QStringLiteral("Bohemian Rhapsody"), QStringLiteral("Take On Me"),
        QStringLiteral("Valerie"),           QStringLiteral("I Wanna Dance with Somebody (Who Loves Me)"),
    };
    struct Case {
        QSize size;
        qreal background_at_least; // of the frame, at the moment the credits cover most
    };
    // The small window has room for fewer credits beside one another: the plates take more of it.
    for (const Case& c : {Case{{800, 600}, 0.45}, Case{{1920, 1080}, 0.7}, Case{{3840, 2160}, 0.7}}) {
        const QSize size = c.size;
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        const int w = size.width(), h = size.height();
        FrameContent content;
        content.background = solid(size, BLUE);
        content.font_size = 60;
        for (int i = 1; i <= 40; ++i)
            content.history.prepend(QStringLiteral("#%1: %2").arg(i).arg(night[(i - 1) % night.size()]));
        const Credits credits = rolling_credits(content.history, {});
        ASSERT_EQ(credits.titles.size(), CREDITS_SHOWN);
        // A whole round of the roll, frame by frame as the window asks for them, looked at every 30th.
        content.scroll_y = next_scroll_y(600, rolling_credits({}, {}), 60, size);
        int frames = 0, looked = 0, most_rows = 0;
        qreal least_background = 1;
        bool seen_at_top = false;
        for (; frames < 5000; ++frames) {
            content.scroll_y = next_scroll_y(content.scroll_y, credits, 60, size);
            if (frames % 30 != 0)
                continue;
            const QImage img = render(content, {}, size);
            ++looked;
            const int covered = count_other_than(img, BLUE, 0, w);
            least_background = std::min(least_background, 1 - qreal(covered) / (qreal(w) * h));
            // One dark plate per credit, each whole line of its title on it.
            most_rows = std::max(most_rows, row_runs_other_than(img, BLUE));
            // No band: the outer columns show the background from top to bottom.
            EXPECT_EQ(count_other_than(img, BLUE, 0, 3), 0);
            EXPECT_EQ(count_other_than(img, BLUE, w - 3, w), 0);
            const int top_credit = int(content.scroll_y + credit_step(60, size) * credits.first);
            if (top_credit < h / 3)
                seen_at_top = true;
            if (seen_at_top && top_credit > h)
                break; // round again from below
        }
        EXPECT_LT(frames, 5000) << "the credits never came round again";
        EXPECT_GT(looked, 10);
        EXPECT_LE(most_rows, CREDITS_SHOWN);
        EXPECT_GE(most_rows, 3);
        EXPECT_GE(least_background, c.background_at_least);
    }
}

// The screen as the room sees it, at a window's size and two TV sizes, drawn from the shipped pictures:
// checking a card, revealing a song, the credits after 40 songs and a title of 130 characters.
// Written to the build folder's screenshots/ for anyone to look at.
TEST(FrameScaling, ScreenshotsAtThreeSizes) {
    const QString resources = QStringLiteral(BINGO_SOURCE_DIR) + QStringLiteral("/resources/");
    for (QSize size : {QSize(800, 600), QSize(1920, 1080), QSize(3840, 2160)}) {
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        const GuestLayout places = guest_layout(size, true);
        auto background = read_and_scale_picture(resources + QStringLiteral("tv_background.jpg"),
                                                 size.width(), size.height());
        auto logo = read_and_scale_picture(resources + QStringLiteral("logo.png"), places.logo.width(),
                                           places.logo.height());
        auto qr = read_and_scale_picture(resources + QStringLiteral("qrcode.png"), places.qr.width(),
                                         places.qr.height());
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
        const qreal step = credit_step(content.font_size, size);
        content.scroll_y = int(places.header_bottom + step); // the credits below the header
        const QString stem =
            screenshot_dir() + QStringLiteral("/guest_screen_%1x%2_").arg(size.width()).arg(size.height());
        const QImage check = render(content, layer, size);
        ASSERT_TRUE(check.save(stem + QStringLiteral("winner_check.png")));

        // Mr. Brightside revealed: the other four roll below the box, not it again.
        content.grid_visible = false;
        content.reveal_text = QStringLiteral("Mr. Brightside");
        content.scroll_y = int(size.height() / 2.0 + step);
        const QImage reveal = render(content, layer, size);
        ASSERT_TRUE(reveal.save(stem + QStringLiteral("reveal.png")));
        EXPECT_EQ(reveal.size(), size);

        // Forty songs into the night: the newest five, the photograph all around them.
        content.history.clear();
        for (int i = 1; i <= 40; ++i)
            content.history.prepend(
                QStringLiteral("#%1: %2").arg(i).arg(card_check().card_titles.at(i % 25)));
        content.reveal_text.clear();
        const Credits credits = rolling_credits(content.history, {});
        content.scroll_y = int(size.height() / 2.0 - step * (credits.first + 2));
        ASSERT_TRUE(render(content, layer, size).save(stem + QStringLiteral("credits.png")));

        // A title of 130 characters, revealed: wrapped between words, whole inside the screen.
        content.reveal_text = LONG_TITLE;
        ASSERT_TRUE(render(content, layer, size).save(stem + QStringLiteral("long_title.png")));
    }
}
