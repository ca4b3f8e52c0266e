// Titles outside WinAnsi: which embedded font prints them, what no font can print, and the PDF read back.
#include "cards/card_fonts.h"
#include "cards/card_layout.h"
#include "cards/card_sheet.h"
#include "cards/font_runs.h"
#include "tests/support/fixtures.h"
#include "tests/support/pdf_text.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {
// The Debian fonts the cards embed; the tests need them installed (scripts/install_deps.sh).
int font_index(const char* file_name) {
    const auto& fonts = card_unicode_fonts();
    for (std::size_t i = 0; i < fonts.size(); ++i)
        if (fonts[i].path.endsWith(QLatin1String(file_name)))
            return static_cast<int>(i);
    return -1;
}

QString card_pdf(const QString& name, const QStringList& top_titles, const QStringList& bottom_titles,
                 const QString& game = QStringLiteral("Game")) {
    auto pdf = PdfDocument::create();
    EXPECT_TRUE(pdf) << pdf.error.toStdString();
    EXPECT_TRUE((*pdf)->add_letter_page().ok);
    CardSheetStyle style{QStringLiteral("TEST BRAND LINE"), 11, std::nullopt, std::nullopt};
    draw_card_titles_into(**pdf, top_card_box(), QStringLiteral("1"), game, top_titles, style);
    if (!bottom_titles.isEmpty())
        draw_card_titles_into(**pdf, bottom_card_box(), QStringLiteral("2"), game, bottom_titles, style);
    const QString path = QDir::current().filePath(name);
    const Status saved = (*pdf)->save(path);
    EXPECT_TRUE(saved.ok) << saved.error.toStdString();
    return path;
}

QStringList ascii_titles() {
    QStringList t;
    for (int i = 0; i < 25; ++i)
        t << QStringLiteral("Song %1 of the night").arg(i);
    return t;
}

QString pdffonts(const QString& path) {
    const ToolRun run = run_tool(QStringLiteral("pdffonts"), {path});
    EXPECT_EQ(run.exit_code, 0) << run.err.toStdString();
    return QString::fromUtf8(run.out);
}
} // namespace

TEST(CardFonts, WhichFontPrintsATitle) {
    const int dejavu = font_index("DejaVuSans-Bold.ttf");
    const int japanese = font_index("VL-PGothic-Regular.ttf");
    const int symbols = font_index("Symbola_hint.ttf");
    ASSERT_GE(dejavu, 0) << "fonts-dejavu-core is not installed";
    ASSERT_GE(japanese, 0) << "fonts-vlgothic is not installed";
    ASSERT_GE(symbols, 0) << "fonts-symbola is not installed";
    const auto& fonts = card_unicode_fonts();
    struct Case {
        const char* title;
        bool winansi;
        std::vector<int> fonts; // of the printed title's runs, in order
        const char* unprintable;
    };
    const Case cases[] = {
        {"Dancing Queen", true, {}, ""},
        {"Café del Mar – “Energy 52”", true, {}, ""}, // CP1252 has the dash and the quotes
        {"naïve\nsong\tname", true, {}, ""},
        {"Кино — Группа крови", false, {dejavu}, ""},
        {"Ένας Ήλιος", false, {dejavu}, ""},
        {"Łódź Śpiewa", false, {dejavu}, ""},
        {"上を向いて歩こう", false, {japanese}, ""},
        // A font per run: the emoji come from the symbol font, the words around them stay in the sans.
        {"Party 🎵 Time 🎵", false, {dejavu, symbols, dejavu, symbols}, ""},
        {"µ-Ziq", false, {dejavu}, ""}, // WinAnsi has µ but not the capital Greek Mu it prints as
        // Armenian only in the first font, kana only in the second: each run prints in its own.
        {"Արամ 上を向いて", false, {dejavu, japanese}, ""},
        {"Bell\u0007 Song", false, {dejavu, -1, dejavu}, "\u0007"}, // a control character prints in no font
    };
    for (const Case& c : cases) {
        const QString title = QString::fromUtf8(c.title);
        SCOPED_TRACE(c.title);
        EXPECT_EQ(winansi_can_show(title), c.winansi);
        if (!c.winansi) {
            std::vector<int> run_fonts;
            for (const FontRun& run : font_runs(printed_code_points(title), fonts))
                run_fonts.push_back(run.font);
            EXPECT_EQ(run_fonts, c.fonts);
        }
        EXPECT_EQ(unprintable_characters(title, fonts), QString::fromUtf8(c.unprintable));
    }
    // Without any embedded font everything outside WinAnsi is unprintable, each character once.
    EXPECT_EQ(unprintable_characters(QStringLiteral("ЖЖ a Ж"), {}), QStringLiteral("Ж"));
}

TEST(CardFonts, FontCoverageReadsTheCmapAndRejectsOtherFiles) {
    const auto& fonts = card_unicode_fonts();
    ASSERT_FALSE(fonts.empty());
    const FontCoverage& dejavu = fonts.front().coverage;
    EXPECT_TRUE(dejavu.has(U'A'));
    EXPECT_TRUE(dejavu.has(U'Ж'));
    EXPECT_FALSE(dejavu.has(U'上'));
    EXPECT_FALSE(dejavu.has(0x10FFFF));
    QFile text(QDir::current().filePath(QStringLiteral("not_a_font.ttf")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("this is not a font\n");
    text.close();
    EXPECT_TRUE(read_font_coverage(text.fileName()).empty());
    EXPECT_TRUE(read_font_coverage(QStringLiteral("/nonexistent/font.ttf")).empty());
}

TEST(CardFonts, CyrillicAndJapaneseTitlesPrintAsTheRealText) {
    QStringList titles = ascii_titles();
    titles[0] = QStringLiteral("Кино Группа крови");
    titles[7] = QStringLiteral("上を向いて歩こう");
    titles[12] = QStringLiteral("Ένας Ήλιος");
    const QString path = card_pdf(QStringLiteral("unicode_card.pdf"), titles, {}, QStringLiteral("Хиты"));
    const PdfText text = read_pdf_text(path);
    QStringList words;
    for (const PdfWord& w : text.words)
        words << w.text;
    for (const char* expected :
         {"КИНО", "ГРУППА", "КРОВИ", "上を向いて歩こう", "ΈΝΑΣ", "ΉΛΙΟΣ", "ХИТЫ", "SONG"})
        EXPECT_TRUE(words.contains(QString::fromUtf8(expected)))
            << expected << " not in " << words.join(' ').toStdString();
    EXPECT_FALSE(words.join(' ').contains(QLatin1Char('?')));

    // The Japanese title stands centred in its cell (row 1, column 2) like any other title.
    const CardLayout l = card_layout(top_card_box());
    const PdfRect cell = l.cell(1, 2);
    bool found = false;
    for (const PdfWord& w : text.words) {
        if (w.text != QStringLiteral("上を向いて歩こう"))
            continue;
        found = true;
        EXPECT_NEAR((w.x_min + w.x_max) / 2.0, cell.x + cell.w / 2.0, 1.0);
        EXPECT_GT(w.x_min, cell.x);
        EXPECT_LT(w.x_max, cell.x + cell.w);
    }
    EXPECT_TRUE(found);
    // Embedded and subset: only what the card needs travels with the file.
    const QString fonts = pdffonts(path);
    EXPECT_TRUE(fonts.contains(QStringLiteral("DejaVuSans-Bold"))) << fonts.toStdString();
    EXPECT_TRUE(fonts.contains(QStringLiteral("VL-PGothic"))) << fonts.toStdString();
    EXPECT_LT(QFile(path).size(), 1024 * 1024);
}

TEST(CardFonts, AnAsciiCardKeepsItsTextPositionsAndEmbedsNoFont) {
    const QString alone = card_pdf(QStringLiteral("ascii_alone.pdf"), ascii_titles(), ascii_titles());
    QStringList unicode = ascii_titles();
    unicode[3] = QStringLiteral("Кино Группа крови");
    // Same top card; the bottom card needs the embedded font.
    const QString mixed = card_pdf(QStringLiteral("ascii_with_unicode.pdf"), ascii_titles(), unicode);

    EXPECT_FALSE(pdffonts(alone).contains(QStringLiteral("DejaVu")));
    const PdfText a = read_pdf_text(alone);
    const PdfText b = read_pdf_text(mixed);
    const double top_card_bottom = top_card_box().y;
    std::vector<PdfWord> top_a = a.in_box(1, 0, top_card_bottom, 612, 792);
    std::vector<PdfWord> top_b = b.in_box(1, 0, top_card_bottom, 612, 792);
    ASSERT_EQ(top_a.size(), top_b.size());
    ASSERT_GT(top_a.size(), 100u);
    for (std::size_t i = 0; i < top_a.size(); ++i) {
        EXPECT_EQ(top_a[i].text, top_b[i].text);
        EXPECT_DOUBLE_EQ(top_a[i].x_min, top_b[i].x_min);
        EXPECT_DOUBLE_EQ(top_a[i].x_max, top_b[i].x_max);
        EXPECT_DOUBLE_EQ(top_a[i].top_down_y_max, top_b[i].top_down_y_max);
    }
    // The ASCII titles of the mixed bottom card stay where they are on the all-ASCII one.
    std::vector<PdfWord> bottom_a = a.in_box(1, 0, 0, 612, top_card_bottom);
    std::vector<PdfWord> bottom_b = b.in_box(1, 0, 0, 612, top_card_bottom);
    int same = 0;
    for (const PdfWord& w : bottom_b)
        for (const PdfWord& v : bottom_a)
            same += w.text == v.text && w.x_min == v.x_min && w.top_down_y_max == v.top_down_y_max;
    EXPECT_GE(same, static_cast<int>(bottom_a.size()) - 5); // all but the replaced title's words
}
