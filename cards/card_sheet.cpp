/*
 * Prints the cards of a game into a PDF. print_card_sheets checks that the playlist has enough
 * titles and sets up the document. It builds one CardSheetStyle that every card shares: the
 * pictures are loaded once, and the caches of fitted titles are held there. Each page gets a top
 * card and a bottom card through draw_card. draw_card draws the titles, records them in the
 * CardDatabase and only then renders the card with draw_card_titles_into. The renderer draws the
 * border, header, pictures and shrunk header texts, then the grid of cells, each title fitted once
 * and reused from the cache.
 */
#include "cards/card_sheet.h"
#include "base/palette.h"
#include "cards/card_fonts.h"
#include "cards/helvetica_metrics.h"
#include "cards/winansi.h"
#include "game/card_numbers.h"

#include <QColor>
#include <algorithm>
#include <cmath>
#include <vector>

QStringList draw_card_titles(const Playlist& playlist, QRandomGenerator& random) {
    // Tracks with the same title collapse to one entry here, so the drawn positions index distinct
    // titles.
    const QStringList titles = distinct_titles(playlist);
    QStringList out;
    out.reserve(CARD_SQUARES);
    for (const int i : draw_title_positions(static_cast<int>(titles.size()), random))
        if (i < titles.size())
            out.push_back(titles[i]);
    return out;
}

namespace {
// Every cell is the same size, so a title fitted once fits the same in any cell.
void draw_cell_title(PdfDocument& pdf, const QString& title, int fs, const PdfRect& cell, double wrap_width,
                     const CardSheetStyle& style) {
    // A title met before is drawn as it was fitted then; which font it needs is found out once.
    auto cached = style.wrapped_titles->constFind(title);
    if (cached == style.wrapped_titles->constEnd()) {
        auto shaped = style.shaped_titles->constFind(title);
        // The shaped path is taken only for a title WinAnsi cannot show while embedded fonts
        // exist. A title shaped before is found by the lookup alone.
        if (shaped == style.shaped_titles->constEnd() && !winansi_can_show(title) &&
            !card_unicode_fonts().empty())
            shaped = style.shaped_titles->insert(title,
                                                 fit_shaped_title(pdf.shaper(), title, fs, cell, wrap_width));
        // A shaped title returns here and never enters wrapped_titles, so each title lives in
        // exactly one of the two caches.
        if (shaped != style.shaped_titles->constEnd()) {
            draw_shaped_title(pdf, *shaped, cell);
            return;
        }
        // Reached for titles WinAnsi can show, or for any title when no embedded font exists. They
        // are fitted with the Helvetica metrics and kept for later cells.
        cached = style.wrapped_titles->insert(title, fit_standard_title(title, fs, cell, wrap_width));
    }
    const FittedTitle& fitted = *cached;
    pdf.lines_centred(PdfFont::HelveticaBold, fitted.size_pt, cell.x + cell.w / 2.0,
                      title_baselines(cell.y, cell.h, fitted.size_pt, static_cast<int>(fitted.lines.size())),
                      fitted.lines);
}

// Half the width the header's centred texts may take: up to the pictures beside them (the logo, a
// players' QR code right of it, the shipped QR code), with a little air.
double header_half_room(const CardLayout& l, const CardSheetStyle& style, bool joined, const PdfRect& box) {
    constexpr double AIR = 4.0;
    // Without a logo the text may reach the border; a logo moves the limit to its right edge. Both
    // keep AIR points of gap.
    double left = l.border.x + AIR;
    if (style.logo)
        left = l.logo_box.x + l.logo_box.w + AIR;
    if (joined) {
        const JoinCodePlace join = join_code_place(box);
        // The players' QR code sits right of the logo, so it can only push the left limit further
        // right.
        left = std::max(left, join.qr.x + join.qr.w + AIR);
    }
    const double right = style.qr ? l.qr_box.x - AIR : l.border.x + l.border.w - AIR;
    // Centred text takes equal room on both sides, so the nearer picture decides. With centre 300,
    // left 120 and right 450, this gives min(180, 150) = 150, a width of 300. Overlapping pictures
    // clamp it to 0.
    return std::max(0.0, std::min(l.centre_x - left, right - l.centre_x));
}

// A centred header text at its own size, or smaller when it would run into the pictures beside it.
void header_text(PdfDocument& pdf, const QString& text, PdfFont font, double size_pt, double half_room,
                 double centre_x, double baseline_y) {
    // When the text was drawn in an embedded font, the Helvetica path below is skipped.
    if (draw_line_in_unicode_font(pdf, text, size_pt, centre_x, baseline_y, 2 * half_room))
        return;
    const QByteArray winansi = to_winansi(text);
    // The width is measured in the same Helvetica face that will draw it, then passed with the
    // wanted size and allowed width to size_within.
    const double units = font == PdfFont::HelveticaBold ? double(helvetica_bold_width_units(winansi))
                                                        : double(helvetica_width_units(winansi));
    pdf.text_centred(font, size_within(units, size_pt, 2 * half_room), centre_x, baseline_y, winansi);
}
} // namespace

void draw_card_titles_into(PdfDocument& pdf, const PdfRect& box, const QString& card_number,
                           const QString& game_name, const QStringList& titles, const CardSheetStyle& style) {
    const CardLayout l = card_layout(box);
    // The line width set for the border stays in force for every later line of the card.
    pdf.set_line_width(CARD_LINE_WIDTH_PT);
    pdf.stroke_rect(l.border);
    pdf.fill_and_stroke_rect(l.header_band, QColor(LIGHT_HEADER));
    if (style.logo)
        pdf.draw_picture(*style.logo, fit_picture(l.logo_box, style.logo->width, style.logo->height));
    if (style.qr)
        pdf.draw_picture(*style.qr, fit_picture(l.qr_box, style.qr->width, style.qr->height));
    // The card counts as joined only when a join table was given and holds this card number.
    const bool joined = style.joins && style.joins->contains(card_number);
    const double half_room = header_half_room(l, style, joined, box);
    header_text(pdf, game_name.toUpper(), PdfFont::HelveticaBold, 14, half_room, l.centre_x,
                l.game_name_baseline);
    header_text(pdf, style.brand_line, PdfFont::HelveticaBold, 18, half_room, l.centre_x, l.brand_baseline);
    pdf.text_centred(PdfFont::Helvetica, 8, l.centre_x, l.number_baseline,
                     to_winansi(QStringLiteral("Card #%1").arg(card_number)));
    const int fs = style.font_size_pt;
    for (int row = 0; row < CARD_GRID_SIZE; ++row) {
        for (int column = 0; column < CARD_GRID_SIZE; ++column) {
            const PdfRect cell = l.cell(row, column);
            pdf.stroke_rect(cell);
            // Row-major order: with a grid of 5, row 2 column 3 takes title 13.
            const qsizetype index = static_cast<qsizetype>(row) * CARD_GRID_SIZE + column;
            // The cell is already outlined, so a short title list leaves blank but bordered cells.
            if (index >= titles.size())
                continue;
            draw_cell_title(pdf, titles[index], fs, cell, l.wrap_width, style);
        }
    }
}

void draw_card(PdfDocument& pdf, const PdfRect& box, const QString& card_number, const QString& game_name,
               CardDrawer& drawer, const CardSheetStyle& style, CardDatabase& cards,
               QRandomGenerator& random) {
    QStringList titles = drawer.draw(random);
    // The card is recorded before it is drawn, and set replaces any card already stored under this
    // number.
    cards.get_or_insert(game_name).set(card_number, titles);
    draw_card_titles_into(pdf, box, card_number, game_name, titles, style);
}

Status print_card_sheets(const SheetRequest& request, const Playlist& playlist, CardDatabase& cards,
                         QRandomGenerator& random, PrintOutcome* outcome) {
    // This counts tracks; the check that follows looks at the titles themselves, which can fail
    // even when there are enough tracks.
    if (playlist.size() < static_cast<std::size_t>(CARD_SQUARES))
        return Status::failure(QStringLiteral("The game has fewer than %1 tracks.").arg(CARD_SQUARES));
    if (const QString shortage = card_title_shortage(playlist); !shortage.isEmpty())
        return Status::failure(shortage);
    // The drawer gets the game's existing cards, so new cards can be checked against them for
    // shared lines.
    CardDrawer drawer(playlist, cards.get(request.game_name), request.avoid_shared_lines);
    auto created = PdfDocument::create();
    if (!created)
        return Status::failure(created.error);
    PdfDocument& pdf = **created;
    CardSheetStyle style;
    style.brand_line = request.brand_line;
    style.font_size_pt = request.font_size_pt;
    // The style points into the request, which outlives the style inside this call.
    style.joins = &request.joins;
    // Each picture goes into the document once and is drawn on every card.
    if (!request.logo_path.isEmpty())
        style.logo = pdf.load_picture(request.logo_path);
    if (!request.qr_path.isEmpty())
        style.qr = pdf.load_picture(request.qr_path);
    QString number = request.first_number;
    for (int sheet = 0; sheet < request.sheets; ++sheet) {
        // An early return here leaves the cards of earlier pages recorded in the database, though
        // no file is saved.
        if (Status page = pdf.add_page(request.paper); !page)
            return page;
        // Two cards per page, top first, so page k holds cards first + 2(k − 1) and the next one.
        for (const PdfRect& box : {top_card_box(request.paper), bottom_card_box(request.paper)}) {
            draw_card(pdf, box, number, request.game_name, drawer, style, cards, random);
            if (const auto join = request.joins.constFind(number); join != request.joins.constEnd())
                draw_card_join(pdf, box, *join);
            // The number grows as decimal text, for example "9" becomes "10".
            number = decimal_plus(number, 1);
        }
        // The drawer's count is a running total, so the value left after the last sheet covers the
        // whole printing.
        if (outcome)
            outcome->cards_sharing_a_line = drawer.cards_sharing_a_line();
    }
    // Saving comes last; if it fails, every card drawn above stays recorded.
    return pdf.save(request.pdf_path);
}
