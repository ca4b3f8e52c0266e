#pragma once
// Where everything of a card sheet goes, in PDF points with the origin at the page's lower left
// corner, and how a title is wrapped into lines. Pure: no PDF writer involved.
#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <vector>

struct PdfRect {
    double x = 0, y = 0, w = 0, h = 0;
};

inline constexpr double PAGE_WIDTH_PT = 612.0; // US letter
inline constexpr double PAGE_HEIGHT_PT = 792.0;
inline constexpr double CARD_WIDTH_PT = PAGE_WIDTH_PT - 60.0;
inline constexpr double CARD_HEIGHT_PT = 340.0;
inline constexpr double CARD_GAP_PT = 32.0; // between the two cards of a sheet
inline constexpr double CARD_LINE_WIDTH_PT = 3.0;
inline constexpr int CARD_GRID_SIZE = 5;
inline constexpr int CARD_SQUARES = CARD_GRID_SIZE * CARD_GRID_SIZE;

// The paper the sheets print on. The cards are the same size on either, centred on the page.
enum class PaperSize { letter, a4 };
struct PageSize {
    double width_pt = PAGE_WIDTH_PT;
    double height_pt = PAGE_HEIGHT_PT;
};
PageSize page_size(PaperSize paper);

// The two cards of a sheet.
PdfRect top_card_box(PaperSize paper = PaperSize::letter);
PdfRect bottom_card_box(PaperSize paper = PaperSize::letter);

struct CardLayout {
    PdfRect border;
    PdfRect header_band;
    PdfRect logo_box;
    PdfRect qr_box;
    double centre_x = 0;
    double game_name_baseline = 0; // Helvetica-Bold 14
    double brand_baseline = 0;     // Helvetica-Bold 18
    double number_baseline = 0;    // Helvetica 8
    double cell_w = 0, cell_h = 0;
    double wrap_width = 0; // of a title in a cell

    // Row 0 is the top row, column 0 the left one.
    PdfRect cell(int row, int column) const;
};

CardLayout card_layout(const PdfRect& card);

// The title upper-cased and wrapped greedily at `wrap_width_pt` for Helvetica-Bold at `font_size_pt`,
// each line already in WinAnsi. A line break in the title always ends a line; blanks are runs of white
// space and disappear; a word wider than the wrap width takes a line of its own, unbroken. Japanese and
// Chinese, which have no blanks, may also break between two of their characters. The width of
// a line (sum of glyph widths in font units, times the size) is compared exactly: a line as wide as
// the wrap width stays whole.
QList<QByteArray> wrap_title(const QString& title, int font_size_pt, double wrap_width_pt);
// The same at a size in tenths of a point, for a title set smaller to fit its cell.
QList<QByteArray> wrap_title_at(const QString& title, double font_size_pt, double wrap_width_pt);

// The same greedy wrap for any card font and any size in tenths of a point: `encode` gives the bytes a
// word is printed as and `width_units` their width in thousandths of the font size (a space is measured
// as " ").
QList<QByteArray> wrap_words(const QString& text_upper, double size_pt, double wrap_width_pt,
                             const std::function<QByteArray(const QString&)>& encode,
                             const std::function<long long(const QByteArray&)>& width_units);

// Baselines of `line_count` lines centred in a cell whose lower edge is at `cell_y`, from the top line
// down; each line stands fs + 2 below the one before.
std::vector<double> title_baselines(double cell_y, double cell_h, double font_size_pt, int line_count);

// A picture of `width` x `height` pixels scaled to fit inside `box` with its aspect ratio kept, centred.
PdfRect fit_picture(const PdfRect& box, int width, int height);

// Where text `width_pt` wide starts so that it is centred on `centre_x`.
inline double centred_start(double centre_x, double width_pt) {
    return centre_x - width_pt / 2.0;
}
