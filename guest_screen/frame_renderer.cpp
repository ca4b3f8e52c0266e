/*
 * Draws a Guest Screen frame in layers. draw_frame blackens what the background leaves uncovered.
 * draw_content paints the background, rolling credits, reveal box, winner grid, tonight's winners
 * and tie draw, in that order. draw_static_layer then puts the brand, mode, logo, QR and join line
 * on top. All text goes through FrameCache, which keys laid-out lines, wrapped blocks, fitted
 * pixel sizes and rendered sprites by font key, sizes, colour and text. The caller feeds
 * next_scroll_y's result back as scroll_y so the credits move between frames.
 */
#include "guest_screen/frame_renderer.h"
#include "base/palette.h"
#include "guest_screen/join_line.h"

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
// The static layer's texts are never wrapped.
constexpr qreal NO_WRAP = 1e7;

// Sprites are drawn at whole pixels: a fractional position would take the painter's slow resampling path.
void draw_sprite_centred(QPainter& p, const FrameCache::Sprite& s, QPointF centre) {
    // Half the text block is taken off before rounding, and then pad moves the image so that the
    // block, not the padded picture, is centred; e.g. width 101 at centre x 400 gives
    // lround(349.5) = 350, and with pad 4 the image starts at 346.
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
        // Each line is centred on its own width, stepping down by the block's line height from the
        // box top.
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
        // A wrap width below 1 is clamped to 1 px, which leaves one word on each line.
        tl.setLineWidth(std::max<qreal>(1, wrap_width));
        // Trimming drops the spaces at each break, so measured widths do not include them.
        lines << text.mid(tl.textStart(), tl.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

// Each credit on a dark plate of its own size: the titles read on any photograph, and the photograph
// shows everywhere else.
void draw_credits(QPainter& p, QSize size, const FrameContent& c, const GuestLayout& layout,
                  FrameCache& cache) {
    const int f = c.font_size;
    const Credits credits = rolling_credits(c.history, c.reveal_text);
    // A font size of zero or less would also make the step between credits zero.
    if (credits.titles.isEmpty() || f <= 0)
        return;
    const qreal step = credit_step(f, size);
    const QColor plate(0, 0, 0, 150);
    const QSizeF plate_margin(layout.px(16), layout.px(4));
    // The titles pass behind the header and the QR code's corner, never across them.
    p.save();
    p.setClipRegion(layout.credits);
    p.setPen(Qt::NoPen);
    p.setBrush(plate);
    p.setRenderHint(QPainter::Antialiasing, true);
    for (int k = 0; k < credits.titles.size(); ++k) {
        // Each title sits (credits.first + k) steps below scroll_y, its place in the night's
        // order; e.g. scroll_y 600, step 120, first 3 and k 1 give y 1080.
        const QPointF centre(size.width() / 2.0, c.scroll_y + step * (credits.first + k));
        // Titles more than a step beyond the top or bottom are skipped before any sprite is built
        // for them.
        if (centre.y() < -step || centre.y() > size.height() + step)
            continue;
        const QString& title = credits.titles.at(k);
        const QFont font = credit_font(title, f, layout, cache);
        // The plate is sized from the sprite's text block, not its padded image, so plate_margin
        // alone sets how far the plate reaches past the text.
        const auto& sprite = cache.sprite(title, font, layout.credits_width, WHITE);
        const QRectF text(centre.x() - sprite.width / 2, centre.y() - sprite.height / 2, sprite.width,
                          sprite.height);
        p.drawRoundedRect(text.adjusted(-plate_margin.width(), -plate_margin.height(), plate_margin.width(),
                                        plate_margin.height()),
                          layout.px(10), layout.px(10));
        draw_sprite_centred(p, sprite, centre);
    }
    p.restore();
}

void draw_reveal(QPainter& p, QSize size, const QString& text, const GuestLayout& layout, FrameCache& cache) {
    const QFont font = cache.fitted_font(text, layout.reveal_font, layout.reveal_area.size());
    const qreal wrap = layout.reveal_area.width();
    const auto& block = cache.block(text, font, wrap);
    const QPointF centre(size.width() / 2.0, size.height() / 2.0);
    const QRectF box = block_rect(block, centre);
    const QSizeF pad = layout.reveal_padding;
    p.setPen(QPen(WHITE, layout.line_width));
    p.setBrush(BLACK);
    // The box is the text block grown by the layout's padding: black with a white edge, drawn
    // before the pink text goes over it.
    p.drawRect(box.adjusted(-pad.width(), -pad.height(), pad.width(), pad.height()));
    draw_sprite_centred(p, cache.sprite(text, font, wrap, QColor(QEL_PINK)), centre);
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
    // The heading is fitted into an 800 x 60 design box and centred 30 design px above the grid's
    // origin, in the band above the cells.
    draw_sprite_centred(p, cache.sprite(heading_text, heading, 800 * s, QColor(QEL_PINK)),
                        QPointF(o.x() + 400 * s, o.y() - 30 * s));

    const QFont cell_font = guest_font_scaled(10, s, true);
    const QColor marked(QStringLiteral("#15803d"));
    const QColor unmarked(QStringLiteral("#1e293b"));
    // Each edge comes from the origin and its index rather than from summed widths, so rounding
    // never accumulates and a cell's right edge is exactly the next cell's left; e.g. s 1.5 and
    // origin 10 put column 1 from 250 to 490.
    const auto edge = [s](qreal origin, int step, int i) {
        return qreal(std::lround(origin + step * s * i));
    };
    const QPen cell_pen(WHITE, std::max<qreal>(1, s));
    for (int r = 0; r < 5; ++r) {
        for (int col = 0; col < 5; ++col) {
            const int i = 5 * r + col;
            // Cells past the end of a short record get an empty title and are drawn unmarked, with
            // no text.
            const QString title = i < c.card_titles.size() ? c.card_titles.at(i) : QString();
            // FREE SPACE is always marked; any other title is marked only once it is in
            // played_titles.
            const bool is_marked = i < c.card_titles.size() &&
                                   (c.played_titles.contains(title) || title == QStringLiteral("FREE SPACE"));
            const QRectF cell(QPointF(edge(o.x(), 160, col), edge(o.y(), 104, r)),
                              QPointF(edge(o.x(), 160, col + 1), edge(o.y(), 104, r + 1)));
            p.setPen(cell_pen);
            p.setBrush(is_marked ? marked : unmarked);
            p.drawRect(cell);
            if (title.isEmpty())
                continue;
            // Text fits 150 of the cell's 160 design px of width and the cell's height less 4
            // design px, leaving a margin inside the cell edges.
            const QFont font = cache.fitted_font(title, cell_font, QSizeF(150 * s, cell.height() - 4 * s));
            p.setFont(font);
            p.setPen(WHITE);
            draw_block(p, cache.block(title, font, 150 * s), cell.center());
        }
    }
}

// A dark panel in the screen's style: white edge, the navy of the winner check's frame.
void draw_panel(QPainter& p, const QRectF& box, const GuestLayout& layout) {
    p.setPen(QPen(WHITE, layout.line_width));
    p.setBrush(QColor(QStringLiteral("#0f172a")));
    p.drawRect(box);
}

// The tied cards in a row, the lit one in a pink box; over everything else, in the middle.
void draw_tie_draw(QPainter& p, QSize size, const FrameContent& c, const GuestLayout& layout,
                   FrameCache& cache) {
    const auto d = [&](qreal design) { return layout.px(design); };
    // The panel is at most 1000 design px wide, and narrower when the window leaves less than 40
    // design px on each side.
    const qreal w = std::min<qreal>(size.width() - d(80), d(1000));
    const QRectF box((size.width() - w) / 2, size.height() / 2.0 - d(150), w, d(300));
    draw_panel(p, box, layout);
    const QString heading = draw_heading(c);
    const QFont heading_font =
        cache.fitted_font(heading, guest_font_scaled(40, layout.scale, true), QSizeF(w - d(40), d(80)));
    draw_sprite_centred(p, cache.sprite(heading, heading_font, w - d(40), QColor(QEL_PINK)),
                        QPointF(box.center().x(), box.top() + d(60)));
    const int n = int(c.draw_cards.size());
    // draw_content calls this only with a non-empty draw_cards, so n is at least 1 and each card
    // gets an equal share of the inner width.
    const qreal cell = (w - d(40)) / n;
    for (int i = 0; i < n; ++i) {
        const QString number = QStringLiteral("#") + c.draw_cards[i];
        // Each share is inset 6 design px on either side; the slot starts 130 design px below the
        // panel top and is 130 tall.
        const QRectF slot(box.left() + d(20) + i * cell + d(6), box.top() + d(130), cell - d(12), d(130));
        // The lit card is found by comparing strings; its slot is filled pink while the draw runs
        // and green once draw_done is set.
        const bool lit = c.draw_cards[i] == c.draw_lit;
        if (lit) {
            p.setPen(QPen(WHITE, layout.line_width));
            p.setBrush(c.draw_done ? QColor(QStringLiteral("#15803d")) : QColor(QEL_PINK));
            p.drawRect(slot);
        }
        const QFont font = cache.fitted_font(number, guest_font_scaled(60, layout.scale, true),
                                             slot.size() - QSizeF(d(12), d(12)));
        draw_sprite_centred(
            p, cache.sprite(number, font, slot.width(), lit ? WHITE : QColor(QStringLiteral("#94a3b8"))),
            slot.center());
    }
}

// "Tonight's winners" below the header: game names in pink, their patterns' cards in white.
void draw_tonights_winners(QPainter& p, QSize size, const QStringList& lines, const GuestLayout& layout,
                           FrameCache& cache) {
    const auto d = [&](qreal design) { return layout.px(design); };
    const qreal top = layout.header_bottom + d(10);
    const qreal w = std::min<qreal>(size.width() - d(80), d(1200));
    const qreal room = size.height() - top - d(40);
    const QString heading = QStringLiteral("Tonight's winners");
    // Each line gets up to 70 design px from the room left under the 110 px heading band, and the
    // max with 1 keeps an empty list from dividing by zero; e.g. room 500 at scale 1 with 6 lines
    // gives min(70, 65) = 65.
    const qreal line_h = std::min<qreal>(d(70), (room - d(110)) / std::max<qsizetype>(1, lines.size()));
    // The panel grows with its lines but never past the room above the bottom margin.
    const QRectF box((size.width() - w) / 2, top, w, std::min<qreal>(room, d(110) + line_h * lines.size()));
    draw_panel(p, box, layout);
    const QFont heading_font =
        cache.fitted_font(heading, guest_font_scaled(48, layout.scale, true), QSizeF(w - d(40), d(80)));
    draw_sprite_centred(p, cache.sprite(heading, heading_font, w - d(40), QColor(QEL_PINK)),
                        QPointF(box.center().x(), box.top() + d(55)));
    const QFont base = guest_font_scaled(30, layout.scale, true);
    for (int i = 0; i < lines.size(); ++i) {
        // A line containing ": #" is drawn as a pattern's cards in white; any other line is taken
        // as a game name and drawn in QEL_YELLOW.
        const bool game = !lines[i].contains(QStringLiteral(": #"));
        const QFont font = cache.fitted_font(lines[i], base, QSizeF(w - d(40), line_h));
        draw_sprite_centred(p, cache.sprite(lines[i], font, w - d(40), game ? QColor(QEL_YELLOW) : WHITE),
                            QPointF(box.center().x(), box.top() + d(110) + line_h * (i + 0.5)));
    }
}
} // namespace

QString draw_heading(const FrameContent& c) {
    return c.draw_done ? QStringLiteral("CARD #%1 IS DRAWN!").arg(c.draw_lit)
                       : QStringLiteral("TIE! DRAWING ONE CARD...");
}

QFont reveal_font(const QString& text, QSize size, FrameCache& cache) {
    // The layout is built without a QR square; the fit then uses that layout's reveal area,
    // whatever the frame actually shows.
    const GuestLayout layout = guest_layout(size, false);
    return cache.fitted_font(text, layout.reveal_font, layout.reveal_area.size());
}

QFont credit_font(const QString& title, int font_size, const GuestLayout& layout, FrameCache& cache) {
    const QFont font = guest_font_scaled(font_size, layout.scale, true);
    return cache.fitted_font(title, font, QSizeF(layout.credits_width, QFontMetricsF(font).height()));
}

QString history_title(const QString& entry) {
    const int at = int(entry.indexOf(QStringLiteral(": ")));
    // Only the first ": " splits the entry, so a title that contains one keeps it; e.g. "#3: A: B"
    // gives "A: B".
    return at < 0 ? entry : entry.mid(at + 2);
}

Credits rolling_credits(const QStringList& history, const QString& reveal_text) {
    // history[0] is the newest: the night's place of history[i] is size - 1 - i.
    const int n = int(history.size());
    int newest = 0;
    if (n > 0 && !reveal_text.isEmpty() && history_title(history.at(0)) == reveal_text)
        newest = 1; // in the box now: not a credit as well
    Credits credits;
    // When no title is taken, first stays at the place of the next title to come: n, less the
    // newest if it was skipped.
    credits.first = n - newest;
    for (int i = newest; i < n && credits.titles.size() < CREDITS_SHOWN; ++i) {
        // Walking from newest to older and prepending each title leaves titles oldest first, with
        // first following the oldest taken; e.g. n 8 with the newest skipped takes i 1 to 5,
        // places 6 down to 2, so first ends at 2.
        credits.titles.prepend(history_title(history.at(i)));
        credits.first = n - 1 - i;
    }
    return credits;
}

qreal credit_step(int font_size, QSize size) {
    // e.g. font size 60 at design scale 1.5 puts 180 px between credit centres.
    return 2.0 * font_size * design_scale(size);
}

int next_scroll_y(int scroll_y, const Credits& credits, int font_size, QSize size) {
    // waiting puts the oldest credit's centre half a step below the bottom; e.g. h 1080, step 120
    // and first 2 give lround(1080 + 60 - 240) = 900, and then 900 + 240 = 1140 = h + step/2.
    const qreal step = credit_step(font_size, size);
    const int h = size.height();
    // The scroll_y that puts the oldest credit (or the next to come) just below the bottom edge.
    const int waiting = int(std::lround(h + step / 2 - step * credits.first));
    if (credits.titles.isEmpty())
        return waiting;
    const qreal top = scroll_y + step * credits.first;
    const qreal bottom = top + step * qreal(credits.titles.size() - 1);
    // A run whose first centre is more than half a step below the bottom (as after the window
    // shrinks), or whose last centre is more than half a step above the top, restarts from
    // waiting.
    if (top > h + step / 2 || bottom + step / 2 < 0)
        return waiting;
    // Otherwise the run moves up 2 design px, rounded to whole pixels; at scale 1.5 that is 3 px
    // per frame.
    return scroll_y - int(std::lround(2 * design_scale(size)));
}

const FrameCache::Line& FrameCache::line(const QString& text, const QFont& font) {
    // Keys join the font's key and the text with U+001F between them.
    const QString key = font_key(font) + QChar(0x1f) + text;
    auto it = lines_.constFind(key);
    if (it != lines_.constEnd())
        return *it;
    // When full, the whole hash is cleared rather than one entry evicted, and this entry starts it
    // again.
    if (lines_.size() >= MAX_CACHED_TEXTS)
        lines_.clear();
    Line line;
    line.text = QStaticText(text);
    line.text.setTextFormat(Qt::PlainText);
    line.text.setPerformanceHint(QStaticText::AggressiveCaching);
    // Preparing now, with no transform, does the layout work once instead of at the first draw.
    line.text.prepare(QTransform(), font);
    line.width = QFontMetricsF(font).horizontalAdvance(text);
    return *lines_.insert(key, std::move(line));
}

const FrameCache::Block& FrameCache::block(const QString& text, const QFont& font, qreal wrap_width) {
    // The wrap width is part of the key because the same text wraps differently at another width.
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
    // The box's width and height are part of the key because each gives its own fitted size.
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
    // fits wraps the text at the candidate size, then checks every line's width and the lines'
    // total height, each with half a pixel of tolerance.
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
    // The font's own size is tried first; only if that fails does a binary search run over 1 to
    // best - 1 for the largest size that fits. The search keeps 1 even when nothing fits; e.g.
    // starting from 100, it tries 50, then 75 if 50 fits, about seven layouts in all.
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
    // A shrunk size is cached too, so later frames with this text and box cost one hash lookup.
    fitted_px_.insert(key, best);
    fitted.setPixelSize(best);
    return fitted;
}

const FrameCache::Sprite& FrameCache::sprite(const QString& text, const QFont& font, qreal wrap_width,
                                             const QColor& colour, bool outlined) {
    // Colour and outline are in the key, so the same text in pink and in white are separate
    // sprites.
    const QString key = font_key(font) + QChar(0x1f) + QString::number(wrap_width) + QChar(0x1f) +
                        QString::number(colour.rgba()) + QChar(outlined ? 'o' : '-') + text;
    auto it = sprites_.find(key);
    if (it != sprites_.end()) {
        // uses_ rises with every lookup; last_used records when each sprite was last wanted, for
        // eviction.
        it->last_used = ++uses_;
        return *it;
    }
    // The block is copied by value; its lines give both the sprite's size and what is drawn into
    // it.
    const Block laid_out = block(text, font, wrap_width);
    Sprite s;
    s.pad = std::max(2, font.pixelSize() / 4); // room for bold overhang and descenders past the metrics
    s.width = laid_out.width;
    s.height = laid_out.height();
    // The image is the text block rounded up to whole pixels, with pad on every side; e.g. a 301.2
    // x 70 block at a 40 px font gets pad 10 and a 322 x 90 image.
    s.image = QImage(int(std::ceil(s.width)) + 2 * s.pad, int(std::ceil(s.height)) + 2 * s.pad,
                     QImage::Format_ARGB32_Premultiplied);
    s.image.fill(Qt::transparent);
    {
        QPainter p(&s.image);
        p.setFont(font);
        // Each line is centred within the block's width, starting pad pixels in from the image's
        // top-left.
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
            // The ring radius grows with the font and is at least 1.5 px, e.g. 4 at 72 px. The
            // text is drawn translucent at the eight neighbouring offsets, and then the coloured
            // pass goes on top.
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
    // The least recently used sprites are dropped one at a time, each found by a full scan, until
    // the new sprite fits under MAX_SPRITE_BYTES or none are left. A sprite larger than the limit
    // on its own is still kept.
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
    // The background is drawn unscaled at the origin; draw_frame has already blackened whatever it
    // does not reach.
    if (!c.background.isNull())
        p.drawImage(QPointF(0, 0), c.background);
    // With background_only set, only the background is drawn here; draw_frame still draws the
    // static layer after it.
    if (c.background_only)
        return;
    // The call order sets the stacking: credits under the reveal, then the grid, tonight's
    // winners, and the tie draw on top.
    draw_credits(p, size, c, layout, cache);
    if (!c.reveal_text.isEmpty())
        draw_reveal(p, size, c.reveal_text, layout, cache);
    if (c.grid_visible)
        draw_grid(p, c, layout, cache);
    if (!c.tonights_winners.isEmpty())
        draw_tonights_winners(p, size, c.tonights_winners, layout, cache);
    if (!c.draw_cards.isEmpty())
        draw_tie_draw(p, size, c, layout, cache);
}

void draw_static_layer(QPainter& p, const StaticLayer& s, const GuestLayout& layout, FrameCache& cache) {
    // Outlined, so that the white brand and the pink mode read on a white or pink background too.
    const auto draw_right_aligned = [&](const QString& text, const QColor& colour, int top) {
        // NO_WRAP keeps the brand and mode on one line each. The text block's right edge lands on
        // header_right, with pad taken off so the padding hangs past it.
        const auto& sprite = cache.sprite(text, layout.header_font, NO_WRAP, colour, true);
        p.drawImage(
            QPoint(int(std::lround(layout.header_right - sprite.width)) - sprite.pad, top - sprite.pad),
            sprite.image);
    };
    if (!s.brand_line.isEmpty())
        draw_right_aligned(s.brand_line, WHITE, layout.brand_top);
    if (!s.game_mode.isEmpty())
        draw_right_aligned(s.game_mode, QColor(QEL_PINK), layout.mode_top);
    // A picture made at its place's size is copied as it is; any other is scaled into the place.
    const auto draw_picture = [&](const QImage& picture, const QRect& place) {
        if (picture.isNull() || place.isEmpty())
            return;
        if (picture.size() == place.size()) {
            p.drawImage(place.topLeft(), picture);
            return;
        }
        p.save();
        p.setRenderHint(QPainter::SmoothPixmapTransform, true);
        p.drawImage(place, picture);
        p.restore();
    };
    draw_picture(s.logo, layout.logo);
    draw_picture(s.qr, layout.qr);
    draw_join_line(p, layout, s, cache);
}

void draw_frame(QPainter& p, QSize size, const FrameContent& content, const StaticLayer& layer,
                FrameCache& cache) {
    // Black where the background does not reach (no picture, or one still scaled for another size).
    const QRegion uncovered =
        QRegion(QRect(QPoint(0, 0), size)) - QRegion(QRect(QPoint(0, 0), content.background.size()));
    // Subtracting the background's rectangle leaves the strips to its right and below it; a null
    // background has size 0 x 0, so the whole frame is filled.
    for (const QRect& r : uncovered)
        p.fillRect(r, BLACK);
    // The layout depends on whether a QR picture is present, so the same size lays out differently
    // with and without one.
    const GuestLayout layout = guest_layout(size, !layer.qr.isNull());
    draw_content(p, size, content, layout, cache);
    draw_static_layer(p, layer, layout, cache);
}
