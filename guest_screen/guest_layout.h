#pragma once
// Where every element of the Guest Screen goes in a frame of a given size. The screen is designed once
// at 1920 x 1080; a larger screen gets that design scaled, so a 4K TV looks like a 1080p one with twice
// the pixels. A smaller window keeps the design's own pixel sizes, as it always has. Each element's place
// is worked out here, in one step, so that drawing never does its own arithmetic on the frame's size.
// Pure; any thread.
#include <QFont>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QRegion>
#include <QSize>

// How much larger than the 1920 x 1080 design the frame is drawn: 2 at 3840 x 2160, 1 at 1080p and below.
qreal design_scale(QSize size);

// Fonts are sized in points, at 96 dots per inch whatever the device, so every device draws alike.
QFont guest_font(int point_size, bool bold);
// The same face at `point_size` times `scale`, rounded to whole pixels.
QFont guest_font_scaled(int point_size, qreal scale, bool bold);

struct GuestLayout {
    qreal scale = 1; // design_scale of the frame
    // The brand line, the game mode and the logo lie above this row; the credits stay below it.
    int header_bottom = 0;
    QRect logo;              // where the logo is drawn (its picture fills it)
    QRect qr;                // where the QR code is drawn; empty when there is none
    QFont header_font;       // the brand line and the game mode
    int header_right = 0;    // the brand line and the game mode end at this column
    int brand_top = 0;       // top row of the brand line's text
    int mode_top = 0;        // top row of the game mode's text
    QFont reveal_font;       // the reveal's own size; a title that does not fit is drawn smaller
    QRectF reveal_area;      // the reveal's text stays within it, centred on the frame
    QSizeF reveal_padding;   // between the reveal's text and its box, on each side
    qreal line_width = 3;    // the outline of the reveal box and of the panels
    QRegion credits;         // where history titles may be drawn: never under the static layer
    qreal credits_width = 0; // a credit wider than this is drawn smaller, centred on the frame
    QPointF grid_origin;     // top-left corner of the winner-check grid's 5 x 5 cells
    qreal grid_scale = 1;    // 1 draws the grid at 800 x 520 with its frame 820 x 590
    QRectF grid_frame() const {
        return {grid_origin.x() - 10 * grid_scale, grid_origin.y() - 60 * grid_scale, 820 * grid_scale,
                590 * grid_scale};
    }
    // A length of the 1920 x 1080 design in this frame's pixels.
    qreal px(qreal design) const { return design * scale; }
};
GuestLayout guest_layout(QSize size, bool qr_shown);

// Top-left corner of the 800 x 520 winner-check grid drawn at its own size in a window `w` wide.
QPoint grid_origin(int w);
