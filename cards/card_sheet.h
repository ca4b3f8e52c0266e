#pragma once
// Drawing card sheets: the 25 titles of a card, the card itself, and a whole printing.
#include "base/result.h"
#include "cards/card_draw.h"
#include "cards/card_join_code.h"
#include "cards/card_layout.h"
#include "cards/pdf_writer.h"
#include "cards/shaped_titles.h"
#include "cards/title_fit.h"
#include "game/card_types.h"
#include "game/library_types.h"

#include <QHash>
#include <QRandomGenerator>
#include <QString>
#include <memory>
#include <optional>

struct CardSheetStyle {
    QString brand_line;
    int font_size_pt = 11;
    std::optional<PdfPicture> logo;
    std::optional<PdfPicture> qr;
    // Titles already wrapped and fitted at this size: a printing draws the same few titles on every card.
    std::shared_ptr<QHash<QString, FittedTitle>> wrapped_titles =
        std::make_shared<QHash<QString, FittedTitle>>();
    std::shared_ptr<QHash<QString, ShapedTitle>> shaped_titles =
        std::make_shared<QHash<QString, ShapedTitle>>();
    // The players' codes of this printing, by card number: a card with one keeps its header's texts clear
    // of the code's QR code.
    const QHash<QString, CardJoin>* joins = nullptr;
};

// 25 different titles of `playlist` drawn uniformly without repetition, in the order drawn; tracks
// with the same title count as one title. The playlist must hold at least 25 different titles.
QStringList draw_card_titles(const Playlist& playlist, QRandomGenerator& random);

// Draws 25 titles with `drawer`, records them in `cards` under the game name and `card_number` (replacing any
// card stored there) and then draws the card into the current page of `pdf` inside `box`.
void draw_card(PdfDocument& pdf, const PdfRect& box, const QString& card_number, const QString& game_name,
               CardDrawer& drawer, const CardSheetStyle& style, CardDatabase& cards,
               QRandomGenerator& random);

// Draws the given titles as one card. Pure output: records nothing.
void draw_card_titles_into(PdfDocument& pdf, const PdfRect& box, const QString& card_number,
                           const QString& game_name, const QStringList& titles, const CardSheetStyle& style);

struct SheetRequest {
    QString game_name;
    QString first_number; // decimal text without leading zeros
    int sheets = 1;
    QString brand_line;
    int font_size_pt = 11;
    QString logo_path; // empty: no logo
    QString qr_path;   // empty: no QR code
    QString pdf_path;
    // Redraw a card that would share a line with another card of the game.
    bool avoid_shared_lines = true;
    PaperSize paper = PaperSize::letter;
    // Players' phones: the code and link of each card number printed (none while phones are off).
    QHash<QString, CardJoin> joins;
};

struct PrintOutcome {
    // New cards that still share a line with another card of the game: the game has too few titles
    // for every card to have lines of its own.
    int cards_sharing_a_line = 0;
};

// Writes `request.sheets` pages to `request.pdf_path`: page k holds cards first + 2(k - 1) on top and
// the one after it below. Every card is recorded in `cards` as it is drawn and stays recorded even when
// the PDF then fails; the error says why it failed. A playlist of fewer than 25 different titles is
// refused before anything is drawn.
Status print_card_sheets(const SheetRequest& request, const Playlist& playlist, CardDatabase& cards,
                         QRandomGenerator& random, PrintOutcome* outcome = nullptr);
