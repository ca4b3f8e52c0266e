// One frame drawn into a QImage, checked at chosen pixels.
#include "base/palette.h"
#include "guest_screen/frame_renderer.h"
#include "tests/support/picture_files.h"

#include <QFontMetricsF>
#include <QPainter>
#include <gtest/gtest.h>

namespace {
const QColor RED(255, 0, 0);
const QColor BLACK(0, 0, 0);
const QColor PINK(QEL_PINK);

QImage solid(int w, int h, QColor c) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(c);
    return img;
}

QImage render(const FrameContent& content, const StaticLayer& layer, int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::magenta); // anything the frame leaves unpainted shows up
    FrameCache cache;
    QPainter p(&img);
    draw_frame(p, QSize(w, h), content, layer, cache);
    return img;
}

bool is_white(QRgb px) {
    return qRed(px) > 200 && qGreen(px) > 200 && qBlue(px) > 200;
}

// Leftmost and rightmost white pixel in rows [y0, y1]; {-1, -1} when there is none.
std::pair<int, int> white_span(const QImage& img, int y0, int y1) {
    int left = -1, right = -1;
    for (int y = std::max(0, y0); y <= std::min(img.height() - 1, y1); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (is_white(img.pixel(x, y))) {
                if (left < 0 || x < left)
                    left = x;
                right = std::max(right, x);
            }
    return {left, right};
}

int count_near(const QImage& img, QRect area, QColor c, int tolerance = 40) {
    int n = 0;
    for (int y = std::max(0, area.top()); y <= std::min(img.height() - 1, area.bottom()); ++y)
        for (int x = std::max(0, area.left()); x <= std::min(img.width() - 1, area.right()); ++x)
            n += near_colour(img.pixel(x, y), c, tolerance) ? 1 : 0;
    return n;
}

// The winner-check grid of card `number` holding "<prefix>0" .. "<prefix>24", the credits out of sight.
FrameContent grid_content(const QString& number, const QString& prefix) {
    FrameContent content;
    content.scroll_y = 5000;
    content.grid_visible = true;
    content.card_number = number;
    for (int i = 0; i < 25; ++i)
        content.card_titles << prefix + QString::number(i);
    return content;
}

QStringList history_of(const QStringList& oldest_first) {
    QStringList newest_first;
    for (int i = 0; i < oldest_first.size(); ++i)
        newest_first.prepend(QStringLiteral("#%1: %2").arg(i + 1).arg(oldest_first.at(i)));
    return newest_first;
}
} // namespace

TEST(Credits, NothingCoversTheBackgroundBeforeTheFirstSongNorWhileItIsRevealed) {
    const int w = 800, h = 900;
    struct Case {
        const char* what;
        QStringList history;
        QString reveal;
        int scroll_y;
    };
    // Scroll positions where a band, when there was one, lay across the middle of the window.
    const Case cases[] = {
        {"no song yet", {}, {}, 300},
        {"no song yet, scrolled", {}, {}, 620},
        {"the first song revealed", {QStringLiteral("#1: First Song")}, QStringLiteral("First Song"), 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FrameContent content;
        content.background = solid(w, h, RED);
        content.history = c.history;
        content.reveal_text = c.reveal;
        content.scroll_y = c.scroll_y;
        const QImage img = render(content, {}, w, h);
        // Every pixel shows the background, but for the reveal box in the middle.
        QRect box;
        if (!c.reveal.isEmpty()) {
            FrameCache cache;
            const QFont font = reveal_font(c.reveal, QSize(w, h), cache);
            const qreal half_h = cache.block(c.reveal, font, w - 100).height() / 2 + 20 + 3;
            box = QRectF(0, h / 2.0 - half_h - 1, w, 2 * half_h + 2).toRect();
        }
        int covered = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (!box.contains(x, y) && !near_colour(img.pixel(x, y), RED))
                    ++covered;
        EXPECT_EQ(covered, 0);
    }
}

TEST(Credits, TheJustRevealedTitleIsOnlyInTheBoxAndJoinsTheCreditsAfterwards) {
    const int w = 1000, h = 800;
    FrameContent shown;
    shown.font_size = 30;
    shown.background = solid(w, h, RED);
    shown.history = history_of({QStringLiteral("Alpha"), QStringLiteral("Bravo"), QStringLiteral("Charlie")});
    shown.scroll_y = 420; // Charlie's place, row 540, is just under the reveal box
    shown.reveal_text = QStringLiteral("Charlie");
    // The same frame as if Charlie had never been a credit.
    FrameContent without = shown;
    without.history.removeFirst();
    const QImage a = render(shown, {}, w, h), b = render(without, {}, w, h);
    EXPECT_EQ(a, b) << "the revealed title is drawn outside its box as well";
    const Credits credits = rolling_credits(shown.history, shown.reveal_text);
    EXPECT_EQ(credits.titles, QStringList({QStringLiteral("Alpha"), QStringLiteral("Bravo")}));
    EXPECT_EQ(credits.first, 0);

    // The next song starts (no reveal yet): Charlie is a credit, in its own place below Bravo.
    shown.reveal_text.clear();
    const QImage after = render(shown, {}, w, h);
    const int charlie_row = shown.scroll_y + 2 * 60;
    EXPECT_GE(white_span(after, charlie_row - 8, charlie_row + 8).first, 0);
    EXPECT_EQ(white_span(a, charlie_row - 8, charlie_row + 8).first, -1);
    // A title revealed again later in the night (a repeat) is left out only while it is the newest.
    EXPECT_EQ(rolling_credits(history_of({QStringLiteral("Alpha"), QStringLiteral("Bravo")}),
                              QStringLiteral("Alpha"))
                  .titles.size(),
              2);
}

TEST(Credits, AreTheNewestFiveEachKeepingItsPlaceAsSongsJoin) {
    const int w = 800, h = 900;
    QStringList titles;
    for (int i = 1; i <= 40; ++i)
        titles << QStringLiteral("Song %1").arg(i);
    const Credits credits = rolling_credits(history_of(titles), {});
    EXPECT_EQ(credits.first, 35);
    EXPECT_EQ(credits.titles, titles.mid(35));
    EXPECT_EQ(rolling_credits(history_of(titles), QStringLiteral("Song 40")).titles, titles.mid(34, 5));
    EXPECT_EQ(rolling_credits({}, {}).first, 0);
    EXPECT_TRUE(rolling_credits({}, {}).titles.isEmpty());

    // Songs 36 to 40 on rows 240 to 480, nothing above or below.
    FrameContent content;
    content.font_size = 30;
    content.history = history_of(titles);
    content.scroll_y = 240 - 60 * 35;
    const QImage img = render(content, {}, w, h);
    for (int row = 240; row <= 480; row += 60) {
        SCOPED_TRACE(row);
        EXPECT_GE(white_span(img, row - 10, row + 10).first, 0);
        EXPECT_EQ(white_span(img, row + 29, row + 31).first, -1);
    }
    EXPECT_EQ(white_span(img, 0, 209).first, -1) << "older songs are drawn above";
    EXPECT_EQ(white_span(img, 511, h - 1).first, -1);
    // Song 41 joins: 37 to 41, each where it was, 36 gone from the top.
    content.history.prepend(QStringLiteral("#41: Song 41"));
    const QImage next = render(content, {}, w, h);
    EXPECT_EQ(white_span(next, 230, 250).first, -1);
    for (int row = 300; row <= 480; row += 60)
        EXPECT_EQ(white_span(next, row - 10, row + 10), white_span(img, row - 10, row + 10)) << row;
    EXPECT_GE(white_span(next, 530, 550).first, 0);
}

TEST(FrameRenderer, OldestTitleAtTheTopNewestAtTheBottomSpacedByTwiceTheFont) {
    FrameContent content;
    content.font_size = 30;
    content.scroll_y = 200; // below the header, where the credits are drawn
    // Oldest narrow, newest wide, so each row tells which title it holds.
    content.history =
        history_of({QStringLiteral("I"), QStringLiteral("MMMM"), QStringLiteral("MMMMMMMMMMMM")});
    const QImage img = render(content, {}, 1000, 600);
    int previous_width = 0;
    for (int k = 0; k < 3; ++k) {
        const int centre = 200 + 2 * 30 * k;
        const auto [left, right] = white_span(img, centre - 12, centre + 12);
        ASSERT_GE(left, 0) << "no title at row " << centre;
        EXPECT_NEAR((left + right) / 2.0, 500, 3) << "title " << k << " is not centred";
        EXPECT_GT(right - left, previous_width) << "title " << k << " is out of order";
        previous_width = right - left;
    }
    // Between two titles (30 px from each centre) the band is empty.
    EXPECT_EQ(white_span(img, 200 + 29, 200 + 31).first, -1);
}

TEST(FrameRenderer, HistoryTitleIsWhatFollowsTheFirstSeparator) {
    const std::pair<const char*, const char*> cases[] = {
        {"#1: Song", "Song"},
        {"#2: Title: With Colon", "Title: With Colon"},
        {"No separator", "No separator"},
        {"#3:NoSpace", "#3:NoSpace"},
        {"#4: ", ""},
    };
    for (const auto& [entry, title] : cases)
        EXPECT_EQ(history_title(QString::fromUtf8(entry)), QString::fromUtf8(title)) << entry;
}

TEST(Credits, RollUpTwoPixelsOfTheDesignAndComeBackFromBelowTheBottomEdge) {
    const auto credits = [](int first, int count) {
        Credits c;
        c.first = first;
        for (int i = 0; i < count; ++i)
            c.titles << QStringLiteral("t");
        return c;
    };
    struct Case {
        int scroll_y;
        Credits credits;
        int font;
        QSize size;
        int expected;
    };
    const QSize window(800, 600), tv(1920, 1080), uhd(3840, 2160);
    const Case cases[] = {
        {600, credits(0, 1), 60, window, 598},
        // None yet: the first waits half a step (60) below the bottom edge, wherever the scroll was.
        {600, credits(0, 0), 60, window, 660},
        {-5000, credits(3, 0), 60, window, 660 - 3 * 120},
        // The newest has passed the top edge by half a step: round again from below.
        {-661, credits(1, 5), 60, window, 660 - 120},
        {-660, credits(1, 5), 60, window, -662},
        {-659, credits(1, 5), 60, window, -661},
        // The oldest far below the bottom edge (the window grew smaller): it comes in at once.
        {2000, credits(0, 2), 60, window, 660},
        {1080, credits(0, 2), 30, tv, 1078},
        // At 4K the step and the speed are twice those of 1080p.
        {2000, credits(0, 2), 60, uhd, 1996},
        {0, credits(10, 0), 60, uhd, 2160 + 120 - 10 * 240},
    };
    for (const Case& c : cases)
        EXPECT_EQ(next_scroll_y(c.scroll_y, c.credits, c.font, c.size), c.expected)
            << c.scroll_y << " first " << c.credits.first << " of " << c.credits.titles.size() << " at "
            << c.size.width();
    EXPECT_EQ(credit_step(60, uhd), 2 * credit_step(60, tv));
    EXPECT_EQ(credit_step(60, window), 120);
}

namespace {
// The reveal box's white outline along the centre column and the centre row.
struct Box {
    int top = -1, bottom = -1, left = -1, right = -1;
};
Box reveal_box(const QString& title, int w, int h) {
    FrameContent content;
    content.scroll_y = 5000; // band out of sight
    content.reveal_text = title;
    content.background = solid(w, h, QColor(0, 0, 255));
    const QImage img = render(content, {}, w, h);
    Box b;
    for (int y = 0; y < h; ++y)
        if (is_white(img.pixel(w / 2, y))) {
            if (b.top < 0)
                b.top = y;
            b.bottom = y;
        }
    // The outline's sides, looked for just inside the top edge, where no text is.
    for (int x = 0; x < w; ++x)
        if (b.top >= 0 && is_white(img.pixel(x, b.top + 5))) {
            if (b.left < 0)
                b.left = x;
            b.right = x;
        }
    return b;
}
} // namespace

TEST(FrameRenderer, RevealBoxGrowsWithTheWrappedLinesAndStaysCentred) {
    const int w = 1280, h = 900; // three lines of 100 pt fit between the header and the bottom
    const Box one = reveal_box(QStringLiteral("HELLO"), w, h);
    const Box three = reveal_box(QStringLiteral("SWEET CHILD OF MINE AND OTHER STORIES OF LOVE"), w, h);
    ASSERT_GE(one.top, 0);
    ASSERT_GE(three.top, 0);
    for (const Box& b : {one, three}) {
        EXPECT_NEAR((b.top + b.bottom) / 2.0, h / 2.0, 2.5);
        EXPECT_NEAR((b.left + b.right) / 2.0, w / 2.0, 2.5);
        // Lines wrap at w - 100, and the box adds 30 on each side.
        EXPECT_LE(b.right - b.left, w - 100 + 60 + 4);
    }
    const int line = guest_font(100, true).pixelSize(); // a line is at least the font's pixel size
    EXPECT_GE((three.bottom - three.top) - (one.bottom - one.top), 2 * line);
    EXPECT_GT(three.right - three.left, one.right - one.left);
    // The title itself is pink inside the black box.
    const QImage img = [&] {
        FrameContent c;
        c.scroll_y = 5000;
        c.reveal_text = QStringLiteral("HELLO");
        return render(c, {}, w, h);
    }();
    EXPECT_GT(count_near(img, QRect(one.left, one.top, one.right - one.left, one.bottom - one.top), PINK),
              200);
}

TEST(FrameRenderer, WinnerCheckGridColoursMarkedAndUnmarkedCells) {
    const int w = 1000, h = 800;
    FrameContent content;
    content.scroll_y = 5000;
    content.grid_visible = true;
    content.card_number = QStringLiteral("42");
    for (int i = 0; i < 25; ++i)
        content.card_titles << (i == 12 ? QStringLiteral("FREE SPACE") : QStringLiteral("Title %1").arg(i));
    content.played_titles = {QStringLiteral("Title 0"), QStringLiteral("Title 6"),
                             QStringLiteral("Not on card")};
    const QImage img = render(content, {}, w, h);
    // The grid fills the space below the header: here a little larger than its own 800 x 520.
    const GuestLayout layout = guest_layout(QSize(w, h), false);
    const qreal s = layout.grid_scale;
    EXPECT_GT(s, 1.0);
    const QPointF o = layout.grid_origin;
    for (int i = 0; i < 25; ++i) {
        const int r = i / 5, c = i % 5;
        const bool marked = i == 0 || i == 6 || i == 12;
        const QRgb corner = img.pixel(QPointF(o.x() + 160 * s * c + 4, o.y() + 104 * s * r + 4).toPoint());
        EXPECT_TRUE(near_colour(corner, QColor(marked ? "#15803d" : "#1e293b"), 2)) << "cell " << i;
        // The cell's title is drawn in white at its centre.
        const int mid = int(o.y() + 104 * s * (r + 0.5));
        EXPECT_GE(white_span(img, mid - 12, mid + 12).first, 0);
    }
    // The frame around the cells, and the heading in pink above them.
    const int row = int(o.y() + 200);
    EXPECT_TRUE(near_colour(img.pixel(int(o.x() - 5 * s), row), QColor("#0f172a"), 2));
    EXPECT_TRUE(is_white(img.pixel(int(o.x() - 10 * s + 0.5), row)));
    EXPECT_GT(count_near(img, QRectF(w / 2.0 - 200, o.y() - 50 * s, 400, 40 * s).toRect(), PINK), 300);
}

TEST(FrameRenderer, TheGridsHeadingNamesTheCardsGameAndTheGridStaysWhereItWas) {
    const int w = 800, h = 600;
    FrameContent content = grid_content(QStringLiteral("12"), QStringLiteral("Title "));
    content.played_titles = {QStringLiteral("Title 3")};
    StaticLayer layer;
    layer.qr = solid(150, 150, QColor(255, 255, 0));
    const QImage plain = render(content, layer, w, h);
    content.card_game = QStringLiteral("Saturday Party");
    const QImage named = render(content, layer, w, h);

    const GuestLayout layout = guest_layout(QSize(w, h), true);
    const QRect heading = QRectF(layout.grid_frame().left(), layout.grid_origin.y() - 60 * layout.grid_scale,
                                 layout.grid_frame().width(), 60 * layout.grid_scale)
                              .toRect();
    // The pink heading reaches further out on both sides: the game's name stands beside it.
    const auto pink_columns = [&](const QImage& img) {
        int left = w, right = -1;
        for (int y = heading.top(); y <= heading.bottom(); ++y)
            for (int x = heading.left(); x <= heading.right(); ++x)
                if (near_colour(img.pixel(x, y), PINK, 40)) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        return std::pair(left, right);
    };
    const auto [plain_left, plain_right] = pink_columns(plain);
    const auto [named_left, named_right] = pink_columns(named);
    ASSERT_GE(plain_right, 0);
    EXPECT_LT(named_left, plain_left - 40);
    EXPECT_GT(named_right, plain_right + 40);
    EXPECT_GE(named_left, heading.left());
    EXPECT_LE(named_right, heading.right());
    // Below the heading every pixel is as it was: the cells, the frame and the QR code.
    for (int y = heading.bottom() + 1; y < h; ++y)
        for (int x = 0; x < w; ++x)
            ASSERT_EQ(named.pixel(x, y), plain.pixel(x, y)) << x << "," << y;
    EXPECT_EQ(guest_layout(QSize(w, h), true).grid_origin, layout.grid_origin);
}

TEST(FrameRenderer, GridStaysWholeInANarrowWindowAndClearOfTheQrCode) {
    const int w = 600, h = 600;
    const FrameContent content = grid_content(QStringLiteral("7"), QStringLiteral("T"));
    StaticLayer layer;
    layer.qr = solid(150, 150, QColor(255, 255, 0));
    const QImage img = render(content, layer, w, h);
    const GuestLayout layout = guest_layout(QSize(w, h), true);
    const QRectF frame = layout.grid_frame();
    // Shrunk, not cut: the frame's outer columns are inside the window, the window's edges show the
    // background beside it.
    EXPECT_LT(layout.grid_scale, 1.0);
    EXPECT_GE(frame.left(), 0);
    EXPECT_LE(frame.right(), w);
    EXPECT_TRUE(near_colour(img.pixel(0, int(frame.center().y())), BLACK, 2));
    EXPECT_TRUE(near_colour(img.pixel(w - 1, int(frame.center().y())), BLACK, 2));
    const QPointF last_cell = layout.grid_origin + QPointF(160 * 4, 104 * 4) * layout.grid_scale;
    EXPECT_TRUE(near_colour(img.pixel((last_cell + QPointF(4, 4)).toPoint()), QColor("#1e293b"), 2));
    // The QR code is whole and nothing of the grid lies under it.
    EXPECT_TRUE(near_colour(img.pixel(w - 100, h - 100), QColor(255, 255, 0), 1));
    EXPECT_FALSE(frame.intersects(QRectF(w - 170, h - 170, 150, 150)));
}

TEST(FrameRenderer, ShortCardRecordDrawsEmptyCellsAndNoMarks) {
    FrameContent content;
    content.scroll_y = 5000;
    content.grid_visible = true;
    content.card_titles = {QStringLiteral("Only one")};
    content.played_titles = {QStringLiteral("Only one"), QString()};
    const QImage img = render(content, {}, 800, 700);
    const GuestLayout layout = guest_layout(QSize(800, 700), false);
    const QPointF o = layout.grid_origin;
    const qreal s = layout.grid_scale;
    EXPECT_TRUE(near_colour(img.pixel((o + QPointF(4, 4)).toPoint()), QColor("#15803d"), 2));
    EXPECT_TRUE(near_colour(img.pixel((o + QPointF(160 * 4 * s + 4, 104 * 4 * s + 4)).toPoint()),
                            QColor("#1e293b"), 2));
}

TEST(FrameRenderer, StaticLayerHasBrandAndModeTopRightAndLogoTopLeft) {
    const int w = 1200, h = 700;
    StaticLayer layer;
    layer.brand_line = QStringLiteral("TEST BRAND LINE");
    layer.game_mode = QStringLiteral("DOUBLE BINGO");
    layer.logo = solid(100, 100, QColor(0, 200, 0));
    FrameContent content;
    content.scroll_y = 5000;
    const QImage img = render(content, layer, w, h);
    const auto [brand_left, brand_right] = white_span(img, 40, 40 + 37);
    EXPECT_NEAR(brand_right, w - 30, 4);
    EXPECT_GT(brand_right - brand_left, 200);
    EXPECT_GT(count_near(img, QRect(w - 330, 78, 300, 37), PINK), 200);
    EXPECT_EQ(count_near(img, QRect(0, 78, w - 400, 37), PINK), 0);
    EXPECT_TRUE(near_colour(img.pixel(20, 20), QColor(0, 200, 0), 1));
    EXPECT_TRUE(near_colour(img.pixel(119, 119), QColor(0, 200, 0), 1));
    EXPECT_TRUE(near_colour(img.pixel(121, 121), BLACK, 1));
}

TEST(FrameRenderer, BackgroundOnlyAfterResizeDrawsNothingElse) {
    FrameContent content;
    content.background_only = true;
    content.background = solid(400, 300, RED);
    content.history = history_of({QStringLiteral("A")});
    content.scroll_y = 100;
    content.reveal_text = QStringLiteral("X");
    const QImage img = render(content, {}, 500, 300);
    EXPECT_TRUE(near_colour(img.pixel(200, 100), RED));
    EXPECT_TRUE(near_colour(img.pixel(450, 100), BLACK)); // past the picture: the window's black
}

TEST(FrameRenderer, TieDrawLightsItsCardPinkThenGreenOnceDrawn) {
    const int w = 1280, h = 720;
    FrameContent content;
    content.scroll_y = 5000;
    content.draw_cards = {QStringLiteral("3"), QStringLiteral("12"), QStringLiteral("40")};
    content.draw_lit = QStringLiteral("12");
    // The box is 1000 wide in the middle; three slots of a third of it less 40, from 130 below its top.
    const qreal left = (w - 1000) / 2.0 + 20, slot = (1000 - 40) / 3.0;
    const auto slot_area = [&](int i) {
        return QRect(int(left + i * slot + 10), h / 2 - 150 + 134, int(slot - 20), 10);
    };
    struct Case {
        bool done;
        QColor lit;
        QString heading;
    };
    for (const Case& c :
         {Case{false, PINK, QStringLiteral("TIE! DRAWING ONE CARD...")},
          Case{true, QColor(QStringLiteral("#15803d")), QStringLiteral("CARD #12 IS DRAWN!")}}) {
        content.draw_done = c.done;
        EXPECT_EQ(draw_heading(content), c.heading);
        const QImage img = render(content, {}, w, h);
        const int area = slot_area(1).width() * slot_area(1).height();
        EXPECT_GT(count_near(img, slot_area(1), c.lit, 10), area * 9 / 10) << "the lit card, done " << c.done;
        for (int other : {0, 2})
            EXPECT_EQ(count_near(img, slot_area(other), c.lit, 10), 0) << "card " << other;
        // The heading in pink across the top of the box.
        EXPECT_GT(count_near(img, QRect(w / 2 - 200, h / 2 - 150 + 35, 400, 50), PINK), 300);
    }
}

TEST(FrameRenderer, TonightsWinnersAreDrawnBelowTheHeader) {
    const int w = 1280, h = 720;
    FrameContent content;
    content.scroll_y = 5000;
    const QImage without = render(content, {}, w, h);
    content.tonights_winners = {QStringLiteral("Pub Classics"), QStringLiteral("SINGLE BINGO: #12, #31")};
    const QImage img = render(content, {}, w, h);
    const int top = guest_layout(QSize(w, h), false).header_bottom + 10;
    EXPECT_EQ(count_near(without, QRect(0, top, w, h - top), PINK), 0);
    EXPECT_GT(count_near(img, QRect(w / 2 - 250, top + 30, 500, 50), PINK), 300) << "the heading";
    EXPECT_GT(count_near(img, QRect(w / 2 - 300, top + 110, 600, 70), QColor(QEL_YELLOW)), 100) << "the game";
    EXPECT_GE(white_span(img, top + 190, top + 240).first, 0) << "the pattern's cards";
}
