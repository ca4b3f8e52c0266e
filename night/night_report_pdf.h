#pragma once
// The night report as a PDF: US-letter pages of plain lines, game by game. Any thread, one document per
// call.
#include "base/result.h"
#include "night/night_report.h"

#include <QString>
#include <QStringList>

// The report's lines as they are printed, each marked as a heading or not.
struct ReportLine {
    QString text;
    bool heading = false;
};
std::vector<ReportLine> night_report_lines(const NightReport& report);

Status write_night_report_pdf(const NightReport& report, const QString& path);
