#include "guest_screen/frame_renderer.h"
#include "app/palette.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QRegion>
#include <QTextLayout>
#include <cmath>

namespace {
const QColor WHITE(Qt::white);
const QColor BLACK(Qt::black);

// Laid-out text is cheap to keep but not free: past this many entries a cache starts again.
constexpr int MAX_CACHED_TEXTS = 4096;
// Pictures of text are not cheap: the least recently used go once they take more than this.
constexpr qint64 MAX_SPRITE_BYTES = 64LL * 1024 * 1024;
// History titles are never wrapped: a title wider than the window is cut off at its edges.
constexpr qreal NO_WRAP = 1e7;

// Sprites are drawn at whole pixels: a fractional position would take the painter's slow resampling path.
void draw_sprite_centred(QPainter& p, const FrameCache::Sprite& s, QPointF centre) {
    p.drawImage(QPoint(int(std::lround(centre.x() - s.width / 2)) - s.pad,
                       int(std::lround(centre.y() - s.height / 2)) - s.pad),
                s.image);
}

void draw_line_centred(QPainter& p, const FrameCache::Line& line, const QFont& font, QPointF centre) {
    const qreal height = QFontMetricsF(font).height();
    p.drawStaticText(QPointF(centre.x() - line.width / 2, centre.y() - height / 2), line.text);
}

// Lines centred on one another, the whole block centred on `centre`; returns the block's bounding box.
QRectF block_rect(const FrameCache::Block& block, QPointF centre) {
    return {centre.x() - block.width / 2, centre.y() - block.height() / 2, block.width, block.height()};
}

void draw_block(QPainter& p, const FrameCache::Block& block, QPointF centre) {
    const QRectF box = block_rect(block, centre);
    qreal y = box.top();
    for (const auto& line : block.lines) {
        p.drawStaticText(QPointF(centre.x() - line.width / 2, y), line.text);
        y += block.line_height;
    }
}

void draw_history(QPainter& p, QSize size, const FrameContent& c, FrameCache& cache) {
    const int n = int(c.history.size());
    const int f = c.font_size;
    if (n == 0 || f <= 0)
        return;
    const QFont font = tv_font(f, true);
    // Only the titles whose line can reach into the window: with a spacing of 2f and a line about 1.5f
    // high, a margin of 2f on each side is enough.
    const qreal step = 2.0 * f;
    const int first = std::max(0, int(std::ceil((-2.0 * f - c.scroll_y) / step)));
    const int last = std::min(n - 1, int(std::floor((size.height() + 2.0 * f - c.scroll_y) / step)));
    for (int k = first; k <= last; ++k) {
        const QString title = history_title(c.history.at(n - 1 - k));
        draw_sprite_centred(p, cache.sprite(title, font, NO_WRAP, WHITE),
                            QPointF(size.width() / 2.0, c.scroll_y + step * k));
    }
}

void draw_reveal(QPainter& p, QSize size, const QString& text, FrameCache& cache) {
    const QFont font = tv_font(100, true);
    const auto& block = cache.block(text, font, size.width() - 100);
    const QPointF centre(size.width() / 2.0, size.height() / 2.0);
    const QRectF box = block_rect(block, centre);
    p.setPen(QPen(WHITE, 3));
    p.setBrush(BLACK);
    p.drawRect(box.adjusted(-30, -20, 30, 20));
    draw_sprite_centred(p, cache.sprite(text, font, size.width() - 100, QColor(QEL_PINK)), centre);
}

void draw_grid(QPainter& p, QSize size, const FrameContent& c, FrameCache& cache) {
    const QPoint o = grid_origin(size.width());
    p.setPen(QPen(WHITE, 2));
    p.setBrush(QColor(QStringLiteral("#0f172a")));
    p.drawRect(QRectF(o.x() - 10, o.y() - 60, 820, 590));

    const QFont heading = tv_font(32, true);
    p.setFont(heading);
    p.setPen(QColor(QEL_PINK));
    draw_line_centred(p, cache.line(QStringLiteral("WINNER CHECK: CARD #%1").arg(c.card_number), heading),
                      heading, QPointF(size.width() / 2.0, o.y() - 30));

    const QFont cell_font = tv_font(10, true);
    const QColor marked(QStringLiteral("#15803d"));
    const QColor unmarked(QStringLiteral("#1e293b"));
    for (int r = 0; r < 5; ++r) {
        for (int col = 0; col < 5; ++col) {
            const int i = 5 * r + col;
            const QString title = i < c.card_titles.size() ? c.card_titles.at(i) : QString();
            const bool is_marked = i < c.card_titles.size() &&
                                   (c.played_titles.contains(title) || title == QStringLiteral("FREE SPACE"));
            const QRectF cell(o.x() + 160 * col, o.y() + 104 * r, 160, 104);
            p.setPen(QPen(WHITE, 1));
            p.setBrush(is_marked ? marked : unmarked);
            p.drawRect(cell);
            if (title.isEmpty())
                continue;
            p.setFont(cell_font);
            p.setPen(WHITE);
            draw_block(p, cache.block(title, cell_font, 150), cell.center());
        }
    }
}

// Python-style floor division, so a narrow window puts the grid where it should to the pixel.
int floor_half(int v) {
    return v >= 0 ? v / 2 : -((-v + 1) / 2);
}
} // namespace

QPoint grid_origin(int w) {
    return {floor_half(w - 800), 140};
}

QFont tv_font(int point_size, bool bold) {
    QFont f = arial(point_size, bold);
    f.setPixelSize(std::max(1, int(std::lround(point_size * 96.0 / 72.0))));
    return f;
}

QString history_title(const QString& entry) {
    const int at = int(entry.indexOf(QStringLiteral(": ")));
    return at < 0 ? entry : entry.mid(at + 2);
}

int shade_band_height(int entries, int font_size) {
    return entries * font_size * 2 + 100;
}

int next_scroll_y(int scroll_y, int entries, int font_size, int window_h) {
    const int y = scroll_y - 2;
    return y < -shade_band_height(entries, font_size) ? window_h : y;
}

const FrameCache::Line& FrameCache::line(const QString& text, const QFont& font) {
    const QString key = font_key(font) + QChar(0x1f) + text;
    auto it = lines_.constFind(key);
    if (it != lines_.constEnd())
        return *it;
    if (lines_.size() >= MAX_CACHED_TEXTS)
        lines_.clear();
    Line line;
    line.text = QStaticText(text);
    line.text.setTextFormat(Qt::PlainText);
    line.text.setPerformanceHint(QStaticText::AggressiveCaching);
    line.text.prepare(QTransform(), font);
    line.width = QFontMetricsF(font).horizontalAdvance(text);
    return *lines_.insert(key, std::move(line));
}

const FrameCache::Block& FrameCache::block(const QString& text, const QFont& font, qreal wrap_width) {
    const QString key = font_key(font) + QChar(0x1f) + QString::number(wrap_width) + QChar(0x1f) + text;
    auto it = blocks_.constFind(key);
    if (it != blocks_.constEnd())
        return *it;
    if (blocks_.size() >= MAX_CACHED_TEXTS)
        blocks_.clear();
    // Word wrap, and a word longer than the line is broken where it must be.
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    Block block;
    const QFontMetricsF metrics(font);
    block.line_height = metrics.height();
    while (true) {
        QTextLine tl = layout.createLine();
        if (!tl.isValid())
            break;
        tl.setLineWidth(std::max<qreal>(1, wrap_width));
        const QString part = text.mid(tl.textStart(), tl.textLength()).trimmed();
        Line line;
        line.text = QStaticText(part);
        line.text.setTextFormat(Qt::PlainText);
        line.text.setPerformanceHint(QStaticText::AggressiveCaching);
        line.text.prepare(QTransform(), font);
        line.width = metrics.horizontalAdvance(part);
        block.width = std::max(block.width, line.width);
        block.lines.push_back(std::move(line));
    }
    layout.endLayout();
    return *blocks_.insert(key, std::move(block));
}

const FrameCache::Sprite& FrameCache::sprite(const QString& text, const QFont& font, qreal wrap_width,
                                             const QColor& colour) {
    const QString key = font_key(font) + QChar(0x1f) + QString::number(wrap_width) + QChar(0x1f) +
                        QString::number(colour.rgba()) + QChar(0x1f) + text;
    auto it = sprites_.find(key);
    if (it != sprites_.end()) {
        it->last_used = ++uses_;
        return *it;
    }
    const Block laid_out = block(text, font, wrap_width);
    Sprite s;
    s.pad = std::max(2, font.pixelSize() / 4); // room for bold overhang and descenders past the metrics
    s.width = laid_out.width;
    s.height = laid_out.height();
    s.image = QImage(int(std::ceil(s.width)) + 2 * s.pad, int(std::ceil(s.height)) + 2 * s.pad,
                     QImage::Format_ARGB32_Premultiplied);
    s.image.fill(Qt::transparent);
    {
        QPainter p(&s.image);
        p.setFont(font);
        p.setPen(colour);
        qreal y = s.pad;
        for (const auto& line : laid_out.lines) {
            p.drawStaticText(QPointF(s.pad + (s.width - line.width) / 2, y), line.text);
            y += laid_out.line_height;
        }
    }
    const qint64 bytes = s.image.sizeInBytes();
    while (!sprites_.isEmpty() && sprite_bytes_ + bytes > MAX_SPRITE_BYTES) {
        auto oldest = sprites_.begin();
        for (auto i = sprites_.begin(); i != sprites_.end(); ++i)
            if (i->last_used < oldest->last_used)
                oldest = i;
        sprite_bytes_ -= oldest->image.sizeInBytes();
        sprites_.erase(oldest);
    }
    sprite_bytes_ += bytes;
    s.last_used = ++uses_;
    return *sprites_.insert(key, std::move(s));
}

void draw_content(QPainter& p, QSize size, const FrameContent& c, FrameCache& cache) {
    if (!c.background.isNull())
        p.drawImage(QPointF(0, 0), c.background);
    if (c.background_only)
        return;
    const int band = shade_band_height(int(c.history.size()), c.font_size);
    if (band > 0)
        p.fillRect(QRect(0, c.scroll_y - 50, size.width(), band + 50), BLACK);
    draw_history(p, size, c, cache);
    if (!c.reveal_text.isEmpty())
        draw_reveal(p, size, c.reveal_text, cache);
    if (c.grid_visible)
        draw_grid(p, size, c, cache);
}

void draw_static_layer(QPainter& p, QSize size, const StaticLayer& s, FrameCache& cache) {
    const QFont font = tv_font(28, true);
    p.setFont(font);
    const qreal right = size.width() - 30;
    if (!s.brand_line.isEmpty()) {
        const auto& line = cache.line(s.brand_line, font);
        p.setPen(WHITE);
        p.drawStaticText(QPointF(right - line.width, 40), line.text);
    }
    if (!s.game_mode.isEmpty()) {
        const auto& line = cache.line(s.game_mode, font);
        p.setPen(QColor(QEL_PINK));
        p.drawStaticText(QPointF(right - line.width, 78), line.text);
    }
    if (!s.logo.isNull())
        p.drawImage(QPointF(20, 20), s.logo);
    if (!s.qr.isNull())
        p.drawImage(QPointF(size.width() - 20 - s.qr.width(), size.height() - 20 - s.qr.height()), s.qr);
}

void draw_frame(QPainter& p, QSize size, const FrameContent& content, const StaticLayer& layer,
                FrameCache& cache) {
    // Black where the background does not reach (no picture, or one still scaled for another size).
    const QRegion uncovered =
        QRegion(QRect(QPoint(0, 0), size)) - QRegion(QRect(QPoint(0, 0), content.background.size()));
    for (const QRect& r : uncovered)
        p.fillRect(r, BLACK);
    draw_content(p, size, content, cache);
    draw_static_layer(p, size, layer, cache);
}
