#include "guest_screen/guest_layout.h"
#include "base/palette.h"

#include <QFontMetricsF>
#include <algorithm>
#include <cmath>
#include <vector>

namespace {
constexpr qreal DESIGN_W = 1920, DESIGN_H = 1080;
constexpr int EDGE_MARGIN = 20; // the logo's and the QR code's distance from the frame's edges
constexpr int QR_GAP = 10;      // kept free around the QR code
constexpr int LOGO_SIDE = 100, QR_SIDE = 150;

// Python-style floor division, so a narrow window puts the grid where it should to the pixel.
int floor_half(int v) {
    return v >= 0 ? v / 2 : -((-v + 1) / 2);
}

int scaled(qreal design, qreal s) {
    return int(std::lround(design * s));
}

// The grid takes the largest place among: its own size where the original drawing fits the frame,
// and the space below the header, whole or beside or above the QR code, never under the QR code.
void place_grid(GuestLayout& layout, QSize size, bool qr_shown) {
    const int w = size.width(), h = size.height();
    const qreal s = layout.scale;
    const qreal gap = QR_GAP * s, margin = EDGE_MARGIN * s;
    const QRectF qr_keep = QRectF(layout.qr).adjusted(-gap, -gap, gap, gap);
    const auto clear_of_qr = [&](const QRectF& frame) { return !qr_shown || !frame.intersects(qr_keep); };
    struct Place {
        QPointF origin;
        qreal scale = 0;
    };
    const auto frame_of = [](const Place& pl) {
        return QRectF(pl.origin.x() - 10 * pl.scale, pl.origin.y() - 60 * pl.scale, 820 * pl.scale,
                      590 * pl.scale);
    };
    // Scaled to fill `area`, centred on the frame where the area allows, else as near as it does.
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
    const qreal bottom = h - margin;
    std::vector<Place> places;
    const Place own{QPointF(grid_origin(w)), 1.0};
    const QRectF own_frame = frame_of(own);
    if (own_frame.left() >= 0 && own_frame.right() <= w && own_frame.bottom() <= h)
        places.push_back(own);
    places.push_back(fill(QRectF(margin, top, w - 2 * margin, bottom - top)));
    if (qr_shown) {
        places.push_back(fill(QRectF(margin, top, qr_keep.left() - 2 * margin, bottom - top)));
        places.push_back(fill(QRectF(margin, top, w - 2 * margin, qr_keep.top() - top)));
    }
    Place best;
    for (const Place& pl : places)
        if (pl.scale > best.scale && clear_of_qr(frame_of(pl)))
            best = pl;
    if (best.scale <= 0) // a frame too small for anything: shrink into it and let the QR code lie over
        best = fill(QRectF(0, 0, w, h));
    if (best.scale <= 0)
        best = Place{QPointF(0, 0), 0.01};
    layout.grid_origin = best.origin;
    layout.grid_scale = best.scale;
}
} // namespace

qreal design_scale(QSize size) {
    return std::max<qreal>(1, std::min(size.width() / DESIGN_W, size.height() / DESIGN_H));
}

QFont guest_font(int point_size, bool bold) {
    return guest_font_scaled(point_size, 1, bold);
}

QFont guest_font_scaled(int point_size, qreal scale, bool bold) {
    QFont f = arial(point_size, bold);
    f.setPixelSize(std::max(1, int(std::lround(point_size * scale * 96.0 / 72.0))));
    return f;
}

QPoint grid_origin(int w) {
    return {floor_half(w - 800), 140};
}

GuestLayout guest_layout(QSize size, bool qr_shown) {
    const int w = size.width(), h = size.height();
    GuestLayout layout;
    const qreal s = design_scale(size);
    layout.scale = s;
    layout.line_width = 3 * s;

    // The top rows: the logo in the left corner, the brand line and the game mode below it on the right.
    layout.logo =
        QRect(scaled(EDGE_MARGIN, s), scaled(EDGE_MARGIN, s), scaled(LOGO_SIDE, s), scaled(LOGO_SIDE, s));
    layout.header_font = guest_font_scaled(28, s, true);
    layout.header_right = w - scaled(30, s);
    layout.brand_top = scaled(40, s);
    layout.mode_top = scaled(78, s);
    const qreal mode_bottom = layout.mode_top + QFontMetricsF(layout.header_font).height();
    layout.header_bottom =
        int(std::ceil(std::max<qreal>(layout.logo.bottom() + 1, mode_bottom))) + scaled(10, s);

    if (qr_shown) {
        const int side = scaled(QR_SIDE, s), margin = scaled(EDGE_MARGIN, s);
        layout.qr = QRect(w - margin - side, h - margin - side, side, side);
    }

    // The reveal box, centred on the frame, stays clear of the header above and as far from the bottom
    // edge; it adds 20 above and below the text, 30 beside it, and its outline.
    layout.reveal_font = guest_font_scaled(100, s, true);
    const QSizeF reveal(w - 100 * s, h - 2.0 * layout.header_bottom - 46 * s);
    layout.reveal_area = QRectF(QPointF(w / 2.0 - reveal.width() / 2, h / 2.0 - reveal.height() / 2), reveal);
    layout.reveal_padding = QSizeF(30 * s, 20 * s);

    layout.credits = QRegion(0, layout.header_bottom, w, std::max(0, h - layout.header_bottom));
    if (qr_shown) {
        const int gap = scaled(QR_GAP, s);
        layout.credits -= QRegion(layout.qr.adjusted(-gap, -gap, gap, gap));
    }
    layout.credits_width = std::max<qreal>(1, w - 80 * s);

    place_grid(layout, size, qr_shown);
    return layout;
}
