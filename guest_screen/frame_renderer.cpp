#include "guest_screen/frame_renderer.h"
#include "guest_screen/join_line.h"
#include "base/palette.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QRegion>
#include <QTextLayout>
#include <algorithm>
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

// The lines of `text` broken between words only, each without its surrounding spaces.
QStringList wrap_between_words(const QString& text, const QFont& font, qreal wrap_width) {
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    while (true) {
        QTextLine tl = layout.createLine();
        if (!tl.isValid())
            break;
        tl.setLineWidth(std::max<qreal>(1, wrap_width));
        lines << text.mid(tl.textStart(), tl.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

void draw_history(QPainter& p, QSize size, const FrameContent& c, const GuestLayout& layout,
                  FrameCache& cache) {
    const int n = int(c.history.size());
    const int f = c.font_size;
    if (n == 0 || f <= 0)
        return;
    const QFont font = guest_font(f, true);
    // Only the titles whose line can reach into the window: with a spacing of 2f and a line about 1.5f
    // high, a margin of 2f on each side is enough.
    const qreal step = 2.0 * f;
    const int first = std::max(0, int(std::ceil((-2.0 * f - c.scroll_y) / step)));
    const int last = std::min(n - 1, int(std::floor((size.height() + 2.0 * f - c.scroll_y) / step)));
    if (first > last)
        return;
    // The titles pass behind the header and the QR code's corner, never across them.
    p.save();
    p.setClipRegion(layout.credits);
    for (int k = first; k <= last; ++k) {
        const QString title = history_title(c.history.at(n - 1 - k));
        draw_sprite_centred(p, cache.sprite(title, font, NO_WRAP, WHITE),
                            QPointF(size.width() / 2.0, c.scroll_y + step * k));
    }
    p.restore();
}

void draw_reveal(QPainter& p, QSize size, const QString& text, FrameCache& cache) {
    const QFont font = reveal_font(text, size, cache);
    const auto& block = cache.block(text, font, size.width() - 100);
    const QPointF centre(size.width() / 2.0, size.height() / 2.0);
    const QRectF box = block_rect(block, centre);
    p.setPen(QPen(WHITE, 3));
    p.setBrush(BLACK);
    p.drawRect(box.adjusted(-30, -20, 30, 20));
    draw_sprite_centred(p, cache.sprite(text, font, size.width() - 100, QColor(QEL_PINK)), centre);
}

// The grid as at 800 x 520, every length times the layout's scale. Cell edges are rounded to whole
// pixels so that the cells tile without seams.
void draw_grid(QPainter& p, const FrameContent& c, const GuestLayout& layout, FrameCache& cache) {
    const qreal s = layout.grid_scale;
    const QPointF o = layout.grid_origin;
    p.setPen(QPen(WHITE, 2 * s));
    p.setBrush(QColor(QStringLiteral("#0f172a")));
    p.drawRect(layout.grid_frame());

    // Card numbers start again in every game; the room reads which game's card this is.
    QString heading_text = QStringLiteral("WINNER CHECK: CARD #%1").arg(c.card_number);
    if (!c.card_game.isEmpty())
        heading_text += QStringLiteral(" \u00B7 ") + c.card_game;
    const QFont heading =
        cache.fitted_font(heading_text, guest_font_scaled(32, s, true), QSizeF(800 * s, 60 * s));
    draw_sprite_centred(p, cache.sprite(heading_text, heading, 800 * s, QColor(QEL_PINK)),
                        QPointF(o.x() + 400 * s, o.y() - 30 * s));

    const QFont cell_font = guest_font_scaled(10, s, true);
    const QColor marked(QStringLiteral("#15803d"));
    const QColor unmarked(QStringLiteral("#1e293b"));
    const auto edge = [s](qreal origin, int step, int i) {
        return qreal(std::lround(origin + step * s * i));
    };
    const QPen cell_pen(WHITE, std::max<qreal>(1, s));
    for (int r = 0; r < 5; ++r) {
        for (int col = 0; col < 5; ++col) {
            const int i = 5 * r + col;
            const QString title = i < c.card_titles.size() ? c.card_titles.at(i) : QString();
            const bool is_marked = i < c.card_titles.size() &&
                                   (c.played_titles.contains(title) || title == QStringLiteral("FREE SPACE"));
            const QRectF cell(QPointF(edge(o.x(), 160, col), edge(o.y(), 104, r)),
                              QPointF(edge(o.x(), 160, col + 1), edge(o.y(), 104, r + 1)));
            p.setPen(cell_pen);
            p.setBrush(is_marked ? marked : unmarked);
            p.drawRect(cell);
            if (title.isEmpty())
                continue;
            const QFont font = cache.fitted_font(title, cell_font, QSizeF(150 * s, cell.height() - 4 * s));
            p.setFont(font);
            p.setPen(WHITE);
            draw_block(p, cache.block(title, font, 150 * s), cell.center());
        }
    }
}

// Python-style floor division, so a narrow window puts the grid where it should to the pixel.
int floor_half(int v) {
    return v >= 0 ? v / 2 : -((-v + 1) / 2);
}

// Below the static layer's top rows: the logo (20 to 120) and the game mode's line from row 78.
int header_bottom_row() {
    static const int row = [] {
        const qreal mode_bottom = 78 + QFontMetricsF(guest_font(28, true)).height();
        return int(std::ceil(std::max<qreal>(120, mode_bottom))) + 10;
    }();
    return row;
}

constexpr int EDGE_MARGIN = 20; // the logo's and the QR code's distance from the window's edges
constexpr int QR_GAP = 10;      // kept free around the QR code

// A dark panel in the screen's style: white edge, the navy of the winner check's frame.
void draw_panel(QPainter& p, const QRectF& box) {
    p.setPen(QPen(WHITE, 3));
    p.setBrush(QColor(QStringLiteral("#0f172a")));
    p.drawRect(box);
}

// The tied cards in a row, the lit one in a pink box; over everything else, in the middle.
void draw_tie_draw(QPainter& p, QSize size, const FrameContent& c, FrameCache& cache) {
    const qreal w = std::min<qreal>(size.width() - 80, 1000);
    const QRectF box((size.width() - w) / 2, size.height() / 2.0 - 150, w, 300);
    draw_panel(p, box);
    const QString heading = draw_heading(c);
    const QFont heading_font = cache.fitted_font(heading, guest_font(40, true), QSizeF(w - 40, 80));
    draw_sprite_centred(p, cache.sprite(heading, heading_font, w - 40, QColor(QEL_PINK)),
                        QPointF(box.center().x(), box.top() + 60));
    const int n = int(c.draw_cards.size());
    const qreal cell = (w - 40) / n;
    for (int i = 0; i < n; ++i) {
        const QString number = QStringLiteral("#") + c.draw_cards[i];
        const QRectF slot(box.left() + 20 + i * cell + 6, box.top() + 130, cell - 12, 130);
        const bool lit = c.draw_cards[i] == c.draw_lit;
        if (lit) {
            p.setPen(QPen(WHITE, 3));
            p.setBrush(c.draw_done ? QColor(QStringLiteral("#15803d")) : QColor(QEL_PINK));
            p.drawRect(slot);
        }
        const QFont font = cache.fitted_font(number, guest_font(60, true), slot.size() - QSizeF(12, 12));
        draw_sprite_centred(
            p, cache.sprite(number, font, slot.width(), lit ? WHITE : QColor(QStringLiteral("#94a3b8"))),
            slot.center());
    }
}

// "Tonight's winners" below the header: game names in pink, their patterns' cards in white.
void draw_tonights_winners(QPainter& p, QSize size, const QStringList& lines, const GuestLayout& layout,
                           FrameCache& cache) {
    const qreal top = layout.header_bottom + 10;
    const qreal w = std::min<qreal>(size.width() - 80, 1200);
    const qreal room = size.height() - top - 40;
    const QString heading = QStringLiteral("Tonight's winners");
    const qreal line_h = std::min<qreal>(70, (room - 110) / std::max<qsizetype>(1, lines.size()));
    const QRectF box((size.width() - w) / 2, top, w, std::min<qreal>(room, 110 + line_h * lines.size()));
    draw_panel(p, box);
    const QFont heading_font = cache.fitted_font(heading, guest_font(48, true), QSizeF(w - 40, 80));
    draw_sprite_centred(p, cache.sprite(heading, heading_font, w - 40, QColor(QEL_PINK)),
                        QPointF(box.center().x(), box.top() + 55));
    const QFont base = guest_font(30, true);
    for (int i = 0; i < lines.size(); ++i) {
        const bool game = !lines[i].contains(QStringLiteral(": #"));
        const QFont font = cache.fitted_font(lines[i], base, QSizeF(w - 40, line_h));
        draw_sprite_centred(p, cache.sprite(lines[i], font, w - 40, game ? QColor(QEL_YELLOW) : WHITE),
                            QPointF(box.center().x(), box.top() + 110 + line_h * (i + 0.5)));
    }
}
} // namespace

QString draw_heading(const FrameContent& c) {
    return c.draw_done ? QStringLiteral("CARD #%1 IS DRAWN!").arg(c.draw_lit)
                       : QStringLiteral("TIE! DRAWING ONE CARD...");
}

QPoint grid_origin(int w) {
    return {floor_half(w - 800), 140};
}

QFont guest_font(int point_size, bool bold) {
    QFont f = arial(point_size, bold);
    f.setPixelSize(std::max(1, int(std::lround(point_size * 96.0 / 72.0))));
    return f;
}

QFont guest_font_scaled(int point_size, qreal scale, bool bold) {
    QFont f = arial(point_size, bold);
    f.setPixelSize(std::max(1, int(std::lround(point_size * scale * 96.0 / 72.0))));
    return f;
}

GuestLayout guest_layout(QSize size, bool qr_shown) {
    const int w = size.width(), h = size.height();
    GuestLayout layout;
    layout.header_bottom = header_bottom_row();
    if (qr_shown)
        layout.qr = QRect(w - EDGE_MARGIN - 150, h - EDGE_MARGIN - 150, 150, 150);
    layout.credits = QRegion(0, layout.header_bottom, w, std::max(0, h - layout.header_bottom));
    if (qr_shown)
        layout.credits -= QRegion(layout.qr.adjusted(-QR_GAP, -QR_GAP, QR_GAP, QR_GAP));

    // The grid takes the largest place among: its own size where the Part's drawing fits the window,
    // and the space below the header, whole or beside or above the QR code, never under the QR code.
    const QRectF qr_keep = QRectF(layout.qr.adjusted(-QR_GAP, -QR_GAP, QR_GAP, QR_GAP));
    const auto clear_of_qr = [&](const QRectF& frame) { return !qr_shown || !frame.intersects(qr_keep); };
    struct Place {
        QPointF origin;
        qreal scale = 0;
    };
    const auto frame_of = [](const Place& pl) {
        return QRectF(pl.origin.x() - 10 * pl.scale, pl.origin.y() - 60 * pl.scale, 820 * pl.scale,
                      590 * pl.scale);
    };
    // Scaled to fill `area`, centred on the window where the area allows, else as near as it does.
    const auto fill = [&](const QRectF& area) {
        Place pl;
        pl.scale = std::min(area.width() / 820.0, area.height() / 590.0);
        if (pl.scale <= 0)
            return pl;
        const qreal fw = 820 * pl.scale, fh = 590 * pl.scale;
        const qreal x = std::clamp(w / 2.0 - fw / 2, area.left(), area.right() - fw);
        const qreal y = area.top() + (area.height() - fh) / 2;
        pl.origin = QPointF(x + 10 * pl.scale, y + 60 * pl.scale);
        return pl;
    };
    const qreal top = layout.header_bottom;
    const qreal bottom = h - EDGE_MARGIN;
    std::vector<Place> places;
    const Place own{QPointF(grid_origin(w)), 1.0};
    const QRectF own_frame = frame_of(own);
    if (own_frame.left() >= 0 && own_frame.right() <= w && own_frame.bottom() <= h)
        places.push_back(own);
    places.push_back(fill(QRectF(EDGE_MARGIN, top, w - 2 * EDGE_MARGIN, bottom - top)));
    if (qr_shown) {
        places.push_back(fill(QRectF(EDGE_MARGIN, top, qr_keep.left() - 2 * EDGE_MARGIN, bottom - top)));
        places.push_back(fill(QRectF(EDGE_MARGIN, top, w - 2 * EDGE_MARGIN, qr_keep.top() - top)));
    }
    Place best;
    for (const Place& pl : places)
        if (pl.scale > best.scale && clear_of_qr(frame_of(pl)))
            best = pl;
    if (best.scale <= 0) // a window too small for anything: shrink into it and let the QR code lie over
        best = fill(QRectF(0, 0, w, h));
    if (best.scale <= 0)
        best = Place{QPointF(0, 0), 0.01};
    layout.grid_origin = best.origin;
    layout.grid_scale = best.scale;
    return layout;
}

QFont reveal_font(const QString& text, QSize size, FrameCache& cache) {
    // The box, centred on the window, stays clear of the header above and as far from the bottom edge;
    // it adds 20 px above and below the text and a 3 px outline.
    const qreal height = size.height() - 2.0 * header_bottom_row() - 46;
    return cache.fitted_font(text, guest_font(100, true), QSizeF(size.width() - 100, height));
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
    Block block;
    const QFontMetricsF metrics(font);
    block.line_height = metrics.height();
    for (const QString& part : wrap_between_words(text, font, wrap_width)) {
        Line line;
        line.text = QStaticText(part);
        line.text.setTextFormat(Qt::PlainText);
        line.text.setPerformanceHint(QStaticText::AggressiveCaching);
        line.text.prepare(QTransform(), font);
        line.width = metrics.horizontalAdvance(part);
        block.width = std::max(block.width, line.width);
        block.lines.push_back(std::move(line));
    }
    return *blocks_.insert(key, std::move(block));
}

QFont FrameCache::fitted_font(const QString& text, const QFont& font, QSizeF box) {
    const QString key = font_key(font) + QChar(0x1f) + QString::number(box.width()) + QChar(0x1f) +
                        QString::number(box.height()) + QChar(0x1f) + text;
    QFont fitted = font;
    auto it = fitted_px_.constFind(key);
    if (it != fitted_px_.constEnd()) {
        fitted.setPixelSize(*it);
        return fitted;
    }
    if (fitted_px_.size() >= MAX_CACHED_TEXTS)
        fitted_px_.clear();
    const auto fits = [&](int px) {
        QFont f = font;
        f.setPixelSize(px);
        const QFontMetricsF metrics(f);
        const QStringList lines = wrap_between_words(text, f, box.width());
        for (const QString& line : lines)
            if (metrics.horizontalAdvance(line) > box.width() + 0.5)
                return false;
        return metrics.height() * qreal(lines.size()) <= box.height() + 0.5;
    };
    // Shrinking is rare (a long word, or many lines in a small window): the common title costs one layout.
    int best = std::max(1, font.pixelSize());
    if (!fits(best)) {
        int lo = 1, hi = best - 1;
        best = 1;
        while (lo <= hi) {
            const int mid = (lo + hi) / 2;
            if (fits(mid)) {
                best = mid;
                lo = mid + 1;
            } else {
                hi = mid - 1;
            }
        }
    }
    fitted_px_.insert(key, best);
    fitted.setPixelSize(best);
    return fitted;
}

const FrameCache::Sprite& FrameCache::sprite(const QString& text, const QFont& font, qreal wrap_width,
                                             const QColor& colour, bool outlined) {
    const QString key = font_key(font) + QChar(0x1f) + QString::number(wrap_width) + QChar(0x1f) +
                        QString::number(colour.rgba()) + QChar(outlined ? 'o' : '-') + text;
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
        const auto draw_text = [&](QPointF offset) {
            qreal y = s.pad;
            for (const auto& line : laid_out.lines) {
                p.drawStaticText(offset + QPointF(s.pad + (s.width - line.width) / 2, y), line.text);
                y += laid_out.line_height;
            }
        };
        if (outlined) {
            // A soft dark ring, a few pixels wide, under the text itself.
            const qreal r = std::max<qreal>(1.5, font.pixelSize() / 18.0);
            p.setPen(QColor(0, 0, 0, 110));
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    if (dx != 0 || dy != 0)
                        draw_text(QPointF(dx * r, dy * r));
        }
        p.setPen(colour);
        draw_text(QPointF(0, 0));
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

void draw_content(QPainter& p, QSize size, const FrameContent& c, const GuestLayout& layout,
                  FrameCache& cache) {
    if (!c.background.isNull())
        p.drawImage(QPointF(0, 0), c.background);
    if (c.background_only)
        return;
    const int band = shade_band_height(int(c.history.size()), c.font_size);
    if (band > 0)
        p.fillRect(QRect(0, c.scroll_y - 50, size.width(), band + 50), BLACK);
    draw_history(p, size, c, layout, cache);
    if (!c.reveal_text.isEmpty())
        draw_reveal(p, size, c.reveal_text, cache);
    if (c.grid_visible)
        draw_grid(p, c, layout, cache);
    if (!c.tonights_winners.isEmpty())
        draw_tonights_winners(p, size, c.tonights_winners, layout, cache);
    if (!c.draw_cards.isEmpty())
        draw_tie_draw(p, size, c, cache);
}

void draw_static_layer(QPainter& p, QSize size, const StaticLayer& s, FrameCache& cache) {
    const QFont font = guest_font(28, true);
    const qreal right = size.width() - 30;
    // Outlined, so that the white brand and the pink mode read on a white or pink background too.
    const auto draw_right_aligned = [&](const QString& text, const QColor& colour, int top) {
        const auto& sprite = cache.sprite(text, font, NO_WRAP, colour, true);
        p.drawImage(QPoint(int(std::lround(right - sprite.width)) - sprite.pad, top - sprite.pad),
                    sprite.image);
    };
    if (!s.brand_line.isEmpty())
        draw_right_aligned(s.brand_line, WHITE, 40);
    if (!s.game_mode.isEmpty())
        draw_right_aligned(s.game_mode, QColor(QEL_PINK), 78);
    if (!s.logo.isNull())
        p.drawImage(QPointF(20, 20), s.logo);
    if (!s.qr.isNull())
        p.drawImage(QPointF(size.width() - 20 - s.qr.width(), size.height() - 20 - s.qr.height()), s.qr);
    draw_join_line(p, size, s, cache);
}

void draw_frame(QPainter& p, QSize size, const FrameContent& content, const StaticLayer& layer,
                FrameCache& cache) {
    // Black where the background does not reach (no picture, or one still scaled for another size).
    const QRegion uncovered =
        QRegion(QRect(QPoint(0, 0), size)) - QRegion(QRect(QPoint(0, 0), content.background.size()));
    for (const QRect& r : uncovered)
        p.fillRect(r, BLACK);
    draw_content(p, size, content, guest_layout(size, !layer.qr.isNull()), cache);
    draw_static_layer(p, size, layer, cache);
}
