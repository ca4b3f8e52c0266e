#pragma once
// A thin owner of one libharu document: US-letter or A4 pages, rectangles, pictures and centred text in the
// standard Helvetica fonts. libharu's errors are collected here and turned into readable messages.
// Single thread; one object per PDF file being written.
#include "base/result.h"
#include "cards/card_layout.h"

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QString>
#include <map>
#include <memory>
#include <optional>
#include <vector>

enum class PdfFont { Helvetica, HelveticaBold };

struct PrintPicture;
struct ShapedLine;
class TextShaper;
class PdfGlyphFonts;

// A picture placed in the document once and drawn any number of times.
struct PdfPicture {
    void* image = nullptr; // the document's record of the picture, owned by the document
    int width = 0;         // of the picture as read, for its aspect
    int height = 0;
};

class PdfDocument {
  public:
    static Result<std::unique_ptr<PdfDocument>> create();
    ~PdfDocument();
    PdfDocument(const PdfDocument&) = delete;
    PdfDocument& operator=(const PdfDocument&) = delete;

    // Starts a new page of that paper, upright; drawing goes to it from now on.
    Status add_page(PaperSize paper);
    Status add_letter_page() { return add_page(PaperSize::letter); }

    // Reads a picture by its content (any format Qt reads, alpha kept). Nullopt when it cannot be read.
    // It goes into the document at 300 dpi of the size it is drawn at (never above its own pixels),
    // once per size; the scaled pixels are kept for the run, so a later printing does not scale again.
    std::optional<PdfPicture> load_picture(const QString& path);

    void set_line_width(double width_pt);
    void stroke_rect(const PdfRect& r);
    void fill_and_stroke_rect(const PdfRect& r, const QColor& fill);
    // Rectangles filled in one colour, without outline (a QR code's modules).
    void fill_rects(const std::vector<PdfRect>& rects, const QColor& fill);
    void draw_picture(const PdfPicture& picture, const PdfRect& r);
    // `winansi` is text already in the fonts' encoding (to_winansi). All text is black.
    void text_centred(PdfFont font, double size_pt, double centre_x, double baseline_y,
                      const QByteArray& winansi);
    // Several lines in one text object, each centred on `centre_x` at its own baseline.
    void lines_centred(PdfFont font, double size_pt, double centre_x, const std::vector<double>& baselines,
                       const QList<QByteArray>& lines);
    // One line starting at `left_x`.
    void text_left(PdfFont font, double size_pt, double left_x, double baseline_y, const QByteArray& winansi);

    // Text WinAnsi cannot show, in the embedded fonts (card_unicode_fonts()), a font per run, shaped and
    // in visual order. A font goes into the document, subset, only once a line drawn uses it, so a
    // document that never needs one is unchanged.
    ShapedLine shape(const QString& line);
    TextShaper& shaper();
    void shaped_lines_centred(double size_pt, double centre_x, const std::vector<double>& baselines,
                              const std::vector<ShapedLine>& lines);
    // The same lines, centred in `cell` on baselines given from its bottom edge, as one block made once
    // per document for `key` and placed again wherever the same key is drawn: `key` must name the lines,
    // their size and the cell's size.
    void shaped_block_centred(const QString& key, double size_pt, const PdfRect& cell,
                              const std::vector<double>& baselines_from_bottom,
                              const std::vector<ShapedLine>& lines);

    // Writes the whole document to `path`, replacing any file there. Fails with the first error the
    // document met, or the reason the file could not be written.
    Status save(const QString& path);

    // The first error met so far, if any.
    const QString& error() const { return error_; }

  private:
    PdfDocument();
    static void on_error(unsigned long error_no, unsigned long detail_no, void* self);
    Status check(const char* what);

    // libharu handles, kept opaque here so that its headers stay out of ours.
    void* doc_ = nullptr; // HPDF_Doc, freed by the destructor
    void* page_ = nullptr;
    void* helvetica_ = nullptr;
    void* helvetica_bold_ = nullptr;
    // The page's current font and size: libharu writes every change into the page, so unchanged
    // settings are not repeated (a page starts without one).
    void* current_font_ = nullptr;
    double current_size_pt_ = 0;
    void use_font(PdfFont font, double size_pt);
    void use_font_handle(void* font, double size_pt);
    std::unique_ptr<TextShaper> shaper_;
    std::unique_ptr<PdfGlyphFonts> glyph_fonts_;
    PdfGlyphFonts& glyph_fonts();
    struct PictureSlot {
        std::shared_ptr<PrintPicture> source;
        std::map<std::pair<int, int>, void*> placed; // HPDF_Image by pixel size; null: could not be placed
    };
    std::vector<std::unique_ptr<PictureSlot>> picture_slots_;
    void* placed_picture(PictureSlot& slot, const PdfRect& r);
    unsigned long last_error_ = 0;
    unsigned long last_detail_ = 0;
    QString error_;
};
