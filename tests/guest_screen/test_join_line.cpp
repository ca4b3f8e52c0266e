// The players' join line on the Guest Screen: drawn in the header's free room only, on every size of
// TV, and nothing else of the frame is drawn in that room.
#include "guest_screen/join_line.h"

#include <QPainter>
#include <gtest/gtest.h>

namespace {
QImage render(const FrameContent& content, const StaticLayer& layer, QSize size) {
    QImage img(size, QImage::Format_RGB32);
    img.fill(Qt::black);
    FrameCache cache;
    QPainter p(&img);
    draw_frame(p, size, content, layer, cache);
    return img;
}

// Every element the Guest Screen can show at once, on a background of a gradient.
FrameContent busy_content(QSize size) {
    FrameContent c;
    c.font_size = 60;
    for (int i = 12; i >= 1; --i)
        c.history << QStringLiteral("#%1: A rather long song title number %1").arg(i);
    c.scroll_y = 200;
    QImage background(size, QImage::Format_RGB32);
    QPainter p(&background);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, QColor(20, 40, 90));
    gradient.setColorAt(1, QColor(120, 30, 60));
    p.fillRect(background.rect(), gradient);
    p.end();
    c.background = background;
    c.reveal_text = QStringLiteral("The Revealed Song");
    c.grid_visible = true;
    c.card_number = QStringLiteral("12");
    c.card_game = QStringLiteral("Friday Night");
    for (int i = 0; i < 25; ++i)
        c.card_titles << QStringLiteral("Title %1").arg(i);
    return c;
}

StaticLayer full_layer() {
    StaticLayer s;
    s.brand_line = QStringLiteral("QEL GAMES MUSIC BINGO");
    s.game_mode = QStringLiteral("BLACKOUT BINGO");
    s.logo = QImage(100, 100, QImage::Format_ARGB32);
    s.logo.fill(Qt::red);
    s.qr = QImage(150, 150, QImage::Format_ARGB32);
    s.qr.fill(Qt::white);
    return s;
}
} // namespace

TEST(JoinLine, DrawnInTheHeadersFreeRoomOnlyAndNothingElseIsThere) {
    for (const QSize size : {QSize(1280, 720), QSize(1920, 1080), QSize(3840, 2160), QSize(1366, 768)}) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        StaticLayer without = full_layer();
        StaticLayer with = full_layer();
        with.join_line = QStringLiteral("Join: http://192.168.100.200:8765 · scan the code on your card");
        FrameCache cache;
        const QRect room = join_line_room(size, with, cache).toAlignedRect();
        ASSERT_FALSE(room.isEmpty());
        const FrameContent content = busy_content(size);
        // Once first: Qt's glyph caches fill on the first drawing, which then differs in a few pixels.
        // Drawn twice besides: text may differ in a few pixels from one drawing to the next, and a
        // pixel counts as changed by the line only when it differs from both.
        render(content, without, size);
        const QImage before = render(content, without, size);
        const QImage before_again = render(content, without, size);
        const QImage after = render(content, with, size);
        // The background alone: what the room shows when no element is drawn there.
        FrameContent bare;
        bare.background = content.background;
        const QImage background = render(bare, StaticLayer{}, size);
        int changed = 0;
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x) {
                const bool inside = room.contains(x, y);
                if (before.pixel(x, y) != after.pixel(x, y) &&
                    before_again.pixel(x, y) != after.pixel(x, y)) {
                    ++changed;
                    ASSERT_TRUE(inside) << "the line covers (" << x << ", " << y << ")";
                }
                if (inside) {
                    ASSERT_EQ(before.pixel(x, y), background.pixel(x, y))
                        << "another element is drawn in the room at (" << x << ", " << y << ")";
                }
            }
        EXPECT_GT(changed, 500) << "the line is drawn";
    }
}

TEST(JoinLine, NoneWhilePhonesAreOffOrWhereTheHeaderHasNoRoom) {
    struct Case {
        const char* name;
        QSize size;
        QString line;
    };
    const std::vector<Case> cases{
        {"phones off", QSize(1920, 1080), QString()},
        {"a window too small", QSize(400, 300),
         QStringLiteral("Join: http://10.0.0.2:8765 · scan the code on your card")},
    };
    for (const Case& c : cases) {
        StaticLayer layer = full_layer();
        layer.join_line = c.line;
        QImage img(c.size, QImage::Format_RGB32);
        img.fill(Qt::black);
        QImage black = img.copy();
        FrameCache cache;
        QPainter p(&img);
        draw_join_line(p, guest_layout(c.size, !layer.qr.isNull()), layer, cache);
        p.end();
        EXPECT_TRUE(img == black) << c.name;
    }
}
