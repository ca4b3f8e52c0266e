/*
 * Fits and draws card titles and single lines that the standard font cannot show. fit_shaped_title
 * upper-cases the title and lets fit_title_size try sizes through a callback that wraps words by
 * their shaped widths. draw_shaped_title then draws the chosen lines as one block, cached per key.
 * size_within shrinks a single line to fit, and title_fits_card_cell chooses between the standard
 * and the shaped fitting.
 */
#include "cards/shaped_titles.h"
#include "cards/card_fonts.h"
#include "cards/pdf_writer.h"
#include "cards/title_fit.h"

#include <QHash>
#include <algorithm>
#include <cmath>

ShapedTitle fit_shaped_title(TextShaper& shaper, const QString& title, int font_size_pt, const PdfRect& cell,
                             double wrap_width_pt) {
    const QString printed = title.toUpper().normalized(QString::NormalizationForm_C);
    // A word is shaped once, whatever the sizes tried: its width scales with the size.
    QHash<QByteArray, long long> word_units;
    // Widths are rounded to whole thousandths of the size for wrap_words.
    const auto width_units = [&](const QByteArray& word) {
        auto found = word_units.constFind(word);
        if (found == word_units.constEnd())
            found = word_units.insert(word, std::llround(shaper.shape(QString::fromUtf8(word)).width_units));
        return *found;
    };
    ShapedTitle out;
    double laid_out_at = -1;
    const auto lay_out = [&](double size_pt) {
        laid_out_at = size_pt;
        out.lines.clear();
        for (const QByteArray& line : wrap_words(
                 printed, size_pt, wrap_width_pt, [](const QString& word) { return word.toUtf8(); },
                 width_units))
            out.lines.push_back(shaper.shape(QString::fromUtf8(line)));
        TitleLines lines;
        lines.count = static_cast<int>(out.lines.size());
        for (const ShapedLine& line : out.lines)
            lines.widest_pt = std::max(lines.widest_pt, line.width_units * size_pt / 1000.0);
        if (!out.lines.empty()) {
            lines.ascent_units = out.lines.front().ascent_units;
            lines.descent_units = out.lines.back().descent_units;
        }
        return lines;
    };
    const FittedSize fitted = fit_title_size(font_size_pt, cell, wrap_width_pt, lay_out);
    // fit_title_size may have laid out another size last, so the lines are redone only when they
    // do not match the chosen size.
    if (fitted.size_pt != laid_out_at)
        lay_out(fitted.size_pt);
    out.size_pt = fitted.size_pt;
    out.fits = fitted.fits;
    // The same title stands the same in every cell of this size: one block, placed on each card.
    out.block_key = QStringLiteral("%1|%2x%3|").arg(out.size_pt).arg(cell.w).arg(cell.h) + printed;
    return out;
}

void draw_shaped_title(PdfDocument& pdf, const ShapedTitle& title, const PdfRect& cell) {
    pdf.shaped_block_centred(
        title.block_key, title.size_pt, cell,
        title_baselines(0.0, cell.h, title.size_pt, static_cast<int>(title.lines.size())), title.lines);
}

double size_within(double width_units, double size_pt, double max_width_pt) {
    // Half points, as titles are fitted; never below the titles' floor.
    if (width_units <= 0 || width_units * size_pt / 1000.0 <= max_width_pt)
        return size_pt;
    // With half-point steps, 5000 units at 12 pt is 60 pt; for a 50 pt limit, 50 * 1000 / 5000 =
    // 10, so the line gets 10 pt if that is above the floor.
    return std::max(TITLE_FLOOR_PT, std::floor(max_width_pt * 1000.0 / width_units / TITLE_SIZE_STEP_PT) *
                                        TITLE_SIZE_STEP_PT);
}

bool draw_line_in_unicode_font(PdfDocument& pdf, const QString& text, double size_pt, double centre_x,
                               double baseline_y, double max_width_pt) {
    // Returning false tells the caller to draw the line in the standard font itself.
    if (winansi_can_show(text) || card_unicode_fonts().empty())
        return false;
    const ShapedLine line = pdf.shape(text.normalized(QString::NormalizationForm_C));
    pdf.shaped_lines_centred(size_within(line.width_units, size_pt, max_width_pt), centre_x, {baseline_y},
                             {line});
    return true;
}

bool title_fits_card_cell(const QString& title, int font_size_pt, TextShaper& shaper) {
    const CardLayout l = card_layout(top_card_box());
    const PdfRect cell = l.cell(0, 0);
    // Titles WinAnsi can show, and any title when no embedded font exists, use the standard font's
    // fitting.
    if (winansi_can_show(title) || shaper.fonts().empty())
        return fit_standard_title(title, font_size_pt, cell, l.wrap_width).fits;
    return fit_shaped_title(shaper, title, font_size_pt, cell, l.wrap_width).fits;
}
