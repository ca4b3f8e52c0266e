#pragma once
// One frame of the Guest Screen, drawn with QPainter from plain state into any paint device. Pure apart
// from the cache of laid-out text that the caller keeps between frames. Any thread, one cache per thread.
#include "guest_screen/guest_layout.h"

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
    int font_size = 60;  // the TV font, in points: size and spacing of the history titles
    QStringList history; // "#{n}: {title}", newest first
    int scroll_y = 600;  // centre of the night's first title (shown or not), at the start of this frame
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
    QImage logo;         // null shows none; drawn into the layout's logo square (best made at its size)
    QImage qr;           // null shows none; drawn into the layout's QR square (best made at its size)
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

// The credits: the newest titles of the night, a few at a time, rolling up the screen over the
// background. Each title keeps its place in the night's order, so one that joins the list appears below
// the others and one that leaves it goes from the top, and nothing jumps.
constexpr int CREDITS_SHOWN = 5;
struct Credits {
    int first = 0;      // the place in the night's order (0 for the first song) of titles[0]; with no
                        // titles, the place of the next title to come
    QStringList titles; // oldest first
};
// The newest CREDITS_SHOWN titles of `history` (newest first, "#n: title"), leaving out the newest while
// the reveal box shows it.
Credits rolling_credits(const QStringList& history, const QString& reveal_text);
// Title of a history entry: everything after the first ": ", or the whole entry.
QString history_title(const QString& entry);
// Distance between the centres of two credits: twice the TV font, scaled with the frame.
qreal credit_step(int font_size, QSize size);
// scroll_y for the next frame: up by 2 px of the design; once the credits have left the top, or while
// there are none, the oldest waits just below the bottom edge.
int next_scroll_y(int scroll_y, const Credits& credits, int font_size, QSize size);

// The reveal's font: Arial 100 bold (scaled with the frame), smaller only when a word of `text` is wider
// than the layout's reveal area or its lines would not fit in its height.
QFont reveal_font(const QString& text, QSize size, FrameCache& cache);
// A credit's font: the TV font (scaled with the frame), smaller when the title does not fit the credits'
// width on one line; then it may take two lines in the room of one.
QFont credit_font(const QString& title, int font_size, const GuestLayout& layout, FrameCache& cache);

void draw_content(QPainter& painter, QSize size, const FrameContent& content, const GuestLayout& layout,
                  FrameCache& cache);
void draw_static_layer(QPainter& painter, const StaticLayer& layer, const GuestLayout& layout,
                       FrameCache& cache);
// The draw's heading: "TIE! DRAWING ONE CARD..." while it runs, "CARD #12 IS DRAWN!" once it stops.
QString draw_heading(const FrameContent& content);
// Black, then the content, then the static layer on top.
void draw_frame(QPainter& painter, QSize size, const FrameContent& content, const StaticLayer& layer,
                FrameCache& cache);
