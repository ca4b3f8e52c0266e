#pragma once
// The paper the host prints card sheets on, kept in its own small data file ("qel_paper.json":
// {"paper": "Letter"} or {"paper": "A4"}) beside the show settings, which it leaves as they are.
#include "base/result.h"
#include "cards/card_layout.h"

#include <QByteArray>
#include <QString>

inline constexpr char PAPER_FILE_NAME[] = "qel_paper.json";

// "Letter", "A4": as the control shows them and the file stores them.
QString paper_name(PaperSize paper);

QByteArray paper_to_stored_json(PaperSize paper);
// The error says what is wrong with the text.
Result<PaperSize> paper_from_stored_json(const QByteArray& bytes);

struct PaperLoad {
    PaperSize paper = PaperSize::letter; // letter when there is no file or it cannot be read
    QString kept_aside_as;               // where a damaged file went, if one did
};
// Reads the file; a damaged one is moved aside (base/json_text.h) so the next save keeps it.
PaperLoad load_paper_file(const QString& path);
Status save_paper_file(const QString& path, PaperSize paper);
