/*
 * Places the parts of a card sheet in PDF points and wraps card titles into lines. The page size
 * follows the paper, and the two card boxes are centred on it. card_layout splits a card into a
 * header band, 15% of its height, holding the logo, the QR box and the text baselines, and a 5×5
 * grid below it, which cell indexes from the top. Titles are split at line breaks, then into words
 * (Japanese and Chinese into characters), and packed greedily by comparing integer widths.
 * title_baselines then centres the wrapped lines in a cell, and fit_picture centres an image in a
 * box.
 */
#include "cards/card_layout.h"
#include "cards/helvetica_metrics.h"
#include "cards/winansi.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <functional>

PageSize page_size(PaperSize paper) {
    if (paper == PaperSize::a4)
        return {595.276, 841.89}; // as libharu's A4
    return {PAGE_WIDTH_PT, PAGE_HEIGHT_PT};
}

// On letter paper these are exactly the boxes the sheets have always had: 30 pt from the sides and
// 40 pt from the top and bottom.
PdfRect bottom_card_box(PaperSize paper) {
    const PageSize page = page_size(paper);
    // On letter: x = (612 - 552) / 2 = 30 and y = (792 - 2·340 - 32) / 2 = 40, so the two cards
    // and the gap between them are centred vertically as one block.
    return {(page.width_pt - CARD_WIDTH_PT) / 2.0,
            (page.height_pt - 2.0 * CARD_HEIGHT_PT - CARD_GAP_PT) / 2.0, CARD_WIDTH_PT, CARD_HEIGHT_PT};
}

PdfRect top_card_box(PaperSize paper) {
    PdfRect box = bottom_card_box(paper);
    // The top card sits one card height plus the gap above the bottom one: on letter its y is 40 +
    // 372 = 412, so its top edge at 752 is 40 pt below the page top.
    box.y += CARD_HEIGHT_PT + CARD_GAP_PT;
    return box;
}

CardLayout card_layout(const PdfRect& card) {
    CardLayout l;
    l.border = card;
    // For a 340 pt card the band is 51 pt high. That makes the logo a 41 pt square inset 5 pt, and
    // the QR box a 36 pt square set 10 pt from the right edge and the band's bottom.
    const double hh = 0.15 * card.h;
    const double hy = card.y + card.h - hh;
    l.header_band = {card.x, hy, card.w, hh};
    l.logo_box = {card.x + 10.0, hy + 5.0, hh - 10.0, hh - 10.0};
    const double qs = hh - 15.0;
    l.qr_box = {card.x + card.w - qs - 10.0, hy + 10.0, qs, qs};
    l.centre_x = card.x + card.w / 2.0;
    l.game_name_baseline = hy + 0.7 * hh;
    l.brand_baseline = hy + 0.35 * hh;
    l.number_baseline = hy + 5.0;
    l.cell_w = card.w / CARD_GRID_SIZE;
    // The grid fills the card below the band: on a letter card each cell is 552 / 5 = 110.4 wide
    // and (340 - 51) / 5 = 57.8 high, leaving a 104.4 pt wrap width.
    l.cell_h = (card.h - hh) / CARD_GRID_SIZE;
    l.wrap_width = l.cell_w - 6.0;
    return l;
}

PdfRect CardLayout::cell(int row, int column) const {
    const double hy = header_band.y;
    // Rows count downward from the band's lower edge, so row 0 spans from hy - cell_h up to hy.
    return {border.x + column * cell_w, hy - (row + 1) * cell_h, cell_w, cell_h};
}

namespace {
bool is_blank(QChar c) {
    // Python-style white space: Unicode spaces plus the information separators 0x1C..0x1F.
    return c.isSpace() || (c.unicode() >= 0x1C && c.unicode() <= 0x1F);
}

const QRegularExpression& line_breaks() {
    static const QRegularExpression re(QStringLiteral(
        "\\r\\n|[\\n\\r\\x{000B}\\x{000C}\\x{001C}\\x{001D}\\x{001E}\\x{0085}\\x{2028}\\x{2029}]"));
    return re;
}

// Japanese and Chinese are written without spaces and break between any two of their characters,
// except before the small kana, the long vowel mark and closing punctuation.
bool breaks_between_characters(QChar c) {
    const QChar::Script script = c.script();
    return script == QChar::Script_Han || script == QChar::Script_Hiragana ||
           script == QChar::Script_Katakana;
}
bool may_start_a_line(QChar c) {
    static const QString never_first =
        QStringLiteral("ぁぃぅぇぉっゃゅょゎァィゥェォッャュョヮヵヶー・、。，．」』）〕〉》】！？：；");
    return !never_first.contains(c);
}

// A title's words between blanks; a word of Japanese or Chinese is cut into its characters, which join
// without a space.
struct Word {
    QString text;
    bool joins_previous = false;
};
QList<Word> words_of(const QString& piece) {
    QList<Word> words;
    Word word;
    const auto end_word = [&] {
        if (!word.text.isEmpty())
            words.push_back(std::exchange(word, Word{}));
    };
    for (qsizetype i = 0; i < piece.size(); ++i) {
        const QChar c = piece[i];
        if (is_blank(c)) {
            end_word();
            // A word after a blank is always set apart by a space, even in Japanese or Chinese.
            word.joins_previous = false;
            continue;
        }
        // Cuts only between two Han or kana characters, and never before a character that may not
        // start a line, so such a character stays attached to the one before it.
        if (!word.text.isEmpty() && breaks_between_characters(c) && breaks_between_characters(piece[i - 1]) &&
            may_start_a_line(c)) {
            end_word();
            word.joins_previous = true;
        }
        word.text.append(c);
    }
    end_word();
    return words;
}
} // namespace

QList<QByteArray> wrap_words(const QString& text_upper, double size_pt, double wrap_width_pt,
                             const std::function<QByteArray(const QString&)>& encode,
                             const std::function<long long(const QByteArray&)>& width_units) {
    // Widths are compared in ten-thousandths of a point as integers, so a line exactly as wide as the
    // wrap width is not pushed over by rounding.
    const long long limit = std::llround(wrap_width_pt * 1000.0) * 10;
    const long long size_tenths = std::llround(size_pt * 10.0);
    const long long space_units = width_units(QByteArrayLiteral(" "));
    QList<QByteArray> lines;
    // Empty pieces yield no words and no line, so blank lines in a title vanish.
    for (const QString& piece : text_upper.split(line_breaks())) {
        QByteArray line;
        long long line_units = 0;
        for (const Word& word_of_title : words_of(piece)) {
            const QByteArray word = encode(word_of_title.text);
            const long long word_units = width_units(word);
            // The first word of a line is taken whatever its width, so an overlong word stands
            // alone rather than being cut.
            if (line.isEmpty()) {
                line = word;
                line_units = word_units;
                continue;
            }
            const long long gap = word_of_title.joins_previous ? 0 : space_units;
            const long long joined = line_units + gap + word_units;
            if (joined * size_tenths <= limit) {
                if (!word_of_title.joins_previous)
                    line += ' ';
                line += word;
                line_units = joined;
            } else {
                lines.push_back(std::exchange(line, word));
                line_units = word_units;
            }
        }
        if (!line.isEmpty())
            lines.push_back(line);
    }
    return lines;
}

QList<QByteArray> wrap_title(const QString& title, int font_size_pt, double wrap_width_pt) {
    return wrap_title_at(title, font_size_pt, wrap_width_pt);
}

QList<QByteArray> wrap_title_at(const QString& title, double font_size_pt, double wrap_width_pt) {
    return wrap_words(
        title.toUpper(), font_size_pt, wrap_width_pt, [](const QString& word) { return to_winansi(word); },
        [](const QByteArray& word) { return helvetica_bold_width_units(word); });
}

std::vector<double> title_baselines(double cell_y, double cell_h, double font_size_pt, int line_count) {
    std::vector<double> out;
    out.reserve(static_cast<std::size_t>(std::max(line_count, 0)));
    // The block height counts fs per line. With cell_y 100, cell_h 60, fs 10 and 2 lines, the
    // first baseline is 100 + 80/2 - 10 = 130, and the next is 118.
    const double first = cell_y + (cell_h + line_count * font_size_pt) / 2.0 - font_size_pt;
    for (int i = 0; i < line_count; ++i)
        out.push_back(first - i * (font_size_pt + 2.0));
    return out;
}

PdfRect fit_picture(const PdfRect& box, int width, int height) {
    // A picture with no pixels gives an empty rectangle at the box centre instead of dividing by
    // zero.
    if (width <= 0 || height <= 0)
        return {box.x + box.w / 2.0, box.y + box.h / 2.0, 0.0, 0.0};
    // The smaller ratio wins. A 200×200 picture in a 100×50 box scales by 0.25 to 50×50 and starts
    // 25 pt in from the left.
    const double scale = std::min(box.w / width, box.h / height);
    const double w = width * scale;
    const double h = height * scale;
    return {box.x + (box.w - w) / 2.0, box.y + (box.h - h) / 2.0, w, h};
}
