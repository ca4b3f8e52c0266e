#pragma once
// A card's way onto a player's phone, printed while phones are on: a small QR code of the card's link
// and its secret code under it, in the header band between the logo and the centred texts. Drawn
// after the card, it moves none of the card's elements; a card printed with phones off has none.
#include "cards/card_layout.h"

#include <QString>

class PdfDocument;

struct CardJoin {
    QString code; // as printed ("ABCDE-FGHJK")
    QString link; // "http://ADDRESS:PORT/c/CODE"
};

// Where the QR code and the code's text go on the card in `card`.
struct JoinCodePlace {
    PdfRect qr;        // the QR code with its quiet zone
    double text_x = 0; // the code's text, left-aligned under the QR code
    double text_baseline = 0;
    double text_size_pt = 0;
};
JoinCodePlace join_code_place(const PdfRect& card);

// Draws `join` on the card in `card` of the current page. False when the link makes no QR code.
bool draw_card_join(PdfDocument& pdf, const PdfRect& card, const CardJoin& join);
