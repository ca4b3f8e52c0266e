// The winner-check grid with titles of every script and titles too long for a cell: each stays inside
// its cell at every window size, and no title is drawn as empty boxes.
#include "guest_screen/frame_renderer.h"
#include "tests/support/picture_files.h"

#include <QDir>
#include <QPainter>
#include <QTextLayout>
#include <gtest/gtest.h>

namespace {
QImage render(const FrameContent& content, QSize size) {
    QImage img(size, QImage::Format_RGB32);
    img.fill(Qt::magenta);
    FrameCache cache;
    QPainter p(&img);
    draw_frame(p, size, content, {}, cache);
    return img;
}

FrameContent grid_of(const QStringList& titles) {
    FrameContent content;
    content.scroll_y = 100000; // the credits out of sight
    content.grid_visible = true;
    content.card_number = QStringLiteral("7");
    content.card_titles = titles;
    return content;
}

const QStringList& long_and_foreign_titles() {
    static const QStringList titles{
        QStringLiteral("ROCK ME AMADEUS TONIGHT FOREVER"),
        QStringLiteral("Supercalifragilisticexpialidocious"),
        QStringLiteral("강남스타일 오빠"),
        QStringLiteral("Party 🎵 Time 🎉"),
        QStringLiteral("حبيبي يا نور العين"),
        QStringLiteral("הבה נגילה"),
        QStringLiteral("मेरा जूता है जापानी"),
        QStringLiteral("ขอใจเธอแลกเบอร์โทร"),
        QStringLiteral("東京 Night 🎵"),
        QStringLiteral("Кино Группа крови и ещё очень длинное название"),
        QStringLiteral("月亮代表我的心"),
        QStringLiteral("A very long title that goes on and on and on and on and on and on past any cell"),
        QStringLiteral("Ένας Ήλιος"),
    };
    return titles;
}

// The cell rectangle in the frame as the renderer lays its edges: rounded to whole pixels.
QRectF cell_rect(const GuestLayout& layout, int i) {
    const qreal s = layout.grid_scale;
    const QPointF o = layout.grid_origin;
    const auto edge = [s](qreal origin, int step, int k) {
        return qreal(std::lround(origin + step * s * k));
    };
    const int r = i / 5, c = i % 5;
    return QRectF(QPointF(edge(o.x(), 160, c), edge(o.y(), 104, r)),
                  QPointF(edge(o.x(), 160, c + 1), edge(o.y(), 104, r + 1)));
}

bool any_glyph_missing(const QString& text, const QFont& font) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    for (const QGlyphRun& run : layout.glyphRuns())
        for (const quint32 glyph : run.glyphIndexes())
            if (glyph == 0)
                return true;
    return false;
}
} // namespace

TEST(GuestGrid, EveryTitleStaysInsideItsCellAtEveryWindowSize) {
    for (const QSize size : {QSize(640, 480), QSize(800, 600), QSize(1024, 768), QSize(1280, 720),
                             QSize(1920, 1080), QSize(3840, 2160)}) {
        const GuestLayout layout = guest_layout(size, false);
        const QImage empty = render(grid_of(QStringList(25, QStringLiteral(" "))), size);
        for (const int colour : {0, 1}) {
            SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height() << " colour " << colour);
            // Titles on one colour of a chessboard: a title leaving its cell would show on an empty one.
            QStringList titles(25, QStringLiteral(" "));
            std::vector<int> titled;
            for (int i = 0; i < 25; ++i)
                if ((i / 5 + i % 5) % 2 == colour) {
                    titles[i] = long_and_foreign_titles()[std::size_t(i) % long_and_foreign_titles().size()];
                    titled.push_back(i);
                }
            const QImage img = render(grid_of(titles), size);
            const qreal border = std::max<qreal>(1, layout.grid_scale);
            // Below the heading (whose drawing is not the titles' concern) and across the whole frame.
            const int top = int(layout.grid_origin.y() - 4 * layout.grid_scale);
            int outside = 0, drawn = 0;
            for (int y = std::max(0, top); y < img.height(); ++y)
                for (int x = 0; x < img.width(); ++x) {
                    if (img.pixel(x, y) == empty.pixel(x, y))
                        continue;
                    ++drawn;
                    const QPointF p(x + 0.5, y + 0.5);
                    const bool out = std::none_of(titled.begin(), titled.end(), [&](int i) {
                        return cell_rect(layout, i)
                            .adjusted(border / 2, border / 2, -border / 2, -border / 2)
                            .contains(p);
                    });
                    outside += out;
                }
            EXPECT_GT(drawn, 500);
            EXPECT_EQ(outside, 0) << "pixels of titles outside their cells";
        }
    }
}

TEST(GuestGrid, KoreanAndEmojiTitlesAreDrawnNotBoxes) {
    const QFont font = guest_font(10, true);
    // A character no font has is drawn as an empty box: the measure of what must not happen.
    const QString boxes = QStringLiteral("\U0010FFFD\U0010FFFD\U0010FFFD\U0010FFFD\U0010FFFD");
    ASSERT_TRUE(any_glyph_missing(boxes, font));
    const QSize size(1280, 720);
    const GuestLayout layout = guest_layout(size, false);
    const QImage with_boxes = render(grid_of(QStringList(25, boxes)), size);
    for (const QString& title : {QStringLiteral("강남스타일"), QStringLiteral("🎵🎉☕🎸🎤")}) {
        SCOPED_TRACE(title.toStdString());
        EXPECT_FALSE(any_glyph_missing(title, font)) << "an installed font draws every character";
        const QImage img = render(grid_of(QStringList(25, title)), size);
        const QRect cell = cell_rect(layout, 12).toRect();
        // The screenshot of the cell is not the boxes' one: a good share of its pixels differ.
        int differ = 0, inked = 0;
        for (int y = cell.top(); y <= cell.bottom(); ++y)
            for (int x = cell.left(); x <= cell.right(); ++x) {
                inked += qGray(img.pixel(x, y)) > 128;
                differ += img.pixel(x, y) != with_boxes.pixel(x, y);
            }
        EXPECT_GT(inked, 100) << "the title is drawn";
        EXPECT_GT(differ, inked / 2) << "and not as the boxes";
        const QString dir = QStringLiteral(BINGO_BINARY_DIR) + QStringLiteral("/screenshots");
        QDir().mkpath(dir);
        img.copy(cell).save(dir +
                            QStringLiteral("/guest_grid_cell_%1.png").arg(title.at(0).unicode(), 0, 16));
    }
}
