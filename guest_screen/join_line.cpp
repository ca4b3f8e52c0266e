#include "guest_screen/join_line.h"

#include <QPainter>
#include <cmath>

namespace {
constexpr qreal NO_WRAP = 1e7;
constexpr int GAP = 20;        // kept free beside the logo and the brand line
constexpr int MIN_WIDTH = 160; // narrower than this, the line would be unreadable: none is drawn
} // namespace

QRectF join_line_room(const GuestLayout& layout, const StaticLayer& layer, FrameCache& cache) {
    // The logo and the right-aligned brand line and mode, as the static layer draws them, at the
    // frame's scale.
    const qreal gap = layout.px(GAP);
    const qreal left =
        (layer.logo.isNull() || layout.logo.isEmpty() ? layout.px(20) : layout.logo.right() + 1) + gap;
    qreal widest = 0;
    for (const QString& text : {layer.brand_line, layer.game_mode})
        if (!text.isEmpty())
            widest = std::max(widest, cache.sprite(text, layout.header_font, NO_WRAP, Qt::white, true).width);
    const qreal right = layout.header_right - widest - gap;
    const qreal top = layout.px(20);
    // Above the winner-check grid too, which rises into the header on a small TV.
    const qreal bottom = std::min<qreal>(layout.header_bottom, layout.grid_frame().top()) - layout.px(10);
    if (right - left < layout.px(MIN_WIDTH) || bottom - top < layout.px(20))
        return {};
    return QRectF(left, top, right - left, bottom - top);
}

QRectF join_line_room(QSize size, const StaticLayer& layer, FrameCache& cache) {
    return join_line_room(guest_layout(size, !layer.qr.isNull()), layer, cache);
}

void draw_join_line(QPainter& p, const GuestLayout& layout, const StaticLayer& layer, FrameCache& cache) {
    if (layer.join_line.isEmpty())
        return;
    const QRectF room = join_line_room(layout, layer, cache);
    if (room.isEmpty())
        return;
    const QFont font =
        cache.fitted_font(layer.join_line, guest_font_scaled(22, layout.scale, true), room.size());
    const auto& sprite = cache.sprite(layer.join_line, font, room.width(), Qt::white, true);
    // Cut to the room, so that a line that still does not fit covers nothing beside it.
    p.save();
    p.setClipRect(room);
    p.drawImage(QPointF(room.left() - sprite.pad, room.top() - sprite.pad), sprite.image);
    p.restore();
}
