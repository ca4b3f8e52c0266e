/*
 * Runs pdftotext -bbox with output to stdout and parses its XML line by line with two regular
 * expressions. Each page tag bumps the page count and records the size; each word takes the
 * current count, so pages are numbered from 1. in_box turns the top-down word boxes into bottom-up
 * PDF coordinates using the recorded page height.
 */
#include "tests/support/pdf_text.h"

#include "tests/support/fixtures.h"
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {
QString tool_output(const QString& program, const QStringList& args) {
    const ToolRun run = run_tool(program, args);
    EXPECT_EQ(run.exit_code, 0) << program.toStdString() << ": " << run.err.toStdString();
    return QString::fromUtf8(run.out);
}

// &amp; is replaced last so that "&amp;lt;" becomes the literal "&lt;" and not "<".
QString unescape_xml(QString s) {
    s.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    s.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    s.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    s.replace(QStringLiteral("&apos;"), QStringLiteral("'"));
    s.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return s;
}
} // namespace

PdfText read_pdf_text(const QString& pdf_path) {
    const QString xml =
        tool_output(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf_path, QStringLiteral("-")});
    PdfText out;
    static const QRegularExpression page_re(
        QStringLiteral("<page width=\"([\\d.]+)\" height=\"([\\d.]+)\">"));
    static const QRegularExpression word_re(QStringLiteral(
        "<word xMin=\"([-\\d.]+)\" yMin=\"([-\\d.]+)\" xMax=\"([-\\d.]+)\" yMax=\"([-\\d.]+)\">(.*)</word>"));
    // Assumes every page and word tag sits on a line of its own.
    for (const QString& line : xml.split(QLatin1Char('\n'))) {
        if (auto m = page_re.match(line); m.hasMatch()) {
            ++out.pages;
            // Overwritten on each page, so a document with mixed page sizes keeps the size of the
            // last page.
            out.page_width = m.captured(1).toDouble();
            out.page_height = m.captured(2).toDouble();
        } else if (auto w = word_re.match(line); w.hasMatch()) {
            PdfWord word;
            word.page = out.pages;
            word.x_min = w.captured(1).toDouble();
            word.x_max = w.captured(3).toDouble();
            word.top_down_y_max = w.captured(4).toDouble();
            // The box height is yMax minus yMin.
            word.height = w.captured(4).toDouble() - w.captured(2).toDouble();
            word.text = unescape_xml(w.captured(5));
            out.words.push_back(word);
        }
    }
    return out;
}

std::vector<PdfWord> PdfText::on_page(int page) const {
    std::vector<PdfWord> out;
    for (const auto& w : words)
        if (w.page == page)
            out.push_back(w);
    return out;
}

std::vector<PdfWord> PdfText::in_box(int page, double x0, double y0_pdf, double x1, double y1_pdf) const {
    std::vector<PdfWord> out;
    for (const auto& w : words) {
        // With a page height of 792 and yMax of 700, the box bottom is at 92 points.
        const double bottom = page_height - w.top_down_y_max;
        // Both ranges are half-open, so a word on a shared edge falls into exactly one of two
        // neighbouring boxes.
        if (w.page == page && w.x_min >= x0 && w.x_min < x1 && bottom >= y0_pdf && bottom < y1_pdf)
            out.push_back(w);
    }
    return out;
}

std::vector<QString> list_pdf_images(const QString& pdf_path) {
    const QString text = tool_output(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf_path});
    std::vector<QString> out;
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Blank lines are dropped first, so the two headings are always indices 0 and 1.
    for (qsizetype i = 2; i < lines.size(); ++i)
        out.push_back(lines[i]);
    return out;
}
