#include "guest_screen/join_line.h"

#include <QPainter>
#include <cmath>

namespace {
constexpr qreal NO_WRAP = 1e7;
constexpr int GAP = 20;        // kept free beside the logo and the brand line
constexpr int MIN_WIDTH = 160; // narrower than this, the line would be unreadable: none is drawn
} // namespace

QRectF join_line_room(QSize size, const StaticLayer& layer, FrameCache& cache) {
    // The logo and the right-aligned brand line and mode, as the static layer draws them.
    const qreal left = 20 + (layer.logo.isNull() ? 0 : layer.logo.width()) + GAP;
    const QFont header_font = guest_font(28, true);
    qreal widest = 0;
    for (const QString& text : {layer.brand_line, layer.game_mode})
        if (!text.isEmpty())
            widest = std::max(widest, cache.sprite(text, header_font, NO_WRAP, Qt::white, true).width);
    const qreal right = size.width() - 30 - widest - GAP;
    const qreal top = 20;
    // Above the winner-check grid too, which rises into the header on a small TV.
    const GuestLayout layout = guest_layout(size, !layer.qr.isNull());
    const qreal bottom = std::min<qreal>(layout.header_bottom, layout.grid_frame().top()) - 10;
    if (right - left < MIN_WIDTH || bottom - top < 20)
        return {};
    return QRectF(left, top, right - left, bottom - top);
}

void draw_join_line(QPainter& p, QSize size, const StaticLayer& layer, FrameCache& cache) {
    if (layer.join_line.isEmpty())
        return;
    const QRectF room = join_line_room(size, layer, cache);
    if (room.isEmpty())
        return;
    const QFont font = cache.fitted_font(layer.join_line, guest_font(22, true), room.size());
    const auto& sprite = cache.sprite(layer.join_line, font, room.width(), Qt::white, true);
    // Cut to the room, so that a line that still does not fit covers nothing beside it.
    p.save();
    p.setClipRect(room);
    p.drawImage(QPointF(room.left() - sprite.pad, room.top() - sprite.pad), sprite.image);
    p.restore();
}
