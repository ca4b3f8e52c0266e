// Card sheets read back from the PDF itself: geometry, text, wrapping, pictures and failures.
#include "cards/card_layout.h"
#include "cards/card_sheet.h"
#include "cards/helvetica_metrics.h"
#include "tests/support/fixtures.h"
#include "tests/support/pdf_text.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>
#include <map>
#include <set>

namespace {
// Test PDFs are written to the current working directory.
QString temp_pdf(const QString& name) {
    return QDir::current().filePath(name);
}

// Tracks get paths /music/0.mp3 up to /music/(n-1).mp3 and titles prefix+index, so every title is
// distinct.
Playlist playlist_of(int n, const QString& prefix = QStringLiteral("Song ")) {
    Playlist p;
    for (int i = 0; i < n; ++i)
        p.push_back({QStringLiteral("/music/%1.mp3").arg(i), prefix + QString::number(i)});
    return p;
}

// A word of one repeated letter that fits a cell line on its own while two of them do not.
QString one_line_word(QChar letter, int fs, double wrap_width) {
    // limit is the wrap width in thousandths of a point, because Helvetica widths are in 1/1000 of
    // the font size. For example, 104.4 pt gives 104400, and at size 12 the integer division
    // leaves a budget of 8700 units.
    const long long limit = static_cast<long long>(wrap_width * 1000.0 + 0.5);
    QString word(letter);
    // The word grows while two copies plus a 278-unit gap still fit. It stops at the first length
    // where two copies do not fit.
    while (2 * helvetica_bold_width_units(QString(word).toLatin1()) + 278 <= limit / fs)
        word += letter;
    // One copy alone must still fit, so each copy takes exactly one line.
    EXPECT_LE(helvetica_bold_width_units(word.toLatin1()) * fs, limit);
    return word;
}

// Writes one page with one top card of the given titles.
QString one_card_pdf(const QStringList& titles, int fs, const QString& name,
                     const QString& game = QStringLiteral("Game"),
                     const QString& number = QStringLiteral("1")) {
    // A single letter page with only the top card. The path is returned even if saving failed;
    // that failure shows as a failed expectation.
    auto pdf = PdfDocument::create();
    EXPECT_TRUE(pdf) << pdf.error.toStdString();
    EXPECT_TRUE((*pdf)->add_letter_page().ok);
    CardSheetStyle style{QStringLiteral("TEST BRAND LINE"), fs, std::nullopt, std::nullopt};
    draw_card_titles_into(**pdf, top_card_box(), number, game, titles, style);
    const QString path = temp_pdf(name);
    const Status saved = (*pdf)->save(path);
    EXPECT_TRUE(saved.ok) << saved.error.toStdString();
    return path;
}

QStringList blank_titles() {
    // Twenty-five empty titles; an empty cell draws nothing (checked in WrappingOnThePage).
    return QStringList(25, QString());
}

// The top-left quarter is filled. The transparent variant has a clear background and a half-alpha
// fill, so it needs a soft mask in the PDF; the opaque one sits on white.
QString picture_file(const QString& name, int w, int h, bool transparent) {
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(transparent ? Qt::transparent : Qt::white);
    QPainter p(&img);
    p.fillRect(0, 0, w / 2, h / 2, QColor(200, 0, 80, transparent ? 128 : 255));
    p.end();
    const QString path = QDir::current().filePath(name);
    EXPECT_TRUE(img.save(path, "PNG"));
    return path;
}
} // namespace

TEST(CardPdf, TitleBaselinesAndCentringForOneToFourLinesAtSizes8To16) {
    const CardLayout l = card_layout(top_card_box());
    // Four lines at 11 and three or four at 16 would reach into the cell's lines (3 pt wide, drawn on
    // its edges) or cross them: those titles are set smaller (checked below), every other one stands
    // exactly as the table says.
    const double table[3][4][2] = {
        {{24.9, 24.9}, {28.9, 18.9}, {32.9, 12.9}, {36.9, 6.9}},
        {{23.4, 23.4}, {28.9, 15.9}, {34.4, 8.4}, {0, 0}},
        {{20.9, 20.9}, {28.9, 10.9}, {0, 0}, {0, 0}},
    };
    // Half of the border line lies inside the cell, so shrunk titles must keep their baselines and
    // capitals this far from its edges.
    const double inner = CARD_LINE_WIDTH_PT / 2;
    const int sizes[3] = {8, 11, 16};
    for (int s = 0; s < 3; ++s) {
        const int fs = sizes[s];
        // n lines (1..4) in the diagonal cells 0, 6, 12, 18, each cell's words of its own letter.
        QStringList titles = blank_titles();
        const QString letters = QStringLiteral("MNOP");
        QString words[4];
        for (int n = 1; n <= 4; ++n) {
            words[n - 1] = one_line_word(letters[n - 1], fs, l.wrap_width);
            // Title n holds n copies of its word on the diagonal cell (n-1, n-1). Since two copies
            // never share a line, it wraps into exactly n lines.
            titles[6 * (n - 1)] = QStringList(n, words[n - 1]).join(QLatin1Char(' '));
        }
        const PdfText text = read_pdf_text(one_card_pdf(titles, fs, QStringLiteral("lines_%1.pdf").arg(fs)));
        for (int n = 1; n <= 4; ++n) {
            const PdfRect cell = l.cell(n - 1, n - 1);
            // These are the table's zero entries.
            const bool shrinks = (fs == 16 && n >= 3) || (fs == 11 && n == 4);
            std::vector<double> baselines;
            std::map<long, std::pair<double, double>> line_ends; // by baseline: leftmost and rightmost x
            for (const PdfWord& w : text.words) {
                if (w.text != words[n - 1])
                    continue;
                // poppler's box: the font's ascent and descent, 0.925 of the size for Helvetica-Bold
                const double size = shrinks ? w.height / 0.925 : fs;
                if (!shrinks) {
                    EXPECT_NEAR(w.height, 0.925 * fs, 0.01);
                }
                baselines.push_back(w.baseline(size) - cell.y);
                // Words are grouped by baseline rounded to hundredths of a point, keeping each
                // line's outer x values for the centring check.
                auto [at, added] =
                    line_ends.try_emplace(std::lround(w.baseline(size) * 100), w.x_min, w.x_max);
                at->second = {std::min(at->second.first, w.x_min), std::max(at->second.second, w.x_max)};
                if (shrinks) {
                    EXPECT_LT(size, fs - 0.4);
                    EXPECT_GE(w.baseline(size) - cell.y, inner - 0.05) << "clear of the bottom line";
                    // 0.718 of the size is taken as the capitals' height above the baseline;
                    // titles are printed upper-cased.
                    EXPECT_LE(w.baseline(size) + 0.718 * size, cell.y + cell.h - inner + 0.05)
                        << "clear of the top line";
                }
            }
            for (const auto& [baseline, ends] : line_ends)
                EXPECT_NEAR((ends.first + ends.second) / 2.0, cell.x + cell.w / 2.0, 0.05)
                    << "centred, fs " << fs;
            ASSERT_EQ(static_cast<int>(baselines.size()), n) << "fs " << fs;
            if (shrinks)
                continue;
            // Descending order puts the top line first.
            std::sort(baselines.rbegin(), baselines.rend());
            EXPECT_NEAR(baselines.front(), table[s][n - 1][0], 0.05)
                << "first, fs " << fs << ", " << n << " lines";
            EXPECT_NEAR(baselines.back(), table[s][n - 1][1], 0.05)
                << "last, fs " << fs << ", " << n << " lines";
        }
    }
}

TEST(CardPdf, WrappingOnThePage) {
    const CardLayout l = card_layout(top_card_box());
    QStringList titles = blank_titles();
    // A title exactly as wide as the wrap width must stay on one line, so fitting compares with
    // <=, not <.
    titles[0] = QStringLiteral("Don't '69 Police");                 // exactly the wrap width at 12
    titles[1] = QStringLiteral("x Antidisestablishmentarianism y"); // over-wide word alone
    titles[2] = QString();                                          // empty cell
    titles[3] = QStringLiteral("Café – Don’t 東");
    const PdfText text = read_pdf_text(one_card_pdf(titles, 12, QStringLiteral("wrap.pdf")));
    auto words_in_cell = [&](int index) {
        // A word belongs to the cell holding its horizontal centre and its size-12 baseline. The
        // window runs from 20 pt below the cell bottom to 12 pt under its top.
        const PdfRect c = l.cell(index / 5, index % 5);
        std::vector<PdfWord> out;
        for (const PdfWord& w : text.words) {
            const double b = w.baseline(12);
            if ((w.x_min + w.x_max) / 2.0 > c.x && (w.x_min + w.x_max) / 2.0 < c.x + c.w && b > c.y - 20 &&
                b < c.y + c.h - 12)
                out.push_back(w);
        }
        return out;
    };
    const auto exact = words_in_cell(0);
    ASSERT_EQ(exact.size(), 3u);
    EXPECT_NEAR(exact[0].baseline(12), exact[2].baseline(12), 0.01) << "one line";
    // The distance from the first word's left edge to the last word's right edge.
    EXPECT_NEAR(exact[2].x_max - exact[0].x_min, 104.4, 0.05);

    // The word wider than the cell at 12 would run past its sides: the title is set smaller, the word
    // whole on a line of its own inside the cell.
    const auto wide = words_in_cell(1);
    ASSERT_EQ(wide.size(), 3u);
    const PdfRect wide_cell = l.cell(0, 1);
    for (const auto& w : wide) {
        EXPECT_GT(w.x_min, wide_cell.x) << w.text.toStdString();
        EXPECT_LT(w.x_max, wide_cell.x + wide_cell.w) << w.text.toStdString();
        // A box height below 0.925 × 12 shows a size smaller than 12.
        EXPECT_LT(w.height, 12 * 0.925 - 0.1) << "set smaller than the chosen 12";
    }

    EXPECT_TRUE(words_in_cell(2).empty());

    QStringList unicode;
    for (const auto& w : words_in_cell(3))
        unicode.push_back(w.text);
    // A character outside WinAnsi puts the whole title in an embedded font that has it.
    EXPECT_EQ(unicode.join(QLatin1Char(' ')), QStringLiteral("CAFÉ – DON’T 東"));
}

TEST(CardPdf, HeaderTexts) {
    QStringList titles = blank_titles();
    // The game name is upper-cased; the card number reads as "Card #12".
    const PdfText text = read_pdf_text(one_card_pdf(titles, 11, QStringLiteral("header.pdf"),
                                                    QStringLiteral("Hits: 80s/90s"), QStringLiteral("12")));
    const CardLayout l = card_layout(top_card_box());
    struct Expect {
        QString first_word;
        QString last_word;
        double fs;
        double baseline;
    };
    const Expect expects[] = {
        {QStringLiteral("HITS:"), QStringLiteral("80S/90S"), 14, l.game_name_baseline},
        {QStringLiteral("TEST"), QStringLiteral("LINE"), 18, l.brand_baseline},
        {QStringLiteral("Card"), QStringLiteral("#12"), 8, l.number_baseline},
    };
    for (const Expect& e : expects) {
        const PdfWord *first = nullptr, *last = nullptr;
        // If a word repeats, its last occurrence is the one checked.
        for (const PdfWord& w : text.words) {
            if (w.text == e.first_word)
                first = &w;
            if (w.text == e.last_word)
                last = &w;
        }
        ASSERT_TRUE(first && last) << e.first_word.toStdString();
        EXPECT_NEAR(first->baseline(e.fs), e.baseline, 0.05) << e.first_word.toStdString();
        EXPECT_NEAR((first->x_min + last->x_max) / 2.0, l.centre_x, 0.05) << e.first_word.toStdString();
    }
}

TEST(CardPdf, SheetsNumberTheirCardsTopThenBottom) {
    CardDatabase db;
    // A fixed seed makes the drawn cards repeatable.
    QRandomGenerator random(7);
    SheetRequest r;
    r.game_name = QStringLiteral("Pop");
    r.first_number = QStringLiteral("3");
    r.sheets = 3;
    r.brand_line = QStringLiteral("TEST BRAND LINE");
    r.pdf_path = temp_pdf(QStringLiteral("sheets.pdf"));
    const Playlist playlist = playlist_of(30);
    ASSERT_TRUE(print_card_sheets(r, playlist, db, random).ok);
    const PdfText text = read_pdf_text(r.pdf_path);
    EXPECT_EQ(text.pages, 3);
    EXPECT_DOUBLE_EQ(text.page_width, 612);
    EXPECT_DOUBLE_EQ(text.page_height, 792);
    for (int page = 1; page <= 3; ++page) {
        std::vector<std::pair<QString, double>> numbers;
        for (const PdfWord& w : text.on_page(page))
            if (w.text.startsWith(QLatin1Char('#')))
                numbers.push_back({w.text, w.baseline(8)});
        ASSERT_EQ(numbers.size(), 2u);
        // Sorting by baseline, highest first, puts the top card first. Page p's top card is
        // 3+2(p-1) and its bottom card is the next number: page 2 holds #5 and #6.
        std::sort(numbers.begin(), numbers.end(), [](auto& a, auto& b) { return a.second > b.second; });
        EXPECT_EQ(numbers[0].first, QStringLiteral("#%1").arg(3 + 2 * (page - 1)));
        EXPECT_NEAR(numbers[0].second, 706, 0.05);
        EXPECT_EQ(numbers[1].first, QStringLiteral("#%1").arg(4 + 2 * (page - 1)));
        // The bottom card's number sits at baseline 334, the top card's at 706.
        EXPECT_NEAR(numbers[1].second, 40 + 289 + 5, 0.05);
    }
    // Six cards recorded in order, each 25 distinct tracks of the game.
    const GameCards* cards = db.get(QStringLiteral("Pop"));
    ASSERT_NE(cards, nullptr);
    EXPECT_EQ(cards->keys(),
              (std::vector<QString>{QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("5"),
                                    QStringLiteral("6"), QStringLiteral("7"), QStringLiteral("8")}));
    for (const auto& [number, titles] : *cards) {
        EXPECT_EQ(titles.size(), 25);
        // 25 distinct titles out of 30 tracks, stored exactly as the playlist spells them.
        EXPECT_EQ(QSet<QString>(titles.begin(), titles.end()).size(), 25) << number.toStdString();
        for (const QString& t : titles)
            EXPECT_TRUE(t.startsWith(QStringLiteral("Song ")))
                << "recorded as in the playlist, not upper-cased";
    }
    // The printed grid is the recorded card, upper-cased, row by row.
    std::vector<PdfWord> page1 = text.on_page(1);
    const CardLayout l = card_layout(top_card_box());
    const QStringList& card3 = *cards->get(QStringLiteral("3"));
    for (int i = 0; i < 25; ++i) {
        // Cells run row by row, so index i is row i/5, column i%5. Each cell's words, read at size
        // 11, must equal the recorded title upper-cased.
        const PdfRect c = l.cell(i / 5, i % 5);
        QStringList got;
        for (const PdfWord& w : page1) {
            const double mid = (w.x_min + w.x_max) / 2.0, b = w.baseline(11);
            if (mid > c.x && mid < c.x + c.w && b > c.y && b < c.y + c.h)
                got.push_back(w.text);
        }
        EXPECT_EQ(got.join(QLatin1Char(' ')), card3[i].toUpper()) << "cell " << i;
    }
}

// The same cards on both papers: every word of the A4 sheet is where it is on the letter sheet, moved
// by half the difference of the page sizes, so the cards keep their size and sit in the middle.
TEST(CardPdf, OnA4TheCardsKeepTheirSizeCentredOnThePage) {
    // Two sheets of 30 tracks with the same draw; `paper` unset is a request that names no paper.
    const auto sheets = [](std::optional<PaperSize> paper, const QString& name) {
        CardDatabase db;
        // Both papers use seed 11, so the cards match and the words pair up index for index.
        QRandomGenerator random(11);
        SheetRequest r;
        r.game_name = QStringLiteral("Pop");
        r.first_number = QStringLiteral("1");
        r.sheets = 2;
        r.brand_line = QStringLiteral("TEST BRAND LINE");
        if (paper)
            r.paper = *paper;
        r.pdf_path = temp_pdf(name);
        EXPECT_TRUE(print_card_sheets(r, playlist_of(30), db, random).ok);
        return r.pdf_path;
    };
    const QString letter_path = sheets(PaperSize::letter, QStringLiteral("letter.pdf"));
    const PdfText letter = read_pdf_text(letter_path);
    const PdfText a4 = read_pdf_text(sheets(PaperSize::a4, QStringLiteral("a4.pdf")));
    EXPECT_DOUBLE_EQ(letter.page_width, 612);
    EXPECT_DOUBLE_EQ(letter.page_height, 792);
    EXPECT_NEAR(a4.page_width, 595.276, 0.001);
    EXPECT_NEAR(a4.page_height, 841.89, 0.001);
    EXPECT_EQ(a4.pages, 2);
    ASSERT_EQ(a4.words.size(), letter.words.size());
    ASSERT_GT(a4.words.size(), 100u);
    // dx is -8.362 pt (the A4 page is narrower) and down is 24.945 pt. top_down_y grows downward,
    // so the cards move down the taller page.
    const double dx = (595.276 - 612) / 2, down = (841.89 - 792) / 2;
    for (std::size_t i = 0; i < a4.words.size(); ++i) {
        const PdfWord& l = letter.words[i];
        const PdfWord& a = a4.words[i];
        SCOPED_TRACE(l.text.toStdString());
        EXPECT_EQ(a.page, l.page);
        EXPECT_EQ(a.text, l.text);
        EXPECT_NEAR(a.x_min, l.x_min + dx, 0.002);
        EXPECT_NEAR(a.x_max, l.x_max + dx, 0.002);
        EXPECT_NEAR(a.top_down_y_max, l.top_down_y_max + down, 0.002);
    }
    const PdfRect top = top_card_box(PaperSize::a4), bottom = bottom_card_box(PaperSize::a4);
    EXPECT_DOUBLE_EQ(top.w, 552);
    EXPECT_DOUBLE_EQ(top.h, 340);
    // The left margin equals the right margin: (595.276 − 552) / 2 = 21.638.
    EXPECT_NEAR(top.x, 595.276 - (top.x + top.w), 1e-9) << "as far from the left edge as from the right";
    EXPECT_NEAR(bottom.y, 841.89 - (top.y + top.h), 1e-9) << "as far from the bottom edge as from the top";

    // Letter stays what it was, and a request that names no paper is a letter request, to the byte.
    EXPECT_EQ(top_card_box(PaperSize::letter).y, 412);
    EXPECT_EQ(bottom_card_box(PaperSize::letter).x, 30);
    EXPECT_EQ(bottom_card_box(PaperSize::letter).y, 40);
    // Output must be deterministic for this byte comparison to hold.
    EXPECT_EQ(read_file(sheets(std::nullopt, QStringLiteral("unnamed.pdf"))), read_file(letter_path));
}

TEST(CardPdf, TwentyFiveTracksGiveTheSameTitlesInOwnOrders) {
    const Playlist playlist = playlist_of(25);
    QRandomGenerator random(11);
    const QStringList a = draw_card_titles(playlist, random);
    const QStringList b = draw_card_titles(playlist, random);
    // With exactly 25 tracks every card uses them all, so two cards share the same set but differ
    // in order.
    EXPECT_EQ(QSet<QString>(a.begin(), a.end()).size(), 25);
    EXPECT_EQ(QSet<QString>(a.begin(), a.end()), QSet<QString>(b.begin(), b.end()));
    EXPECT_NE(a, b);
    // Every track can land anywhere: over many cards each title reaches square 0.
    QSet<QString> first_squares;
    // Over 2000 draws, square 0 must see each of the 25 titles, so no track is pinned to a
    // position.
    for (int i = 0; i < 2000; ++i)
        first_squares.insert(draw_card_titles(playlist, random).front());
    EXPECT_EQ(first_squares.size(), 25);
}

TEST(CardPdf, DuplicateTitlesNeverShareACard) {
    // Two tracks of one title count as one title: 26 tracks, 25 titles, each on every card once.
    Playlist playlist = playlist_of(26);
    // Track 25 copies track 4's title, leaving 25 distinct titles across 26 tracks; that title
    // must appear exactly once per card.
    playlist[25].title = playlist[4].title;
    QRandomGenerator random(3);
    for (int i = 0; i < 50; ++i) {
        const QStringList titles = draw_card_titles(playlist, random);
        EXPECT_EQ(titles.size(), 25);
        EXPECT_EQ(titles.count(playlist[4].title), 1);
        EXPECT_EQ(QSet<QString>(titles.begin(), titles.end()).size(), 25);
    }
}

TEST(CardPdf, PicturesKeepAspectAndTransparencyAndAreStoredOnce) {
    CardDatabase db;
    QRandomGenerator random(5);
    SheetRequest r;
    r.game_name = QStringLiteral("Pics");
    r.first_number = QStringLiteral("1");
    r.sheets = 2;
    r.logo_path = picture_file(QStringLiteral("logo.png"), 200, 100, true);
    r.qr_path = picture_file(QStringLiteral("qrcode.png"), 60, 60, false);
    r.pdf_path = temp_pdf(QStringLiteral("pics.pdf"));
    ASSERT_TRUE(print_card_sheets(r, playlist_of(25), db, random).ok);
    const auto images = list_pdf_images(r.pdf_path);
    std::set<QString> objects;
    int logos = 0, masks = 0, qrs = 0;
    for (const QString& line : images) {
        // Fields used: f[2] is the image type, f[3] the pixel width, f[10] the object number, and
        // f[12] and f[13] the x and y pixels per inch.
        const QStringList f = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        ASSERT_GE(f.size(), 14) << line.toStdString();
        // Type plus object number tells stored objects apart from repeated uses of one object.
        objects.insert(f[2] + f[10]);
        const double x_ppi = f[12].toDouble(), y_ppi = f[13].toDouble();
        if (f[2] == QStringLiteral("smask"))
            ++masks;
        else if (f[3] == QStringLiteral("171")) {
            // The 200-pixel logo prints 41 points wide: stored at 300 dpi of that.
            ++logos;
            EXPECT_NEAR(x_ppi, 300.0, 1.0) << "41 points wide";
            EXPECT_NEAR(y_ppi, x_ppi, 3.0) << "aspect kept";
        } else {
            ++qrs;
            // 60 pixels over 36 pt is 60 × 72 / 36 = 120 pixels per inch.
            EXPECT_NEAR(x_ppi, 60 * 72.0 / 36.0, 1.0) << "36 points square";
        }
    }
    // Two sheets with two cards each make four uses of each picture.
    EXPECT_EQ(logos, 4) << "one logo per card";
    EXPECT_EQ(masks, 4) << "the logo's transparency is kept";
    EXPECT_EQ(qrs, 4);
    EXPECT_EQ(objects.size(), 3u) << "each picture stored once in the document";
}

TEST(CardPdf, APictureThatCannotBeReadIsLeftOut) {
    write_file(QDir::current().filePath(QStringLiteral("broken.png")), "not a picture at all");
    CardDatabase db;
    QRandomGenerator random(5);
    SheetRequest r;
    r.game_name = QStringLiteral("Broken");
    r.first_number = QStringLiteral("1");
    r.logo_path = QDir::current().filePath(QStringLiteral("broken.png"));
    r.qr_path = QDir::current().filePath(QStringLiteral("missing.png"));
    r.pdf_path = temp_pdf(QStringLiteral("broken.pdf"));
    // The unreadable logo and the missing QR picture do not fail the print. With sheets unset, one
    // page results.
    ASSERT_TRUE(print_card_sheets(r, playlist_of(25), db, random).ok);
    EXPECT_TRUE(list_pdf_images(r.pdf_path).empty());
    EXPECT_EQ(read_pdf_text(r.pdf_path).pages, 1);
}

TEST(CardPdf, AFailedWriteSaysWhyAndKeepsTheCardsRecorded) {
    CardDatabase db;
    QRandomGenerator random(5);
    SheetRequest r;
    r.game_name = QStringLiteral("Fail");
    r.first_number = QStringLiteral("1");
    // The folder does not exist, so the save fails.
    r.pdf_path = QDir::current().filePath(QStringLiteral("no_such_folder/x.pdf"));
    const Status s = print_card_sheets(r, playlist_of(25), db, random);
    EXPECT_FALSE(s.ok);
    EXPECT_FALSE(s.error.isEmpty());
    EXPECT_FALSE(QFile::exists(r.pdf_path));
    ASSERT_NE(db.get(QStringLiteral("Fail")), nullptr);
    // The failed save still leaves both cards of the single sheet recorded.
    EXPECT_EQ(db.get(QStringLiteral("Fail"))->size(), 2u);
}
