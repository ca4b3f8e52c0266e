#include "cards/card_join_code.h"
#include "cards/pdf_writer.h"
#include "cards/qr_code.h"
#include "cards/winansi.h"

JoinCodePlace join_code_place(const PdfRect& card) {
    const CardLayout l = card_layout(card);
    const PdfRect& band = l.header_band;
    JoinCodePlace place;
    // Right of the logo, clear of the card number at the foot of the band and of the centred texts.
    const double side = band.h - 12.0;
    place.qr = {l.logo_box.x + l.logo_box.w + 6.0, band.y + 10.0, side, side};
    place.text_x = place.qr.x;
    place.text_baseline = band.y + 2.5;
    place.text_size_pt = 6.5;
    return place;
}

bool draw_card_join(PdfDocument& pdf, const PdfRect& card, const CardJoin& join) {
    const auto modules = make_qr_modules(join.link);
    if (!modules)
        return false;
    const JoinCodePlace place = join_code_place(card);
    // A quiet zone of two modules (white), then the dark modules, all as vector squares.
    const double module = place.qr.w / (modules->size + 4);
    pdf.fill_rects({place.qr}, QColor(Qt::white));
    std::vector<PdfRect> dark;
    for (int y = 0; y < modules->size; ++y)
        for (int x = 0; x < modules->size; ++x)
            if (modules->at(x, y))
                dark.push_back({place.qr.x + (x + 2) * module, place.qr.y + place.qr.h - (y + 3) * module,
                                module, module});
    pdf.fill_rects(dark, QColor(Qt::black));
    pdf.text_left(PdfFont::HelveticaBold, place.text_size_pt, place.text_x, place.text_baseline,
                  to_winansi(join.code));
    return true;
}
