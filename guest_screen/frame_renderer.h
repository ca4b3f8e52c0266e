#pragma once
// One frame of the Guest Screen, drawn with QPainter from plain state into any paint device. Pure apart
// from the cache of laid-out text that the caller keeps between frames. Any thread, one cache per thread.
#include <QFont>
#include <QHash>
#include <QImage>
#include <QPoint>
#include <QRegion>
#include <QSet>
#include <QSize>
#include <QStaticText>
#include <QString>
#include <QStringList>
#include <vector>

class QPainter;

// The "content" layer: everything that a frame deletes and draws again.
struct FrameContent {
    int font_size = 60;           // the TV font, in points: size and spacing of the history titles
    QStringList history;          // "#{n}: {title}", newest first
    int scroll_y = 600;           // centre of the oldest title, at the start of this frame
    bool background_only = false; // after a resize, until the next frame
    QImage background;            // already scaled to the window; null shows black
    QString reveal_text;          // the revealed current title; empty shows no reveal box
    bool grid_visible = false;
    QString card_number;
    QString card_game;       // the game the card belongs to, named beside the grid's heading
    QStringList card_titles; // row by row; a short record leaves the last cells empty
    QSet<QString> played_titles;
    // A draw among tied cards: their numbers, the one lit now, and whether it has stopped on it.
    QStringList draw_cards;
    QString draw_lit;
    bool draw_done = false;
    // "Tonight's winners": a game's name, then a line per pattern; empty shows nothing.
    QStringList tonights_winners;
};

// The "static_ui" layer, always drawn over the content.
struct StaticLayer {
    QString brand_line;
    QString game_mode;
    QImage logo; // already 100 x 100, or null
    QImage qr;   // already 150 x 150, or null
    QString join_line{}; // how players' phones join (guest_screen/join_line.h); empty while phones are off
};

// Laid-out text kept between frames: history titles, the reveal box, card cells and the fixed lines.
class FrameCache {
  public:
    struct Line {
        QStaticText text;
        qreal width = 0;
    };
    struct Block {
        std::vector<Line> lines;
        qreal line_height = 0;
        qreal width = 0; // of the widest line
        qreal height() const { return line_height * qreal(lines.size()); }
    };

    // Text drawn once into a picture. Big fonts are not in the painter's glyph cache (past 64 px each
    // glyph is filled as a path), so titles and the reveal are blitted from these instead.
    struct Sprite {
        QImage image;
        int pad = 0;                 // transparent margin around the text block
        qreal width = 0, height = 0; // of the text block, as Block gives them
        quint64 last_used = 0;
    };

    const Line& line(const QString& text, const QFont& font);
    // Lines are broken only between words; a word wider than `wrap_width` stays whole and overflows.
    const Block& block(const QString& text, const QFont& font, qreal wrap_width);
    // `outlined` rings the text with a soft dark edge so that it reads on any background.
    const Sprite& sprite(const QString& text, const QFont& font, qreal wrap_width, const QColor& colour,
                         bool outlined = false);
    // `font` at the largest pixel size, up to its own, at which `text` wrapped between words to
    // `box.width()` has no line wider than the box and no more lines than its height holds.
    QFont fitted_font(const QString& text, const QFont& font, QSizeF box);

  private:
    static QString font_key(const QFont& font) { return font.key(); }
    QHash<QString, Line> lines_;
    QHash<QString, Block> blocks_;
    QHash<QString, Sprite> sprites_;
    QHash<QString, int> fitted_px_;
    qint64 sprite_bytes_ = 0;
    quint64 uses_ = 0;
};

// Where things go in a window of a given size.
struct GuestLayout {
    // The brand line, the game mode and the logo lie above this row; the credits stay below it.
    int header_bottom = 0;
    QRect qr;             // where the QR code is drawn; empty when there is none
    QRegion credits;      // where history titles may be drawn: never under the static layer
    QPointF grid_origin;  // top-left corner of the winner-check grid's 5 x 5 cells
    qreal grid_scale = 1; // 1 draws the grid at 800 x 520 with its frame 820 x 590
    QRectF grid_frame() const {
        return {grid_origin.x() - 10 * grid_scale, grid_origin.y() - 60 * grid_scale, 820 * grid_scale,
                590 * grid_scale};
    }
};
GuestLayout guest_layout(QSize size, bool qr_shown);

// Title of a history entry: everything after the first ": ", or the whole entry.
QString history_title(const QString& entry);
// Height below scroll_y of the shade band; it begins 50 px above scroll_y.
int shade_band_height(int entries, int font_size);
// scroll_y for the next frame: 2 px up, back to the bottom edge once the block has left the top.
int next_scroll_y(int scroll_y, int entries, int font_size, int window_h);
// Fonts are sized in points, at 96 dots per inch whatever the device, so every device draws alike.
QFont guest_font(int point_size, bool bold);
// The same face at `point_size` times `scale`, rounded to whole pixels.
QFont guest_font_scaled(int point_size, qreal scale, bool bold);

// Top-left corner of the 800 x 520 winner-check grid drawn at its own size in a window `w` wide.
QPoint grid_origin(int w);
// The reveal's font: Arial 100 bold, smaller only when a word of `text` is wider than the box (the
// window less 100 px) or its lines would not fit between the header and as much space at the bottom.
QFont reveal_font(const QString& text, QSize size, FrameCache& cache);

void draw_content(QPainter& painter, QSize size, const FrameContent& content, const GuestLayout& layout,
                  FrameCache& cache);
void draw_static_layer(QPainter& painter, QSize size, const StaticLayer& layer, FrameCache& cache);
// The draw's heading: "TIE! DRAWING ONE CARD..." while it runs, "CARD #12 IS DRAWN!" once it stops.
QString draw_heading(const FrameContent& content);
// Black, then the content, then the static layer on top.
void draw_frame(QPainter& painter, QSize size, const FrameContent& content, const StaticLayer& layer,
                FrameCache& cache);
