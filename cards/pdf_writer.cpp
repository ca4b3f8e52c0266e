/*
 * PdfDocument wraps one libharu document and draws printed cards into it. `create` starts the
 * document with an error callback and two standard Helvetica fonts. Drawing calls need `add_page`
 * to have run first, since they all act on the current page. Shaped text goes through a
 * PdfGlyphFonts made on first use. Throughout, `error_` keeps the first failure message and
 * `current_font_`/`current_size_pt_` cache the font last set on the page. `save` runs last: it
 * finishes the glyph fonts, serialises the document in memory and writes the file.
 */
#include "cards/pdf_writer.h"
#include "base/json_text.h"
#include "cards/card_fonts.h"
#include "cards/helvetica_metrics.h"
#include "cards/pdf_glyph_fonts.h"
#include "cards/print_pictures.h"
#include "cards/text_shaping.h"

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <algorithm>
#include <hpdf.h>

namespace {
// These casts turn the opaque pointers kept in the header back into libharu handle types.
HPDF_Doc as_doc(void* p) {
    return static_cast<HPDF_Doc>(p);
}
HPDF_Page as_page(void* p) {
    return static_cast<HPDF_Page>(p);
}
HPDF_Font as_font(void* p) {
    return static_cast<HPDF_Font>(p);
}

// Codes not listed here keep their number, padded to four hex digits: error 66 with detail 3 reads
// "PDF library error 0x0042 (detail 3)".
QString describe_error(unsigned long error_no, unsigned long detail_no) {
    switch (error_no) {
    case HPDF_FAILD_TO_ALLOC_MEM:
        return QStringLiteral("out of memory");
    case HPDF_INVALID_IMAGE:
    case HPDF_UNSUPPORTED_FUNC:
        return QStringLiteral("unsupported picture");
    default:
        return QStringLiteral("PDF library error 0x%1 (detail %2)")
            .arg(error_no, 4, 16, QLatin1Char('0'))
            .arg(detail_no);
    }
}
} // namespace

// libharu calls this on every error, with the PdfDocument as user data. The latest codes are
// always kept, but only the first message is, so `check` reports the failure that started a chain
// rather than its consequences.
void PdfDocument::on_error(unsigned long error_no, unsigned long detail_no, void* self) {
    auto* doc = static_cast<PdfDocument*>(self);
    doc->last_error_ = error_no;
    doc->last_detail_ = detail_no;
    if (doc->error_.isEmpty())
        doc->error_ = describe_error(error_no, detail_no);
}

// The object is handed to HPDF_New as callback data before `doc_` is set. If this returns early,
// the destructor still frees whatever was made.
Result<std::unique_ptr<PdfDocument>> PdfDocument::create() {
    std::unique_ptr<PdfDocument> d(new PdfDocument());
    HPDF_Doc doc = HPDF_New(&PdfDocument::on_error, d.get());
    // No callback has run when HPDF_New itself fails, so `error_` is empty here and a fixed
    // message is used.
    if (!doc)
        return Result<std::unique_ptr<PdfDocument>>::fail(QStringLiteral("The PDF writer could not start."));
    d->doc_ = doc;
    // Every stream the document writes is compressed, including the page content and the embedded
    // pictures and fonts.
    HPDF_SetCompressionMode(doc, HPDF_COMP_ALL);
    d->helvetica_ = HPDF_GetFont(doc, "Helvetica", "WinAnsiEncoding");
    d->helvetica_bold_ = HPDF_GetFont(doc, "Helvetica-Bold", "WinAnsiEncoding");
    if (!d->helvetica_ || !d->helvetica_bold_)
        return Result<std::unique_ptr<PdfDocument>>::fail(d->error_);
    return Result<std::unique_ptr<PdfDocument>>::ok(std::move(d));
}

PdfDocument::PdfDocument() = default;

PdfDocument::~PdfDocument() {
    if (doc_)
        HPDF_Free(as_doc(doc_));
}

// Fails only when `error_` holds a message, prefixed with `what`. Only `placed_picture` and `save`
// clear `error_`, so after any other failure every later check fails too.
Status PdfDocument::check(const char* what) {
    if (error_.isEmpty())
        return Status::success();
    return Status::failure(QStringLiteral("%1: %2").arg(QString::fromLatin1(what), error_));
}

// The font cache is cleared because the new page's content has set no font yet. Without this, a
// font chosen on the previous page would be skipped here.
Status PdfDocument::add_page(PaperSize paper) {
    HPDF_Page page = HPDF_AddPage(as_doc(doc_));
    if (!page)
        return check("Cannot add a page");
    HPDF_Page_SetSize(page, paper == PaperSize::a4 ? HPDF_PAGE_SIZE_A4 : HPDF_PAGE_SIZE_LETTER,
                      HPDF_PAGE_PORTRAIT);
    page_ = page;
    current_font_ = nullptr;
    current_size_pt_ = 0;
    return check("Cannot add a page");
}

// Each loaded picture gets its own slot, owned by `picture_slots_`. Slots sit behind unique_ptr,
// so the slot address in the returned PdfPicture stays valid as the vector grows. A path that
// `print_picture` cannot read gives nullopt.
std::optional<PdfPicture> PdfDocument::load_picture(const QString& path) {
    std::shared_ptr<PrintPicture> source = print_picture(path);
    if (!source)
        return std::nullopt;
    picture_slots_.push_back(std::make_unique<PictureSlot>());
    picture_slots_.back()->source = source;
    return PdfPicture{picture_slots_.back().get(), source->width, source->height};
}

// `at_print_size` chooses the pixels for the drawn size, and images are cached by those pixel
// dimensions. Drawing the same picture again at a size that maps to the same pixels reuses one
// image object.
void* PdfDocument::placed_picture(PictureSlot& slot, const PdfRect& r) {
    const PrintPicture& source = *slot.source;
    const PrintPicture::Pixels* pixels = source.at_print_size(r.w, r.h);
    if (!pixels)
        return nullptr;
    const auto key = std::make_pair(pixels->width, pixels->height);
    if (const auto found = slot.placed.find(key); found != slot.placed.end())
        return found->second;
    HPDF_Doc doc = as_doc(doc_);
    const QString before = error_;
    const auto w = static_cast<HPDF_UINT>(pixels->width), h = static_cast<HPDF_UINT>(pixels->height);
    HPDF_Image img = HPDF_LoadRawImageFromMem(
        doc, reinterpret_cast<const HPDF_BYTE*>(pixels->rgb.constData()), w, h, HPDF_CS_DEVICE_RGB, 8);
    // The mask is loaded as an 8-bit grey image with the same dimensions and attached as the soft
    // mask. If it fails, the whole picture is dropped rather than drawn without transparency.
    if (img && !pixels->mask.isEmpty()) {
        HPDF_Image smask = HPDF_LoadRawImageFromMem(
            doc, reinterpret_cast<const HPDF_BYTE*>(pixels->mask.constData()), w, h, HPDF_CS_DEVICE_GRAY, 8);
        if (!smask || HPDF_Image_AddSMask(img, smask) != HPDF_OK)
            img = nullptr;
    }
    // The error is restored to its value from before this call, so a failed picture does not fail
    // `check` or `save`.
    if (!img) {
        // A picture that cannot be placed is left out; the document itself stays usable.
        HPDF_ResetError(doc);
        error_ = before;
    }
    // A failure is cached as a null image too, so the same size is not tried again.
    slot.placed.emplace(key, img);
    return img;
}

void PdfDocument::set_line_width(double width_pt) {
    HPDF_Page_SetLineWidth(as_page(page_), static_cast<HPDF_REAL>(width_pt));
}

void PdfDocument::stroke_rect(const PdfRect& r) {
    // The stroke colour is never changed from the PDF's initial black.
    HPDF_Page page = as_page(page_);
    HPDF_Page_Rectangle(page, static_cast<HPDF_REAL>(r.x), static_cast<HPDF_REAL>(r.y),
                        static_cast<HPDF_REAL>(r.w), static_cast<HPDF_REAL>(r.h));
    HPDF_Page_Stroke(page);
}

void PdfDocument::fill_and_stroke_rect(const PdfRect& r, const QColor& fill) {
    HPDF_Page page = as_page(page_);
    HPDF_Page_SetRGBFill(page, static_cast<HPDF_REAL>(fill.redF()), static_cast<HPDF_REAL>(fill.greenF()),
                         static_cast<HPDF_REAL>(fill.blueF()));
    HPDF_Page_Rectangle(page, static_cast<HPDF_REAL>(r.x), static_cast<HPDF_REAL>(r.y),
                        static_cast<HPDF_REAL>(r.w), static_cast<HPDF_REAL>(r.h));
    HPDF_Page_FillStroke(page);
    // Text is filled: back to black for everything drawn after.
    HPDF_Page_SetRGBFill(page, 0, 0, 0);
}

// All rectangles go into one path and are filled with a single operator. The fill colour is then
// reset to black, as in `fill_and_stroke_rect`.
void PdfDocument::fill_rects(const std::vector<PdfRect>& rects, const QColor& fill) {
    if (rects.empty())
        return;
    HPDF_Page page = as_page(page_);
    HPDF_Page_SetRGBFill(page, static_cast<HPDF_REAL>(fill.redF()), static_cast<HPDF_REAL>(fill.greenF()),
                         static_cast<HPDF_REAL>(fill.blueF()));
    for (const PdfRect& r : rects)
        HPDF_Page_Rectangle(page, static_cast<HPDF_REAL>(r.x), static_cast<HPDF_REAL>(r.y),
                            static_cast<HPDF_REAL>(r.w), static_cast<HPDF_REAL>(r.h));
    HPDF_Page_Fill(page);
    HPDF_Page_SetRGBFill(page, 0, 0, 0);
}

// An empty or inverted rectangle draws nothing and never places the picture.
void PdfDocument::draw_picture(const PdfPicture& picture, const PdfRect& r) {
    if (!picture.image || r.w <= 0 || r.h <= 0)
        return;
    // Placed in the document at the first size it is drawn at, then drawn from there.
    HPDF_Image img = static_cast<HPDF_Image>(placed_picture(*static_cast<PictureSlot*>(picture.image), r));
    if (!img)
        return;
    HPDF_Page_DrawImage(as_page(page_), img, static_cast<HPDF_REAL>(r.x), static_cast<HPDF_REAL>(r.y),
                        static_cast<HPDF_REAL>(r.w), static_cast<HPDF_REAL>(r.h));
}

void PdfDocument::use_font(PdfFont font, double size_pt) {
    use_font_handle(font == PdfFont::HelveticaBold ? helvetica_bold_ : helvetica_, size_pt);
}

// A font and size that match the cache emit no operator. This relies on every other code path that
// changes the page's font clearing `current_font_`.
void PdfDocument::use_font_handle(void* wanted, double size_pt) {
    if (wanted == current_font_ && size_pt == current_size_pt_)
        return;
    HPDF_Page_SetFontAndSize(as_page(page_), as_font(wanted), static_cast<HPDF_REAL>(size_pt));
    current_font_ = wanted;
    current_size_pt_ = size_pt;
}

// Lines pair with baselines up to the shorter list. An empty line is skipped but still uses its
// baseline. Widths come from Helvetica metrics in thousandths of the size: 2500 units at 10 pt is
// 25 pt, which is centred on `centre_x`.
void PdfDocument::lines_centred(PdfFont font, double size_pt, double centre_x,
                                const std::vector<double>& baselines, const QList<QByteArray>& lines) {
    const qsizetype n = std::min<qsizetype>(lines.size(), static_cast<qsizetype>(baselines.size()));
    if (n == 0)
        return;
    const bool bold = font == PdfFont::HelveticaBold;
    HPDF_Page page = as_page(page_);
    HPDF_Page_BeginText(page);
    use_font(font, size_pt);
    for (qsizetype i = 0; i < n; ++i) {
        const QByteArray& line = lines[i];
        if (line.isEmpty())
            continue;
        const long long units = bold ? helvetica_bold_width_units(line) : helvetica_width_units(line);
        const double x = centred_start(centre_x, static_cast<double>(units) * size_pt / 1000.0);
        HPDF_Page_TextOut(page, static_cast<HPDF_REAL>(x),
                          static_cast<HPDF_REAL>(baselines[static_cast<std::size_t>(i)]), line.constData());
    }
    HPDF_Page_EndText(page);
}

TextShaper& PdfDocument::shaper() {
    // The fonts are looked up only once a title needs them: a sheet of standard titles never does.
    if (!shaper_)
        shaper_ = std::make_unique<TextShaper>(card_unicode_fonts());
    return *shaper_;
}

// Made on first shaped text and sharing this document's shaper, so a sheet of standard text embeds
// no fonts.
PdfGlyphFonts& PdfDocument::glyph_fonts() {
    if (!glyph_fonts_)
        glyph_fonts_ = std::make_unique<PdfGlyphFonts>(doc_, shaper());
    return *glyph_fonts_;
}

ShapedLine PdfDocument::shape(const QString& line) {
    return shaper().shape(line);
}

// The cache is cleared first because the glyph fonts set their own fonts on the page. The block is
// tried first; if it is absent it is made and placed. If making or placing fails, each line is
// drawn directly at the same offsets from the cell.
void PdfDocument::shaped_block_centred(const QString& key, double size_pt, const PdfRect& cell,
                                       const std::vector<double>& baselines_from_bottom,
                                       const std::vector<ShapedLine>& lines) {
    current_font_ = nullptr;
    PdfGlyphFonts& fonts = glyph_fonts();
    if (fonts.place_block(page_, key, cell.x, cell.y))
        return;
    // Starts are relative to the cell's origin. In a 100 pt cell, a 3000-unit line at 12 pt is 36
    // pt wide and is centred on x = 50, with its baseline measured from the cell's bottom.
    std::vector<std::pair<double, double>> starts;
    const std::size_t n = std::min(lines.size(), baselines_from_bottom.size());
    for (std::size_t i = 0; i < n; ++i)
        starts.emplace_back(centred_start(cell.w / 2.0, lines[i].width_units * size_pt / 1000.0),
                            baselines_from_bottom[i]);
    if (fonts.add_block(key, lines, starts, size_pt) && fonts.place_block(page_, key, cell.x, cell.y))
        return;
    for (std::size_t i = 0; i < n; ++i)
        fonts.draw_line(page_, lines[i], cell.x + starts[i].first, cell.y + starts[i].second, size_pt);
}

void PdfDocument::shaped_lines_centred(double size_pt, double centre_x, const std::vector<double>& baselines,
                                       const std::vector<ShapedLine>& lines) {
    const std::size_t n = std::min(lines.size(), baselines.size());
    for (std::size_t i = 0; i < n; ++i) {
        const double width = lines[i].width_units * size_pt / 1000.0;
        glyph_fonts().draw_line(page_, lines[i], centred_start(centre_x, width), baselines[i], size_pt);
    }
    // The lines set their own fonts: the next standard text states its font again.
    current_font_ = nullptr;
}

void PdfDocument::text_centred(PdfFont font, double size_pt, double centre_x, double baseline_y,
                               const QByteArray& winansi) {
    lines_centred(font, size_pt, centre_x, {baseline_y}, {winansi});
}

void PdfDocument::text_left(PdfFont font, double size_pt, double left_x, double baseline_y,
                            const QByteArray& winansi) {
    if (winansi.isEmpty())
        return;
    HPDF_Page page = as_page(page_);
    HPDF_Page_BeginText(page);
    use_font(font, size_pt);
    HPDF_Page_TextOut(page, static_cast<HPDF_REAL>(left_x), static_cast<HPDF_REAL>(baseline_y),
                      winansi.constData());
    HPDF_Page_EndText(page);
}

// A drawing failure is reported before anything is finished. The glyph fonts must be finished
// before serialising, because their outlines, widths and maps only enter the document then.
Status PdfDocument::save(const QString& path) {
    if (Status drawn = check("The PDF could not be drawn"); !drawn)
        return drawn;
    HPDF_Doc doc = as_doc(doc_);
    if (glyph_fonts_ && !glyph_fonts_->finish())
        return Status::failure(
            QStringLiteral("The PDF could not be made: a title's font could not be embedded."));
    // The document is written to libharu's memory stream and then read out into a buffer of the
    // stream's size. An end-of-stream result counts as success.
    if (HPDF_SaveToStream(doc) != HPDF_OK)
        return check("The PDF could not be made");
    QByteArray bytes(static_cast<qsizetype>(HPDF_GetStreamSize(doc)), Qt::Uninitialized);
    HPDF_UINT32 size = static_cast<HPDF_UINT32>(bytes.size());
    const HPDF_STATUS read = HPDF_ReadFromStream(doc, reinterpret_cast<HPDF_BYTE*>(bytes.data()), &size);
    if (read != HPDF_OK && read != HPDF_STREAM_EOF)
        return check("The PDF could not be made");
    // Any error state left from reading is dropped. The buffer is cut to the number of bytes
    // actually read before it is written.
    HPDF_ResetError(doc);
    error_.clear();
    bytes.truncate(size);
    return write_file_atomically(path, bytes);
}
