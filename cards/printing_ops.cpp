// Printing card sheets and keeping the card memory (the application object's side: dialogs, paths and
// the fields; the drawing and the file format are core functions).
#include "app/qel_bingo_app.h"
#include "cards/card_memory.h"
#include "cards/card_numbers.h"
#include "cards/card_sheet.h"
#include "library/json_text.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

namespace {
// A count typed by mistake (a million sheets) would freeze the console for many minutes and fill the
// card memory; no show needs more than this at once.
constexpr int MAX_SHEETS_PER_PRINTING = 10000;

// Where the sheets go, and how the success box names that folder.
struct OutputFolder {
    QString path;
    QString shown;
};

OutputFolder card_output_folder(const QString& home, const QString& data_folder) {
    const QString desktop_cards = QDir(home).filePath(QStringLiteral("Desktop/QEL_Bingo_Cards"));
    if (QDir().mkpath(desktop_cards) && QFileInfo(desktop_cards).isDir())
        return {desktop_cards, QStringLiteral("Desktop/QEL_Bingo_Cards")};
    return {data_folder, QDir::toNativeSeparators(data_folder)};
}

// Said after the success text when the game has too few titles for every card to have lines of
// its own.
QString shared_line_note(int sharing, int printed) {
    if (sharing <= 0)
        return {};
    return QStringLiteral(
               "\n\n%1 of the %2 new cards still share a line with another card of this game, so two "
               "players could complete that line with the same songs. A game with more tracks "
               "avoids this.")
        .arg(sharing)
        .arg(printed);
}
} // namespace

void QELBingoApp::generate_cards() {
    if (current_playlist->size() < static_cast<std::size_t>(CARD_SQUARES))
        return;
    const QString game_name = game_selector ? game_selector->currentText() : QString();
    if (game_name.isEmpty()) {
        dialogs.warning(root, QStringLiteral("Warning"), QStringLiteral("Select a game first."));
        return;
    }
    if (const QString shortage = card_title_shortage(*current_playlist); !shortage.isEmpty()) {
        dialogs.warning(root, QStringLiteral("Warning"), shortage);
        return;
    }
    const std::optional<int> sheets = dialogs.ask_integer(
        root, QStringLiteral("Print"), QStringLiteral("How many sheets (2 cards per sheet)?"));
    if (!sheets || *sheets <= 0)
        return;
    if (*sheets > MAX_SHEETS_PER_PRINTING) {
        dialogs.warning(root, QStringLiteral("Warning"),
                        QStringLiteral("Print at most %1 sheets at a time.").arg(MAX_SHEETS_PER_PRINTING));
        return;
    }

    const QString first = next_card_number(card_database.get_or_insert(game_name));
    const QString last = decimal_plus(first, 2 * static_cast<std::uint64_t>(*sheets) - 1);
    const OutputFolder folder = card_output_folder(paths.USER_HOME, paths.DATA_FOLDER);
    const QString filename = card_file_name(game_name, first, last);
    const QString pdf_path = QDir(folder.path).filePath(filename);

    SheetRequest request;
    request.game_name = game_name;
    request.first_number = first;
    request.sheets = *sheets;
    request.brand_line = settings.BRAND_LINE;
    request.font_size_pt = card_font_size();
    request.logo_path = has_logo ? logo_path : QString();
    request.qr_path = has_qr ? qr_path : QString();
    request.pdf_path = pdf_path;
    // A copy keeps the drawing independent of the library while it runs.
    const Playlist playlist = *current_playlist;
    PrintOutcome outcome;
    if (Status printed =
            print_card_sheets(request, playlist, card_database, *QRandomGenerator::global(), &outcome);
        !printed) {
        dialogs.error(root, QStringLiteral("Error"),
                      QStringLiteral("The card sheets could not be saved to %1:\n%2")
                          .arg(QDir::toNativeSeparators(pdf_path), printed.error));
        return;
    }
    update_game_insight();
    if (Status saved = save_cards_memory(); !saved) {
        dialogs.error(
            root, QStringLiteral("Error"),
            QStringLiteral("The cards were saved to %1:\n%2\nbut the card memory could not be saved, so "
                           "they cannot be verified after a restart:\n%3")
                .arg(folder.shown, filename, saved.error));
        return;
    }
    if (Status opened = dialogs.open_with_system(pdf_path); !opened) {
        dialogs.error(root, QStringLiteral("Error"),
                      QStringLiteral("Saved to %1:\n%2\nbut the PDF could not be opened:\n%3")
                          .arg(folder.shown, filename, opened.error));
        return;
    }
    dialogs.info(root, QStringLiteral("Success"),
                 QStringLiteral("Saved to %1:\n%2").arg(folder.shown, filename) +
                     shared_line_note(outcome.cards_sharing_a_line, 2 * *sheets));
}

void QELBingoApp::load_cards_memory() {
    LoadedCardMemory loaded = read_card_memory_file(paths.CARDS_FILE);
    if (loaded.damaged) {
        // Kept aside at once, so the next save cannot destroy what the host may still want to rescue.
        if (keep_unreadable_file_aside(paths.CARDS_FILE).isEmpty())
            cards_file_blocked = true;
    }
    card_database = std::move(loaded.cards);
}

Status QELBingoApp::save_cards_memory() {
    if (cards_file_blocked && QFileInfo::exists(paths.CARDS_FILE)) {
        if (keep_unreadable_file_aside(paths.CARDS_FILE).isEmpty())
            return Status::failure(
                QStringLiteral("The damaged file %1 could not be moved aside, so it was not "
                               "overwritten.")
                    .arg(QDir::toNativeSeparators(paths.CARDS_FILE)));
    }
    cards_file_blocked = false;
    return write_file_atomically(paths.CARDS_FILE, card_memory_text(card_database));
}
