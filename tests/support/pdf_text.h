#pragma once
// Reads a PDF back as positioned words with poppler's pdftotext -bbox, in PDF points with y growing
// upwards (as the sheets are drawn), so tests compare against the drawing's own coordinates.
#include <QString>
#include <vector>

struct PdfWord {
    int page = 0; // from 1
    QString text;
    double x_min = 0, x_max = 0;
    // Baseline in PDF coordinates, worked out from the word box: poppler puts the box's bottom at the
    // font's descent (0.207 of the size for both Helvetica fonts) below the baseline.
    double top_down_y_max = 0;
    double height = 0;
    double baseline(double font_size_pt, double page_height_pt = 792.0) const {
        return page_height_pt - (top_down_y_max - 0.207 * font_size_pt);
    }
};

struct PdfText {
    int pages = 0;
    double page_width = 0, page_height = 0;
    std::vector<PdfWord> words;
    std::vector<PdfWord> on_page(int page) const;
    // Words whose left edge lies within [x0, x1) and whose box bottom lies within the band.
    std::vector<PdfWord> in_box(int page, double x0, double y0_pdf, double x1, double y1_pdf) const;
};

PdfText read_pdf_text(const QString& pdf_path);

// Lines of `pdfimages -list`, without the two heading lines.
std::vector<QString> list_pdf_images(const QString& pdf_path);
