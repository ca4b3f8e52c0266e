#pragma once
// A title set too big for its cell at the chosen size would run over the cell's borders into its
// neighbours. Such a title alone is set smaller: the largest size, in half points, at which it fits,
// wrapped again at that size. A title that fits keeps the chosen size, its lines and their places.
#include "cards/card_layout.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>

// Below this a title is no longer read across a pub table; it is never set smaller.
inline constexpr double TITLE_FLOOR_PT = 5.0;
inline constexpr double TITLE_SIZE_STEP_PT = 0.5;
// Helvetica-Bold's capital height in thousandths of the size: upper-cased titles stand this high.
inline constexpr double HELVETICA_BOLD_CAP_HEIGHT = 718.0;

// A title's lines at one size, as far as fitting goes.
struct TitleLines {
    int count = 0;
    double widest_pt = 0;
    // Ink above the first line's baseline and below the last line's, in thousandths of the size.
    double ascent_units = HELVETICA_BOLD_CAP_HEIGHT;
    double descent_units = 0;
};

// True when lines standing on title_baselines() stay inside `cell`: each no wider than the wrap
// width (which keeps them clear of the side borders) and the block between its top and bottom edges.
bool title_lines_fit(const TitleLines& lines, double size_pt, const PdfRect& cell, double wrap_width_pt);

struct FittedSize {
    double size_pt = 0;
    bool fits = true; // false: not even the floor fits, and the title is set at the floor
};

// The chosen size when the title fits there, else the largest smaller size (in steps) that fits.
FittedSize fit_title_size(double chosen_pt, const PdfRect& cell, double wrap_width_pt,
                          const std::function<TitleLines(double size_pt)>& lay_out);

// A title in the standard font: its size and its lines in WinAnsi.
struct FittedTitle {
    double size_pt = 0;
    QList<QByteArray> lines;
    bool fits = true;
};
FittedTitle fit_standard_title(const QString& title, int font_size_pt, const PdfRect& cell,
                               double wrap_width_pt);
