// Cards printed while players' phones are on: the code and a QR code of the card's link in free space
// of the header band, read back from the real PDF (pdftotext) and its picture (pdftoppm, zbarimg);
// every element of the card stays where it was, and without phones nothing is added.
#include "cards/card_join_code.h"
#include "cards/card_sheet.h"
#include "tests/support/pdf_text.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

namespace {
// Each song gets its own path and a title "Song i". None of the titles contains a dash, and the
// code filter in the tests below relies on that.
Playlist playlist_of(int n) {
    Playlist p;
    for (int i = 0; i < n; ++i)
        p.push_back({QStringLiteral("/music/%1.mp3").arg(i), QStringLiteral("Song %1").arg(i)});
    return p;
}

// This is one sheet numbered from "1". The tests expect its two cards to be "1" and "2", the keys
// they put in joins.
SheetRequest sheet(const QString& file) {
    SheetRequest r;
    r.game_name = QStringLiteral("Rock Night Classics");
    r.first_number = QStringLiteral("1");
    r.sheets = 1;
    r.brand_line = QStringLiteral("QEL GAMES MUSIC BINGO");
    r.pdf_path = QDir::current().filePath(file);
    return r;
}

// Takes the request by value and returns its PDF path even when printing fails, after recording
// the failure. A fresh database and the fixed seed 5 give every call the same cards, which the
// byte-for-byte comparison needs.
QString print(SheetRequest r) {
    CardDatabase db;
    QRandomGenerator random(5);
    const Status printed = print_card_sheets(r, playlist_of(30), db, random);
    EXPECT_TRUE(printed.ok) << printed.error.toStdString();
    return r.pdf_path;
}

// If the file cannot be opened, the failure is recorded and the empty result of readAll is
// returned.
QByteArray bytes_of(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

// What zbarimg reads in the page's picture at 300 dpi, one "QR-Code:..." line per code.
QStringList decoded_codes(const QString& pdf) {
    // With -singlefile, pdftoppm writes prefix.png for the first page only. Each call reuses the
    // same prefix, so it overwrites the previous picture. A timeout is recorded, but the steps go
    // on.
    const QString prefix = QDir::current().filePath(QStringLiteral("joined_page"));
    QProcess render;
    render.start(QStringLiteral("pdftoppm"),
                 {QStringLiteral("-r"), QStringLiteral("300"), QStringLiteral("-png"),
                  QStringLiteral("-singlefile"), pdf, prefix});
    EXPECT_TRUE(render.waitForFinished(60000));
    QProcess zbar;
    zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--quiet"), prefix + QStringLiteral(".png")});
    EXPECT_TRUE(zbar.waitForFinished(60000));
    QStringList lines =
        QString::fromUtf8(zbar.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Sorted so the result does not depend on scan order. The line of LINK_2 sorts first, because
    // its code begins with '2', which comes before 'A'.
    lines.sort();
    return lines;
}

// pdftotext measures y from the top, with top_down_y_max as the word's bottom, so both edges are
// turned into bottom-up PDF coordinates. For example, page height 792, top_down_y_max 100 and
// height 10 give top 702 and bottom 692. The strict comparisons let boxes that only touch pass.
bool overlaps(const PdfRect& r, const PdfWord& w, double page_height) {
    const double top = page_height - (w.top_down_y_max - w.height);
    const double bottom = page_height - w.top_down_y_max;
    return w.x_min < r.x + r.w && w.x_max > r.x && bottom < r.y + r.h && top > r.y;
}

// The printed codes below are these links' last ten characters with a dash after the fifth.
const QString LINK_1 = QStringLiteral("http://192.168.1.23:8765/c/ABCDEFGHJK");
const QString LINK_2 = QStringLiteral("http://192.168.1.23:8765/c/23456789AB");
} // namespace

TEST(CardJoinCode, EachCardCarriesItsCodeAndAQrCodeOfItsLink) {
    SheetRequest r = sheet(QStringLiteral("joined.pdf"));
    r.joins.insert(QStringLiteral("1"), CardJoin{QStringLiteral("ABCDE-FGHJK"), LINK_1});
    r.joins.insert(QStringLiteral("2"), CardJoin{QStringLiteral("23456-789AB"), LINK_2});
    const QString pdf = print(r);
    const PdfText text = read_pdf_text(pdf);
    // A dash marks a code word, since no title, game name or brand line printed here has one.
    QStringList codes;
    for (const PdfWord& w : text.words)
        if (w.text.contains(QLatin1Char('-')))
            codes << w.text;
    codes.sort();
    EXPECT_EQ(codes, (QStringList{QStringLiteral("23456-789AB"), QStringLiteral("ABCDE-FGHJK")}));
    EXPECT_EQ(decoded_codes(pdf),
              (QStringList{QStringLiteral("QR-Code:") + LINK_2, QStringLiteral("QR-Code:") + LINK_1}));
}

TEST(CardJoinCode, EveryElementOfTheCardStaysWhereItWasAndIsNotCovered) {
    SheetRequest off = sheet(QStringLiteral("plain.pdf"));
    SheetRequest on = sheet(QStringLiteral("joined_too.pdf"));
    on.joins.insert(QStringLiteral("1"), CardJoin{QStringLiteral("ABCDE-FGHJK"), LINK_1});
    on.joins.insert(QStringLiteral("2"), CardJoin{QStringLiteral("23456-789AB"), LINK_2});
    const PdfText before = read_pdf_text(print(off));
    const PdfText after = read_pdf_text(print(on));
    // Exactly one new word per code, because the QR codes add no text.
    ASSERT_EQ(after.words.size(), before.words.size() + 2);
    for (const PdfWord& w : before.words) {
        // Positions are compared with ==, so a shift by any amount counts as moved.
        const bool kept = std::any_of(after.words.begin(), after.words.end(), [&](const PdfWord& a) {
            return a.text == w.text && a.x_min == w.x_min && a.top_down_y_max == w.top_down_y_max;
        });
        EXPECT_TRUE(kept) << w.text.toStdString();
    }
    for (const PdfRect& card : {top_card_box(), bottom_card_box()}) {
        const JoinCodePlace place = join_code_place(card);
        const CardLayout l = card_layout(card);
        // Inside the header band, clear of the logo and the shipped QR code.
        EXPECT_GE(place.qr.y, l.header_band.y);
        EXPECT_LE(place.qr.y + place.qr.h, l.header_band.y + l.header_band.h);
        EXPECT_GE(place.qr.x, l.logo_box.x + l.logo_box.w);
        EXPECT_LE(place.qr.x + place.qr.w, l.qr_box.x);
        for (const PdfWord& w : before.words)
            EXPECT_FALSE(overlaps(place.qr, w, before.page_height)) << w.text.toStdString();
    }
    for (const PdfWord& code : after.words) {
        if (!code.text.contains(QLatin1Char('-')))
            continue;
        for (const PdfWord& w : before.words) {
            // Apart means disjoint along x or along the top-down y. Sharing an edge is allowed.
            const bool apart = code.x_max <= w.x_min || code.x_min >= w.x_max ||
                               code.top_down_y_max <= w.top_down_y_max - w.height ||
                               code.top_down_y_max - code.height >= w.top_down_y_max;
            EXPECT_TRUE(apart) << code.text.toStdString() << " covers " << w.text.toStdString();
        }
    }
}

TEST(CardJoinCode, WithoutPhonesTheSheetIsByteForByteTheSame) {
    // Codes for cards this printing does not hold change nothing either.
    SheetRequest other = sheet(QStringLiteral("other_numbers.pdf"));
    other.joins.insert(QStringLiteral("7"), CardJoin{QStringLiteral("ABCDE-FGHJK"), LINK_1});
    // Two plain printings with the same seed match each other. A join for card "7", which this
    // sheet does not hold, leaves the bytes unchanged too.
    const QByteArray plain = bytes_of(print(sheet(QStringLiteral("plain_again.pdf"))));
    EXPECT_EQ(plain, bytes_of(print(sheet(QStringLiteral("plain_once_more.pdf")))));
    EXPECT_EQ(plain, bytes_of(print(other)));
    // zbarimg must find no code at all on a sheet printed without joins.
    EXPECT_TRUE(decoded_codes(QDir::current().filePath(QStringLiteral("plain_again.pdf"))).isEmpty());
}

// A long game name or brand line is set smaller rather than run under the players' QR code beside it.
TEST(CardJoinCode, ALongGameNameKeepsClearOfTheCodesQrCode) {
    SheetRequest r = sheet(QStringLiteral("long_name.pdf"));
    r.game_name = QStringLiteral("The Very Long Friday Night Rock And Roll Quiz Special");
    r.brand_line = QStringLiteral("QEL GAMES MUSIC BINGO AT THE RED LION AND CROWN");
    r.joins.insert(QStringLiteral("1"), CardJoin{QStringLiteral("ABCDE-FGHJK"), LINK_1});
    r.joins.insert(QStringLiteral("2"), CardJoin{QStringLiteral("23456-789AB"), LINK_2});
    const PdfText text = read_pdf_text(print(r));
    // The game name is printed in capitals, so it is upper-cased before splitting. The 10 plus 10
    // words hold THE and AND twice, and each occurrence on a card is counted.
    const QStringList header_words =
        (r.game_name.toUpper() + QLatin1Char(' ') + r.brand_line).split(QLatin1Char(' '));
    int found = 0;
    for (const PdfRect& card : {top_card_box(), bottom_card_box()}) {
        const JoinCodePlace place = join_code_place(card);
        for (const PdfWord& w : text.words) {
            if (!header_words.contains(w.text))
                continue;
            // The word's bottom in bottom-up coordinates, used only to tell which card the word
            // sits on.
            const double y = text.page_height - w.top_down_y_max;
            if (y < card.y || y > card.y + card.h)
                continue;
            ++found;
            EXPECT_FALSE(overlaps(place.qr, w, text.page_height)) << w.text.toStdString();
            EXPECT_LE(w.x_max, card.x + card.w) << w.text.toStdString();
        }
    }
    // 20 header words times two cards gives 40, so no header word is lost or printed twice on
    // either card.
    EXPECT_EQ(found, 2 * header_words.size());
    // Both cards' codes are still read from the page.
    EXPECT_EQ(decoded_codes(r.pdf_path).size(), 2);
}
