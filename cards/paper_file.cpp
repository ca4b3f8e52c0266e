/*
 * Keeps the chosen paper as a one-key JSON object. paper_from_stored_json accepts only the exact
 * names paper_name gives, and any other content is an error. load_paper_file falls back to letter,
 * moving a damaged file aside.
 */
#include "cards/paper_file.h"
#include "base/json_text.h"

#include <QFile>

QString paper_name(PaperSize paper) {
    return paper == PaperSize::a4 ? QStringLiteral("A4") : QStringLiteral("Letter");
}

QByteArray paper_to_stored_json(PaperSize paper) {
    nlohmann::ordered_json j;
    j["paper"] = paper_name(paper).toStdString();
    return to_stored_json(j);
}

Result<PaperSize> paper_from_stored_json(const QByteArray& bytes) {
    using R = Result<PaperSize>;
    auto parsed = parse_stored_json(bytes);
    if (!parsed)
        return R::fail(parsed.error);
    const nlohmann::ordered_json& j = *parsed;
    // Text that is valid JSON but not an object gets the same "names no paper" error as an object
    // without the key.
    const auto it = j.is_object() ? j.find("paper") : j.end();
    if (it == j.end() || !it->is_string())
        return R::fail(QStringLiteral("The paper file names no paper."));
    // Matching is exact and case-sensitive: "a4" is refused.
    for (const PaperSize paper : {PaperSize::letter, PaperSize::a4})
        if (QString::fromStdString(it->get<std::string>()) == paper_name(paper))
            return R::ok(paper);
    return R::fail(QStringLiteral("The paper file names a paper this program does not know."));
}

PaperLoad load_paper_file(const QString& path) {
    PaperLoad out;
    QFile file(path);
    // A missing file is not damage, so nothing is moved aside and letter is used.
    if (!file.exists())
        return out;
    if (file.open(QIODevice::ReadOnly)) {
        if (const auto paper = paper_from_stored_json(file.readAll())) {
            out.paper = *paper;
            return out;
        }
    }
    // Reached when the file cannot be opened or parsed. It is closed before
    // keep_unreadable_file_aside moves it.
    file.close();
    out.kept_aside_as = keep_unreadable_file_aside(path);
    return out;
}

Status save_paper_file(const QString& path, PaperSize paper) {
    return write_file_atomically(path, paper_to_stored_json(paper));
}
