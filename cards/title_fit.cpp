#include "cards/title_fit.h"
#include "cards/helvetica_metrics.h"

#include <algorithm>
#include <cmath>

bool title_lines_fit(const TitleLines& lines, double size_pt, const PdfRect& cell, double wrap_width_pt) {
    if (lines.count == 0)
        return true;
    // Line widths come from whole font units; a line exactly as wide as the wrap width is inside.
    constexpr double slack_pt = 1e-6;
    if (lines.widest_pt > wrap_width_pt + slack_pt)
        return false;
    const std::vector<double> baselines = title_baselines(cell.y, cell.h, size_pt, lines.count);
    const double top = baselines.front() + lines.ascent_units * size_pt / 1000.0;
    const double bottom = baselines.back() - lines.descent_units * size_pt / 1000.0;
    // The cell's lines are drawn on its edges: letters that reach into their inner half touch them.
    const double inner = CARD_LINE_WIDTH_PT / 2;
    return top <= cell.y + cell.h - inner + slack_pt && bottom >= cell.y + inner - slack_pt;
}

FittedSize fit_title_size(double chosen_pt, const PdfRect& cell, double wrap_width_pt,
                          const std::function<TitleLines(double size_pt)>& lay_out) {
    if (title_lines_fit(lay_out(chosen_pt), chosen_pt, cell, wrap_width_pt))
        return {chosen_pt, true};
    // Sizes on the half-point grid below the chosen one; a title rarely needs more than a few steps.
    double size = std::floor(chosen_pt / TITLE_SIZE_STEP_PT) * TITLE_SIZE_STEP_PT;
    if (size >= chosen_pt)
        size -= TITLE_SIZE_STEP_PT;
    for (; size >= TITLE_FLOOR_PT; size -= TITLE_SIZE_STEP_PT)
        if (title_lines_fit(lay_out(size), size, cell, wrap_width_pt))
            return {size, true};
    return {std::min(chosen_pt, TITLE_FLOOR_PT), false};
}

FittedTitle fit_standard_title(const QString& title, int font_size_pt, const PdfRect& cell,
                               double wrap_width_pt) {
    FittedTitle out;
    double laid_out_at = -1;
    const auto lay_out = [&](double size_pt) {
        laid_out_at = size_pt;
        out.lines = wrap_title_at(title, size_pt, wrap_width_pt);
        TitleLines lines;
        lines.count = static_cast<int>(out.lines.size());
        for (const QByteArray& line : out.lines)
            lines.widest_pt = std::max(lines.widest_pt, helvetica_bold_width_units(line) * size_pt / 1000.0);
        return lines;
    };
    const FittedSize fitted = fit_title_size(font_size_pt, cell, wrap_width_pt, lay_out);
    if (fitted.size_pt != laid_out_at)
        lay_out(fitted.size_pt);
    out.size_pt = fitted.size_pt;
    out.fits = fitted.fits;
    return out;
}
