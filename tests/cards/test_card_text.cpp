// Wrapping, widths, WinAnsi text, card numbers and file names: the pure decisions behind a sheet.
#include "cards/card_layout.h"
#include "game/card_numbers.h"
#include "cards/helvetica_metrics.h"
#include "cards/winansi.h"

#include <gtest/gtest.h>

namespace {
// Wraps at the wrap width of the top card's layout, then reads each byte line back as Latin-1 so
// the cases can be plain QStrings; bytes 0x80 to 0x9F would come back as other characters, but the
// titles below are ASCII.
QStringList lines_of(const QString& title, int fs) {
    QStringList out;
    for (const QByteArray& line : wrap_title(title, fs, card_layout(top_card_box()).wrap_width))
        out.push_back(QString::fromLatin1(line));
    return out;
}
} // namespace

// The numbers chain together: the top card spans y 412 to 752, its 51-point header band starts at
// 752 − 51 = 701, the logo sits 10 in from the left edge and 5 above the band's foot, and the
// 36-point QR box ends 10 before the right edge at 582.
TEST(CardGeometry, CardsAndHeaderFollowTheSheetTables) {
    const PdfRect top = top_card_box();
    EXPECT_DOUBLE_EQ(top.x, 30);
    EXPECT_DOUBLE_EQ(top.y, 412);
    EXPECT_DOUBLE_EQ(top.w, 552);
    EXPECT_DOUBLE_EQ(top.h, 340);
    EXPECT_DOUBLE_EQ(bottom_card_box().y, 40);
    const CardLayout l = card_layout(top);
    EXPECT_DOUBLE_EQ(l.header_band.y, 701);
    EXPECT_DOUBLE_EQ(l.header_band.h, 51);
    EXPECT_DOUBLE_EQ(l.logo_box.x, 40);
    EXPECT_DOUBLE_EQ(l.logo_box.y, 706);
    EXPECT_DOUBLE_EQ(l.logo_box.w, 41);
    EXPECT_DOUBLE_EQ(l.qr_box.x, 30 + 552 - 36 - 10);
    EXPECT_DOUBLE_EQ(l.qr_box.y, 711);
    EXPECT_DOUBLE_EQ(l.qr_box.w, 36);
    // 35.7 and 17.85 are 70% and 35% of the band's 51 points, and the card number shares the
    // logo's 706.
    EXPECT_NEAR(l.game_name_baseline, 701 + 35.7, 1e-9);
    EXPECT_NEAR(l.brand_baseline, 701 + 17.85, 1e-9);
    EXPECT_DOUBLE_EQ(l.number_baseline, 706);
    // Five columns of 552 / 5 = 110.4; five rows share the 289 points under the band at 57.8 each,
    // and the wrap width is 6 points narrower than a cell.
    EXPECT_NEAR(l.cell_w, 110.4, 1e-9);
    EXPECT_NEAR(l.cell_h, 57.8, 1e-9);
    EXPECT_NEAR(l.wrap_width, 104.4, 1e-9);
    // The bottom row ends exactly on the card's lower edge.
    EXPECT_NEAR(l.cell(4, 0).y, 412, 1e-9);
    // cell takes the row first and the column second.
    EXPECT_NEAR(l.cell(0, 4).x, 30 + 4 * 110.4, 1e-9);
}

// Across the table, neighbouring baselines are fs + 2 apart (10, 13, 18), one line sits at 28.9 −
// fs/2 with 28.9 half the cell height, and each added line raises the first baseline by fs/2; at
// 16 points four lines fall below the cell (−9.1) and are still returned.
TEST(CardGeometry, BaselinesMatchTheTableForOneToFourLines) {
    struct Case {
        int fs;
        int lines;
        double first, last;
    };
    const Case cases[] = {
        {8, 1, 24.9, 24.9},  {8, 2, 28.9, 18.9},  {8, 3, 32.9, 12.9}, {8, 4, 36.9, 6.9},
        {11, 1, 23.4, 23.4}, {11, 2, 28.9, 15.9}, {11, 3, 34.4, 8.4}, {11, 4, 39.9, 0.9},
        {16, 1, 20.9, 20.9}, {16, 2, 28.9, 10.9}, {16, 3, 36.9, 0.9}, {16, 4, 44.9, -9.1},
    };
    for (const Case& c : cases) {
        const auto b = title_baselines(100.0, 57.8, c.fs, c.lines);
        ASSERT_EQ(static_cast<int>(b.size()), c.lines);
        EXPECT_NEAR(b.front() - 100.0, c.first, 1e-9) << c.fs << "/" << c.lines;
        EXPECT_NEAR(b.back() - 100.0, c.last, 1e-9) << c.fs << "/" << c.lines;
    }
}

// Widths are thousandths of the font size summed per glyph; the last two cases convert to WinAnsi
// first, so É is one byte with E's 667 (as in HELLO) and the right quote one byte of 278.
TEST(CardText, WidthsAreTheStandardHelveticaMetrics) {
    EXPECT_EQ(helvetica_bold_width_units("W"), 944);
    EXPECT_EQ(helvetica_bold_width_units("I"), 278);
    EXPECT_EQ(helvetica_bold_width_units(" "), 278);
    EXPECT_EQ(helvetica_bold_width_units("HELLO"), 722 + 667 + 611 + 611 + 778);
    EXPECT_EQ(helvetica_width_units("Card #1"), 722 + 556 + 333 + 556 + 278 + 556 + 556);
    EXPECT_EQ(helvetica_bold_width_units(to_winansi(QStringLiteral("É"))), 667);
    EXPECT_EQ(helvetica_bold_width_units(to_winansi(QStringLiteral("\u2019"))), 278);
}

TEST(CardText, GreedyWrapping) {
    struct Case {
        QString title;
        int fs;
        QStringList lines;
    };
    const Case cases[] = {
        // Exactly 104.4 points wide at 12: stays whole.
        {QStringLiteral("Don't '69 Police"), 12, {QStringLiteral("DON'T '69 POLICE")}},
        // One glyph more: the last word goes on.
        {QStringLiteral("Don't '69 Police!"), 12, {QStringLiteral("DON'T '69"), QStringLiteral("POLICE!")}},
        // A word wider than the cell takes a line of its own, unbroken.
        {QStringLiteral("a supercalifragilistic b"),
         11,
         {QStringLiteral("A"), QStringLiteral("SUPERCALIFRAGILISTIC"), QStringLiteral("B")}},
        {QString(), 11, {}},
        {QStringLiteral("   \t  "), 11, {}},
        // Runs of blanks vanish; a line break always ends a line, empty pieces give no line.
        {QStringLiteral("  Hey   Jude "), 11, {QStringLiteral("HEY JUDE")}},
        {QStringLiteral("Hey\n\nJude"), 11, {QStringLiteral("HEY"), QStringLiteral("JUDE")}},
        {QStringLiteral("Hey\r\nJude"), 11, {QStringLiteral("HEY"), QStringLiteral("JUDE")}},
        {QStringLiteral("Bohemian Rhapsody"), 11, {QStringLiteral("BOHEMIAN"), QStringLiteral("RHAPSODY")}},
        {QStringLiteral("Bohemian Rhapsody"), 8, {QStringLiteral("BOHEMIAN RHAPSODY")}},
    };
    // 8700 units × 12 = 104400, exactly 104.4 points, so the one-line result needs a comparison
    // that includes equality.
    for (const Case& c : cases)
        EXPECT_EQ(lines_of(c.title, c.fs), c.lines) << c.title.toStdString() << " at " << c.fs;
    // The exact case above really is on the limit, so it tests the comparison and not luck.
    EXPECT_EQ(helvetica_bold_width_units("DON'T '69 POLICE") * 12, 104400);
}

// Conversion composes accents, then goes code point by code point: characters with a CP1252 byte
// get it, and any other, control characters included, becomes one '?' even when it takes two
// UTF-16 units.
TEST(CardText, WinAnsiConversion) {
    struct Case {
        QString text;
        QByteArray bytes;
    };
    const Case cases[] = {
        {QStringLiteral("CAFÉ"), QByteArray("CAF\xC9")},
        {QStringLiteral("CAFE\u0301"), QByteArray("CAF\xC9")}, // decomposed accent is composed first
        {QStringLiteral("DON\u2019T \u2013 \u201CHI\u201D \u20AC5 \u2026"),
         QByteArray("DON\x92T \x96 \x93HI\x94 \x80"
                    "5 \x85")},
        {QStringLiteral("ŒUVRE Š Ž Ÿ ƒ ™"), QByteArray("\x8CUVRE \x8A \x8E \x9F \x83 \x99")},
        // Not in WinAnsi: one visible question mark each, emoji (two UTF-16 units) included.
        {QStringLiteral("東京 ♥ \U0001F3B5"), QByteArray("?? ? ?")},
        {QStringLiteral("a\u0001b"), QByteArray("a?b")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(to_winansi(c.text), c.bytes) << c.text.toStdString();
    EXPECT_EQ(winansi_byte(0x81), 0); // unassigned in CP1252
    EXPECT_EQ(winansi_byte(0x0), 0);
}

// A key is the ASCII-digit number without leading zeros (all zeros keep one); mixed text, other
// scripts' digits and an empty number have none.
TEST(CardNumbers, KeysAndArithmetic) {
    EXPECT_EQ(card_key(QStringLiteral("0012")), QStringLiteral("12"));
    EXPECT_EQ(card_key(QStringLiteral("000")), QStringLiteral("0"));
    EXPECT_EQ(card_key(QStringLiteral("12a")), std::nullopt);
    EXPECT_EQ(card_key(QString()), std::nullopt);
    EXPECT_EQ(card_key(QStringLiteral("\u0661\u0662")),
              std::nullopt); // Arabic-Indic digits are not card numbers
    EXPECT_EQ(decimal_plus(QStringLiteral("9"), 1), QStringLiteral("10"));
    EXPECT_EQ(decimal_plus(QStringLiteral("3"), 5), QStringLiteral("8"));
    EXPECT_EQ(decimal_plus(QStringLiteral("99999999999999999999999"), 1),
              QStringLiteral("100000000000000000000000"));
    // 2^64 − 1 added to itself gives a sum that a 64-bit integer cannot hold.
    EXPECT_EQ(decimal_plus(QStringLiteral("18446744073709551615"), 18446744073709551615ULL),
              QStringLiteral("36893488147419103230"));
    EXPECT_EQ(decimal_plus(QStringLiteral("7"), 0), QStringLiteral("7"));
}

// One past the largest key card_key accepts, compared as numbers: "007" counts as 7, and keys with
// signs, points or spaces are skipped, leaving 1 when none remain.
TEST(CardNumbers, NextNumberGoesOnFromTheHighestAllDigitKey) {
    auto cards = [](std::initializer_list<const char*> keys) {
        GameCards g;
        for (const char* k : keys)
            g.set(QString::fromLatin1(k), {});
        return g;
    };
    EXPECT_EQ(next_card_number(cards({})), QStringLiteral("1"));
    EXPECT_EQ(next_card_number(cards({"1", "2", "x7"})), QStringLiteral("3"));
    EXPECT_EQ(next_card_number(cards({"x7"})), QStringLiteral("1"));
    EXPECT_EQ(next_card_number(cards({"9", "10", "2"})), QStringLiteral("11")); // numeric, not text order
    EXPECT_EQ(next_card_number(cards({"007"})), QStringLiteral("8"));
    EXPECT_EQ(next_card_number(cards({"-5", "4.0", " 6"})), QStringLiteral("1"));
    EXPECT_EQ(next_card_number(cards({"123456789012345678901234567890"})),
              QStringLiteral("123456789012345678901234567891"));
}

// The stem drops the characters Windows forbids in file names and control characters, turns each
// space into its own underscore and keeps accented letters; the name adds _Cards_, both numbers
// and .pdf.
TEST(CardNumbers, FileNames) {
    EXPECT_EQ(card_file_name(QStringLiteral("Hits: 80s/90s"), QStringLiteral("1"), QStringLiteral("2")),
              QStringLiteral("Hits_80s90s_Cards_1_to_2.pdf"));
    EXPECT_EQ(clean_card_file_stem(QStringLiteral("a<b>c:d\"e/f\\g|h?i*j")), QStringLiteral("abcdefghij"));
    EXPECT_EQ(clean_card_file_stem(QStringLiteral("Rock  n Roll")), QStringLiteral("Rock__n_Roll"));
    EXPECT_EQ(clean_card_file_stem(QStringLiteral("Tab\there\nnew")), QStringLiteral("Tabherenew"));
    EXPECT_EQ(clean_card_file_stem(QStringLiteral("Café Ünïcode")), QStringLiteral("Café_Ünïcode"));
}

// Scaled by the smaller box/picture ratio and centred: 200×100 scales by 0.205 to 41×20.5, leaving
// (41 − 20.5) / 2 = 10.25 above and below; the tall picture gets that margin at the sides.
TEST(CardGeometry, PicturesKeepTheirAspectRatioCentredInTheBox) {
    const PdfRect box{10, 20, 41, 41};
    const PdfRect wide = fit_picture(box, 200, 100);
    EXPECT_DOUBLE_EQ(wide.w, 41);
    EXPECT_DOUBLE_EQ(wide.h, 20.5);
    EXPECT_DOUBLE_EQ(wide.x, 10);
    EXPECT_DOUBLE_EQ(wide.y, 20 + 10.25);
    const PdfRect tall = fit_picture(box, 50, 100);
    EXPECT_DOUBLE_EQ(tall.h, 41);
    EXPECT_DOUBLE_EQ(tall.x, 10 + 10.25);
}
