// Titles in every script a room brings: each in a font that has it, shaped and in its direction,
// inside its cell, centred, and read back from the PDF as the title itself.
#include "cards/card_sheet.h"
#include "cards/font_runs.h"
#include "cards/shaped_titles.h"
#include "cards/text_shaping.h"
#include "tests/support/fixtures.h"
#include "tests/support/pdf_text.h"

#include <QDir>
#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <QRegularExpression>
#include <QTextLayout>
#include <gtest/gtest.h>
#include <zlib.h>

namespace {
// One title of every script, lines that mix scripts and directions, and titles too long for a cell.
const QStringList& fixture_titles() {
    static const QStringList titles{
        QStringLiteral("Dancing Queen"),
        QStringLiteral("Łódź Śpiewa Nocą"),
        QStringLiteral("Ένας Ήλιος"),
        QStringLiteral("Кино Группа крови"),
        QStringLiteral("上を向いて歩こう"),
        QStringLiteral("月亮代表我的心"),
        QStringLiteral("강남스타일 오빠"),
        QStringLiteral("حبيبي يا نور العين"),
        QStringLiteral("הבה נגילה"),
        QStringLiteral("मेरा जूता है जापानी"),
        QStringLiteral("ขอใจเธอแลกเบอร์โทร"),
        QStringLiteral("Party 🎵 Time 🎉"),
        QStringLiteral("東京 Night 🎵"),
        QStringLiteral("حبيبي Love"),
        QStringLiteral("שלום World 2024"),
        QStringLiteral("Москва Calling"),
        QStringLiteral("서울 Seoul ☕"),
        QStringLiteral("ROCK ME AMADEUS TONIGHT FOREVER"),
        QStringLiteral("Супер длинное название песни которое никак не помещается"),
        QStringLiteral("Antidisestablishment Ελληνικά"),
        QStringLiteral("أغنية طويلة جدا عن الحب والليل والقمر"),
        QStringLiteral("नाच मेरी बुलबुल के पैसा मिलेगा"),
        QStringLiteral("ありがとう さようなら こんにちは おやすみなさい"),
        QStringLiteral("Ça plane pour moi 🎸"),
        QStringLiteral("Hello שלום مرحبا"),
    };
    return titles;
}

QString write_card(const QStringList& titles, int fs, const QString& name) {
    auto pdf = PdfDocument::create();
    EXPECT_TRUE(pdf) << pdf.error.toStdString();
    EXPECT_TRUE((*pdf)->add_letter_page().ok);
    CardSheetStyle style{QStringLiteral("TEST BRAND LINE"), fs, std::nullopt, std::nullopt};
    draw_card_titles_into(**pdf, top_card_box(), QStringLiteral("1"), QStringLiteral("Game"), titles, style);
    const QString path = QDir::current().filePath(name);
    const Status saved = (*pdf)->save(path);
    EXPECT_TRUE(saved.ok) << saved.error.toStdString();
    if (!qEnvironmentVariableIsEmpty("KEEP_PDF_DIR"))
        QFile::copy(path, qEnvironmentVariable("KEEP_PDF_DIR") + QLatin1Char('/') + name);
    return path;
}

// The page as pdftoppm draws it, in grey, `dpi` dots per inch.
QImage rasterise(const QString& pdf, int dpi) {
    const QString stem = pdf + QStringLiteral(".r");
    const ToolRun run = run_tool(QStringLiteral("pdftoppm"),
                                 {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-gray"),
                                  QStringLiteral("-png"), QStringLiteral("-singlefile"), pdf, stem});
    EXPECT_EQ(run.exit_code, 0) << run.err.toStdString();
    return QImage(stem + QStringLiteral(".png")).convertToFormat(QImage::Format_Grayscale8);
}

// The titles on the cells of one colour of a chessboard, the other cells empty: no two titled
// cells share an edge, so a title's ink that leaves its cell falls on an empty one.
QStringList chessboard(const QStringList& titles, int colour) {
    QStringList out(CARD_SQUARES, QString());
    for (int i = 0; i < CARD_SQUARES && i < titles.size(); ++i)
        if ((i / CARD_GRID_SIZE + i % CARD_GRID_SIZE) % 2 == colour)
            out[i] = titles[i];
    return out;
}

struct Cell {
    int index;
    PdfRect rect;
};
std::vector<Cell> titled_cells(const QStringList& titles) {
    const CardLayout l = card_layout(top_card_box());
    std::vector<Cell> out;
    for (int i = 0; i < titles.size(); ++i)
        if (!titles[i].isEmpty())
            out.push_back({i, l.cell(i / CARD_GRID_SIZE, i % CARD_GRID_SIZE)});
    return out;
}

// The text pdftotext reads from inside a cell, its lines and blanks each one space.
QString cell_text(const QString& pdf, const PdfRect& cell) {
    // The crop box is in whole dots: at 720 dpi, tenths of a point.
    const auto dots = [](double pt) { return QString::number(std::lround(pt * 10.0)); };
    const ToolRun run =
        run_tool(QStringLiteral("pdftotext"),
                 {QStringLiteral("-r"), QStringLiteral("720"), QStringLiteral("-x"), dots(cell.x),
                  QStringLiteral("-y"), dots(792.0 - cell.y - cell.h), QStringLiteral("-W"), dots(cell.w),
                  QStringLiteral("-H"), dots(cell.h), pdf, QStringLiteral("-")});
    EXPECT_EQ(run.exit_code, 0) << run.err.toStdString();
    QString text = QString::fromUtf8(run.out);
    // pdftotext marks right-to-left text with embedding controls for the terminal; the text is between.
    text.remove(QChar(0x202B)).remove(QChar(0x202A)).remove(QChar(0x202C));
    return text.simplified();
}

bool mixes_directions(const QString& title) {
    bool left = false, right = false;
    for (const QChar c : title) {
        left = left || c.direction() == QChar::DirL;
        right = right || c.direction() == QChar::DirR || c.direction() == QChar::DirAL;
    }
    return left && right;
}

// Every stream of the PDF, inflated where it is compressed.
std::vector<QByteArray> pdf_streams(const QString& pdf) {
    const QByteArray bytes = read_file(pdf);
    std::vector<QByteArray> out;
    for (qsizetype at = bytes.indexOf("stream"); at >= 0; at = bytes.indexOf("stream", at + 1)) {
        if (at >= 3 && bytes.mid(at - 3, 3) == "end")
            continue;
        qsizetype start = at + 6;
        while (start < bytes.size() && (bytes[start] == '\r' || bytes[start] == '\n'))
            ++start;
        const qsizetype end = bytes.indexOf("endstream", start);
        if (end < 0)
            break;
        QByteArray inflated(1 << 22, Qt::Uninitialized);
        uLongf size = static_cast<uLongf>(inflated.size());
        if (uncompress(reinterpret_cast<Bytef*>(inflated.data()), &size,
                       reinterpret_cast<const Bytef*>(bytes.constData() + start),
                       static_cast<uLong>(end - start)) == Z_OK)
            out.push_back(inflated.left(static_cast<qsizetype>(size)));
        else
            out.push_back(bytes.mid(start, end - start));
    }
    return out;
}

// The glyph ids shown by the page content's TJ arrays (the Type 0 fonts' two-byte codes).
std::vector<unsigned> glyphs_shown(const QString& pdf) {
    static const QRegularExpression array(QStringLiteral("\\[([^\\]]*)\\] TJ"));
    static const QRegularExpression code(QStringLiteral("<([0-9A-F]*)>"));
    std::vector<unsigned> out;
    for (const QByteArray& stream : pdf_streams(pdf)) {
        const QString text = QString::fromLatin1(stream);
        for (auto tj = array.globalMatch(text); tj.hasNext();) {
            const QString shown = tj.next().captured(1);
            for (auto g = code.globalMatch(shown); g.hasNext();) {
                const QString codes = g.next().captured(1);
                EXPECT_EQ(codes.size() % 4, 0) << "two bytes a glyph: " << codes.toStdString();
                for (qsizetype at = 0; at + 4 <= codes.size(); at += 4)
                    out.push_back(codes.mid(at, 4).toUInt(nullptr, 16));
            }
        }
    }
    return out;
}

std::vector<PdfWord> words_in(const PdfText& text, const PdfRect& cell) {
    std::vector<PdfWord> out;
    for (const PdfWord& w : text.words) {
        const double x = (w.x_min + w.x_max) / 2.0;
        const double y = text.page_height - (w.top_down_y_max - w.height / 2.0);
        if (x > cell.x && x < cell.x + cell.w && y > cell.y && y < cell.y + cell.h)
            out.push_back(w);
    }
    return out;
}
} // namespace

TEST(CardScripts, EveryGlyphIsRealAndEveryTitleFitsItsCell) {
    const CardLayout l = card_layout(top_card_box());
    TextShaper shaper(card_unicode_fonts());
    for (const int fs : {8, 16}) {
        for (const QString& title : fixture_titles()) {
            SCOPED_TRACE(title.toStdString() + " at " + std::to_string(fs));
            if (winansi_can_show(title))
                continue;
            const ShapedTitle shaped = fit_shaped_title(shaper, title, fs, l.cell(0, 0), l.wrap_width);
            EXPECT_TRUE(shaped.fits);
            EXPECT_LE(shaped.size_pt, fs);
            ASSERT_FALSE(shaped.lines.empty());
            for (const ShapedLine& line : shaped.lines) {
                EXPECT_TRUE(line.all_glyphs_real());
                EXPECT_FALSE(line.glyphs.empty());
            }
            EXPECT_TRUE(unprintable_characters(title, card_unicode_fonts()).isEmpty());
        }
    }
}

TEST(CardScripts, JapaneseAndChineseBreakBetweenCharactersNeverBeforeASmallKana) {
    const CardLayout l = card_layout(top_card_box());
    TextShaper shaper(card_unicode_fonts());
    struct Case {
        QString title;
        int lines;
    };
    const Case cases[] = {
        {QStringLiteral("ありがとうございましたありがとうございました"), 3},
        {QStringLiteral("月亮代表我的心月亮代表我的心月亮代表我的心"), 3},
        {QStringLiteral("東京 Tonight Tokyo Forever"), 2}, // the Latin words still break at blanks only
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        const ShapedTitle shaped = fit_shaped_title(shaper, c.title, 11, l.cell(0, 0), l.wrap_width);
        EXPECT_EQ(shaped.size_pt, 11) << "wrapped, not set smaller";
        ASSERT_EQ(static_cast<int>(shaped.lines.size()), c.lines);
        QString joined;
        for (const ShapedLine& line : shaped.lines) {
            const QString text = line.text();
            for (const QChar never_first : QStringLiteral("ぁぃぅぇぉっゃゅょー"))
                EXPECT_FALSE(text.startsWith(never_first)) << text.toStdString();
            for (const QString& word : text.split(u' '))
                EXPECT_TRUE(c.title.toUpper().contains(word)) << word.toStdString();
            joined += text;
        }
        EXPECT_EQ(joined.remove(u' '), c.title.toUpper().remove(u' '));
    }
}

TEST(CardScripts, TitlesPrintInsideTheirCellsCentredAndReadBackAsText) {
    constexpr int dpi = 144;
    constexpr double px_per_pt = dpi / 72.0;
    const QImage blank =
        rasterise(write_card(QStringList(CARD_SQUARES, QString()), 11, QStringLiteral("blank.pdf")), dpi);
    TextShaper shaper(card_unicode_fonts());
    const CardLayout l = card_layout(top_card_box());
    int centred_checked = 0;
    for (const int fs : {8, 16}) {
        for (const int colour : {0, 1}) {
            const QStringList titles = chessboard(fixture_titles(), colour);
            const QString pdf =
                write_card(titles, fs, QStringLiteral("scripts_%1_%2.pdf").arg(fs).arg(colour));
            SCOPED_TRACE(pdf.toStdString());
            // Ink: whatever the titles add to the empty card lies inside their own cells, clear of the
            // borders (half the 3 pt border line lies inside each cell).
            const QImage page = rasterise(pdf, dpi);
            ASSERT_EQ(page.size(), blank.size());
            const std::vector<Cell> cells = titled_cells(titles);
            int outside = 0, inked = 0;
            for (int y = 0; y < page.height(); ++y) {
                for (int x = 0; x < page.width(); ++x) {
                    if (std::abs(qGray(page.pixel(x, y)) - qGray(blank.pixel(x, y))) < 64)
                        continue;
                    ++inked;
                    const double xp = (x + 0.5) / px_per_pt, yp = 792.0 - (y + 0.5) / px_per_pt;
                    const bool inside = std::any_of(cells.begin(), cells.end(), [&](const Cell& c) {
                        return xp > c.rect.x + 1.5 - 0.5 && xp < c.rect.x + c.rect.w - 1.5 + 0.5 &&
                               yp > c.rect.y + 1.5 - 0.5 && yp < c.rect.y + c.rect.h - 1.5 + 0.5;
                    });
                    outside += !inside;
                }
            }
            EXPECT_GT(inked, 1000);
            EXPECT_EQ(outside, 0) << "pixels of titles outside their cells";
            // Every glyph drawn is one of the font's own, never its empty box (glyph 0, .notdef).
            const std::vector<unsigned> glyphs = glyphs_shown(pdf);
            EXPECT_GT(glyphs.size(), 100u);
            EXPECT_EQ(std::count(glyphs.begin(), glyphs.end(), 0u), 0);

            // Text: every title reads back from its cell in logical order, as a reader copies it.
            const PdfText text = read_pdf_text(pdf);
            for (const Cell& cell : cells) {
                const QString title = titles[cell.index];
                SCOPED_TRACE(title.toStdString());
                const QString read = cell_text(pdf, cell.rect);
                // Japanese and Chinese lines break between characters, which the reader reads as a blank.
                const QString unbroken = QString(read).remove(QLatin1Char(' '));
                for (const QString& word : title.toUpper().split(QLatin1Char(' ')))
                    EXPECT_TRUE(unbroken.contains(word))
                        << word.toStdString() << " not in " << read.toStdString();
                // Where the directions do not mix, the whole title in its own order.
                if (!mixes_directions(title)) {
                    EXPECT_EQ(unbroken, title.toUpper().remove(QLatin1Char(' ')));
                    static const QRegularExpression japanese_or_chinese(
                        QStringLiteral("[\\x{3040}-\\x{30FF}\\x{4E00}-\\x{9FFF}]"));
                    if (!title.contains(japanese_or_chinese)) {
                        EXPECT_EQ(read, title.toUpper());
                    }
                }
                const std::vector<PdfWord> found = words_in(text, cell.rect);
                // A title on one line stands centred in its cell, whatever fonts its runs use.
                const ShapedTitle shaped = fit_shaped_title(shaper, title, fs, cell.rect, l.wrap_width);
                if (winansi_can_show(title) || shaped.lines.size() != 1 || found.empty())
                    continue;
                double left = found.front().x_min, right = found.front().x_max;
                for (const PdfWord& w : found) {
                    left = std::min(left, w.x_min);
                    right = std::max(right, w.x_max);
                }
                EXPECT_NEAR((left + right) / 2.0, cell.rect.x + cell.rect.w / 2.0, 0.3);
                ++centred_checked;
            }
        }
    }
    EXPECT_GE(centred_checked, 10);
    // The whole fixture on one card, for anyone to look at.
    const QString dir = QStringLiteral(BINGO_BINARY_DIR) + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    EXPECT_TRUE(rasterise(write_card(fixture_titles(), 11, QStringLiteral("scripts_11.pdf")), dpi)
                    .save(dir + QStringLiteral("/card_sheet_scripts.png")));
}

namespace {
// The box around a picture's dark pixels.
QRect ink_box(const QImage& grey) {
    int left = grey.width(), right = -1, top = grey.height(), bottom = -1;
    for (int y = 0; y < grey.height(); ++y)
        for (int x = 0; x < grey.width(); ++x)
            if (qGray(grey.pixel(x, y)) < 128) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

// How far apart two drawings of a line are: the mean grey difference, 0 to 1, with their ink boxes laid
// on each other at the top left corner over the larger of the two.
double difference(const QImage& a, const QImage& b) {
    const QRect ba = ink_box(a), bb = ink_box(b);
    if (ba.isNull() || bb.isNull())
        return 1.0;
    const int w = std::max(ba.width(), bb.width()), h = std::max(ba.height(), bb.height());
    const auto grey = [](const QImage& img, const QRect& box, int x, int y) {
        const QPoint p = box.topLeft() + QPoint(x, y);
        return img.rect().contains(p) ? qGray(img.pixel(p)) : 255;
    };
    double sum = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            sum += std::abs(grey(a, ba, x, y) - grey(b, bb, x, y));
    return sum / (255.0 * w * h);
}

// The line as Qt lays it out and draws it (its own bidirectional ordering and HarfBuzz shaping) in one
// font file, `px` pixels high. `letter_by_letter` draws each character on its own from left to right in
// the order typed: how the cards printed such titles before.
QImage qt_drawing(const QString& text, const QString& font_file, int px, bool letter_by_letter = false) {
    const int id = QFontDatabase::addApplicationFont(font_file);
    EXPECT_GE(id, 0) << font_file.toStdString();
    QFont font(QFontDatabase::applicationFontFamilies(id).value(0));
    font.setPixelSize(px);
    font.setBold(true);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setStyleStrategy(QFont::NoFontMerging);
    QImage img(px * text.size(), px * 3, QImage::Format_Grayscale8);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setFont(font);
    p.setPen(Qt::black);
    if (!letter_by_letter) {
        p.drawText(QPointF(px, 2 * px), text);
    } else {
        qreal x = px;
        for (const QChar c : text) {
            p.drawText(QPointF(x, 2 * px), QString(c));
            x += QFontMetricsF(font).horizontalAdvance(QString(c));
        }
    }
    p.end();
    return img;
}
} // namespace

TEST(CardScripts, ArabicAndHebrewLinesMatchQtsOwnShapingAndDirection) {
    struct Case {
        QString text;
        QString font_file;
    };
    const Case cases[] = {
        {QStringLiteral("حبيبي يا نور"),
         QStringLiteral("/usr/share/fonts/truetype/noto/NotoSansArabic-Bold.ttf")},
        {QStringLiteral("הבה נגילה"),
         QStringLiteral("/usr/share/fonts/truetype/noto/NotoSansHebrew-Bold.ttf")},
    };
    constexpr double size_pt = 36;
    constexpr int dpi = 144; // 2 pixels a point
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        auto pdf = PdfDocument::create();
        ASSERT_TRUE(pdf);
        ASSERT_TRUE((*pdf)->add_letter_page().ok);
        ASSERT_TRUE(draw_line_in_unicode_font(**pdf, c.text, size_pt, 306, 400));
        const QString path = QDir::current().filePath(QStringLiteral("line.pdf"));
        ASSERT_TRUE((*pdf)->save(path).ok);
        const QImage printed = rasterise(path, dpi);
        const QImage reference = qt_drawing(c.text, c.font_file, int(size_pt * dpi / 72));
        const QImage unshaped = qt_drawing(c.text, c.font_file, int(size_pt * dpi / 72), true);
        const QRect p = ink_box(printed), r = ink_box(reference);
        EXPECT_NEAR(p.width(), r.width(), 3);
        EXPECT_NEAR(p.height(), r.height(), 3);
        const double near = difference(printed, reference);
        EXPECT_LT(near, 0.03) << "printed against Qt's drawing";
        // The measure tells a right drawing from the letters set one by one in typed order.
        EXPECT_GT(difference(unshaped, reference), 3 * near + 0.05);
    }
}
