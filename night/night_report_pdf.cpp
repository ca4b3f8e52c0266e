/*
 * Turns a night report into printable lines, with game headers marked as headings, and draws them
 * down US-letter pages. night_report_lines builds the lines game by game through add_game_lines.
 * write_night_report_pdf then places each line at a falling baseline and starts a page when the
 * next line would enter the bottom margin. A line WinAnsi cannot show is shaped in the cards'
 * Unicode fonts when any are loaded; any other line is converted to WinAnsi and drawn in
 * Helvetica. Both paths cut an overlong line to the text width and end it with "...".
 */
#include "night/night_report_pdf.h"
#include "cards/card_fonts.h"
#include "cards/card_layout.h"
#include "cards/helvetica_metrics.h"
#include "cards/pdf_writer.h"
#include "cards/text_shaping.h"
#include "cards/winansi.h"

namespace {
// The same margin is used at the left, top and bottom of each page.
constexpr double MARGIN_PT = 50.0;
// This is the baseline step for a body line; a heading takes 1.4 times it.
constexpr double LINE_PT = 14.0;
constexpr double BODY_PT = 10.0;
constexpr double HEADING_PT = 13.0;

// Cut to the width of the page, with "..." where it was cut: a long title must not run off the paper.
QByteArray fitted(const QByteArray& winansi, bool bold, double size_pt) {
    // Helvetica widths are in thousandths of the font size, so the text width is converted to
    // those units. For example, a 512 pt width at size 10 gives 51,200 units.
    const double room = (PAGE_WIDTH_PT - 2 * MARGIN_PT) * 1000.0 / size_pt;
    const auto width = [bold](QByteArrayView t) {
        return double(bold ? helvetica_bold_width_units(t) : helvetica_width_units(t));
    };
    if (width(winansi) <= room)
        return winansi;
    QByteArray cut = winansi;
    // WinAnsi uses one byte per character, so chopping a byte removes a whole character. When
    // nothing fits, only "..." remains.
    while (!cut.isEmpty() && width(cut + "...") > room)
        cut.chop(1);
    return cut + "...";
}

// A line WinAnsi cannot show (a title in another script), in the cards' embedded fonts, cut with "..." to
// the page's width as the standard font's lines are. False when there is no such font to draw it in.
bool draw_shaped_line(PdfDocument& pdf, const QString& text, double size_pt, double y) {
    // Returning false sends the caller to the Helvetica path, both for text WinAnsi can show and
    // when no Unicode font is available.
    if (winansi_can_show(text) || card_unicode_fonts().empty())
        return false;
    const double room = PAGE_WIDTH_PT - 2 * MARGIN_PT;
    // Shaped widths are also in thousandths of the size, and this converts them to points.
    const auto width = [&](const ShapedLine& l) { return l.width_units * size_pt / 1000.0; };
    QString shown = text;
    ShapedLine line = pdf.shape(shown);
    // Cut a whole character at a time (never half of a surrogate pair); a report line is short.
    while (width(line) > room && shown.size() > 1) {
        // A trailing low surrogate goes together with its high surrogate. Each pass reshapes the
        // shorter text with "..." added, and the loop stops at one character even if that is still
        // too wide.
        shown.chop(shown.size() >= 2 && shown.at(shown.size() - 1).isLowSurrogate() ? 2 : 1);
        line = pdf.shape(shown + QStringLiteral("..."));
    }
    // The call takes a centre point, so half the width is added to place the line's left edge on
    // the margin, where the Helvetica lines start.
    pdf.shaped_lines_centred(size_pt, MARGIN_PT + width(line) / 2.0, {y}, {line});
    return true;
}

void add_game_lines(std::vector<ReportLine>& lines, const ReportGame& g) {
    // Only the game header is a heading, so it alone is drawn in bold at the larger size.
    lines.push_back({QStringLiteral("GAME: %1 (from %2)").arg(g.name, clock_time(g.time)), true});
    lines.push_back({QStringLiteral("Songs in the order played:"), false});
    for (const ReportSong& s : g.songs)
        lines.push_back(
            {QStringLiteral("  %1. %2  %3").arg(s.place).arg(clock_time(s.time), s.title), false});
    if (g.songs.empty())
        lines.push_back({QStringLiteral("  (no song played)"), false});
    for (const QString& title : g.failed_starts)
        lines.push_back({QStringLiteral("  Could not play: %1").arg(title), false});
    for (const QString& claim : g.claims)
        lines.push_back({QStringLiteral("  Claim: %1").arg(claim), false});
    lines.push_back({QStringLiteral("Verifications:"), false});
    for (std::size_t i = 0; i < g.verifications.size(); ++i) {
        const Verification& v = g.verifications[i];
        // The card shows as "#12", or as the typed entry in quotes when no card was matched.
        QString line =
            QStringLiteral("  %1  Card %2  %3  %4")
                .arg(clock_time(g.verification_times[int(i)]),
                     v.card.isEmpty() ? QStringLiteral("\"%1\"").arg(v.entry) : QStringLiteral("#") + v.card,
                     v.mode, v.result);
        if (v.since_song > 0)
            line +=
                QStringLiteral("  (") + complete_since_words(v.since_song, v.since_title) + QLatin1Char(')');
        lines.push_back({line, false});
    }
    if (g.verifications.empty())
        lines.push_back({QStringLiteral("  (none)"), false});
    lines.push_back({QStringLiteral("Winners:"), false});
    for (const ReportWinner& w : g.winners) {
        QString line = QStringLiteral("  %1: Card #%2").arg(w.mode, w.card);
        if (w.since_song > 0)
            line += QStringLiteral(", complete since song %1: %2").arg(w.since_song).arg(w.since_title);
        if (!w.draw.isEmpty())
            line += QStringLiteral(" (") + w.draw + QLatin1Char(')');
        lines.push_back({line, false});
    }
    if (g.winners.empty())
        lines.push_back({QStringLiteral("  (none)"), false});
    // Here the tied cards and winners are joined by commas, whereas the CSV rows join them with
    // spaces.
    for (const TieSettlement& t : g.ties)
        lines.push_back(
            {QStringLiteral("Tie in %1 on song %2: cards %3; rule \"%4\"; winner(s): %5")
                 .arg(t.mode)
                 .arg(t.song)
                 .arg(t.candidates.join(QStringLiteral(", ")), t.rule, t.winners.join(QStringLiteral(", "))),
             false});
    // The blank line separates one game from the next.
    lines.push_back({QString(), false});
}
} // namespace

std::vector<ReportLine> night_report_lines(const NightReport& report) {
    std::vector<ReportLine> lines;
    lines.push_back({QStringLiteral("NIGHT REPORT %1").arg(report.night), true});
    lines.push_back({QStringLiteral("%1 events in the night log").arg(report.events), false});
    lines.push_back({QString(), false});
    for (const ReportGame& g : report.games)
        add_game_lines(lines, g);
    if (report.games.empty())
        lines.push_back({QStringLiteral("No game has been played yet tonight."), false});
    return lines;
}

Status write_night_report_pdf(const NightReport& report, const QString& path) {
    auto created = PdfDocument::create();
    if (!created)
        return Status::failure(created.error);
    PdfDocument& pdf = **created;
    // Starting at zero forces a page to be added before the first line.
    double y = 0;
    for (const ReportLine& line : night_report_lines(report)) {
        // y is the baseline of the next line; once it falls within one line of the bottom margin,
        // a new page starts at the top margin.
        if (y < MARGIN_PT + LINE_PT) {
            if (Status page = pdf.add_letter_page(); !page)
                return page;
            y = PAGE_HEIGHT_PT - MARGIN_PT;
        }
        const double size = line.heading ? HEADING_PT : BODY_PT;
        // Composing to NFC turns a letter and its combining mark into one character where Unicode
        // has one, which WinAnsi may then be able to show.
        const QString text = line.text.normalized(QString::NormalizationForm_C);
        if (!draw_shaped_line(pdf, text, size, y))
            pdf.text_left(line.heading ? PdfFont::HelveticaBold : PdfFont::Helvetica, size, MARGIN_PT, y,
                          fitted(to_winansi(text), line.heading, size));
        y -= line.heading ? LINE_PT * 1.4 : LINE_PT;
    }
    return pdf.save(path);
}
