// Printing card sheets and keeping the card memory (the application object's side: dialogs, paths and
// the fields; the drawing and the file format are core functions).
#include "console/qel_bingo_app.h"
#include "console/insight.h"
#include "cards/card_memory.h"
#include "game/card_numbers.h"
#include "cards/card_sheet.h"
#include "base/json_text.h"
#include "base/post_box.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QProgressDialog>
#include <QRandomGenerator>
#include <array>
#include <memory>
#include <thread>

namespace {
// A count typed by mistake (a million sheets) would freeze the console for many minutes and fill the
// card memory; no show needs more than this at once.
constexpr int MAX_SHEETS_PER_PRINTING = 10000;
// A printing of this many sheets takes a few milliseconds and is done at once (a progress window
// would only flash up). A larger one draws its PDF on a worker while the show goes on.
constexpr int SHEETS_PRINTED_AT_ONCE = 5;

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

// What a printing leaves for its report.
struct PrintedSheets {
    QString game_name;
    OutputFolder folder;
    QString filename;
    QString pdf_path;
    QString first_number;
    int sheets = 0;
    Status printed;
    PrintOutcome outcome;
};

// UI thread, once the PDF is complete (or has failed) and the drawn cards are in the card memory:
// writes the memory and tells the host.
void finish_printing(QELBingoApp& app, const PrintedSheets& done) {
    const OutputFolder& folder = done.folder;
    const QString& filename = done.filename;
    const QString& pdf_path = done.pdf_path;
    if (!done.printed) {
        app.dialogs.error(app.root, QStringLiteral("Error"),
                          QStringLiteral("The card sheets could not be saved to %1:\n%2")
                              .arg(QDir::toNativeSeparators(pdf_path), done.printed.error));
        return;
    }
    app.insight().update();
    if (Status saved = app.save_cards_memory(); !saved) {
        app.dialogs.error(
            app.root, QStringLiteral("Error"),
            QStringLiteral("The cards were saved to %1:\n%2\nbut the card memory could not be saved, so "
                           "they cannot be verified after a restart:\n%3")
                .arg(folder.shown, filename, saved.error));
        return;
    }
    if (Status opened = app.dialogs.open_with_system(pdf_path); !opened) {
        app.dialogs.error(app.root, QStringLiteral("Error"),
                          QStringLiteral("Saved to %1:\n%2\nbut the PDF could not be opened:\n%3")
                              .arg(folder.shown, filename, opened.error));
        return;
    }
    app.dialogs.info(app.root, QStringLiteral("Success"),
                     QStringLiteral("Saved to %1:\n%2").arg(folder.shown, filename) +
                         shared_line_note(done.outcome.cards_sharing_a_line, 2 * done.sheets));
}
} // namespace

void QELBingoApp::generate_cards() {
    if (print_progress) {
        // One printing at a time: the next card numbers depend on this one's.
        print_progress->raise();
        return;
    }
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
    const OutputFolder folder = card_output_folder(paths.user_home, paths.data_folder);
    const QString filename = card_file_name(game_name, first, last);
    const QString pdf_path = QDir(folder.path).filePath(filename);

    SheetRequest request;
    request.game_name = game_name;
    request.first_number = first;
    request.sheets = *sheets;
    request.brand_line = settings.brand_line;
    request.font_size_pt = card_font_size();
    request.logo_path = has_logo ? logo_path : QString();
    request.qr_path = has_qr ? qr_path : QString();
    request.pdf_path = pdf_path;
    PrintedSheets done{game_name, folder, filename, pdf_path, first, *sheets, {}, {}};
    if (*sheets <= SHEETS_PRINTED_AT_ONCE) {
        done.printed = print_card_sheets(request, *current_playlist, card_database,
                                         *QRandomGenerator::global(), &done.outcome);
        finish_printing(*this, done);
        return;
    }

    // The worker draws into its own copy of the game's stored cards (the drawing avoids their lines)
    // and shares nothing with the UI thread; the new cards join the card memory when it is done.
    auto own_cards = std::make_shared<CardDatabase>();
    if (const GameCards* stored = card_database.get(game_name))
        own_cards->set(game_name, *stored);
    auto* progress = new QProgressDialog(
        QStringLiteral("Printing %1 sheets (2 cards per sheet)...").arg(*sheets), QString(), 0, 0, root);
    progress->setWindowTitle(QStringLiteral("Print"));
    progress->setAccessibleName(QStringLiteral("Printing"));
    progress->setWindowModality(Qt::NonModal);
    progress->setAttribute(Qt::WA_DeleteOnClose);
    progress->setMinimumDuration(0);
    progress->show();
    print_progress = progress;
    if (!print_target)
        print_target = std::make_unique<PostTarget>();
    std::array<quint32, 4> seed{};
    QRandomGenerator::global()->fillRange(seed.data(), seed.size());
    // A copy of the playlist keeps the drawing independent of the library while it runs.
    std::thread([box = static_cast<PostTarget&>(*print_target).box(), request, playlist = *current_playlist,
                 own_cards, seed, done, app = this]() mutable {
        QRandomGenerator random(seed.data(), seed.size());
        done.printed = print_card_sheets(request, playlist, *own_cards, random, &done.outcome);
        // The posted call runs on the UI thread, and only while the application object lives.
        box->post([app, own_cards, done = std::move(done)] {
            if (app->print_progress)
                app->print_progress->close();
            app->print_progress.clear();
            // Drawn cards are recorded even when the PDF then failed, as in a printing done at once.
            if (const GameCards* drawn = own_cards->get(done.game_name)) {
                GameCards& stored = app->card_database.get_or_insert(done.game_name);
                QString number = done.first_number;
                for (int i = 0; i < 2 * done.sheets; ++i, number = decimal_plus(number, 1))
                    if (const QStringList* titles = drawn->get(number))
                        stored.set(number, *titles);
            }
            finish_printing(*app, done);
        });
    }).detach();
}

void QELBingoApp::load_cards_memory() {
    LoadedCardMemory loaded = read_card_memory_file(paths.cards_file);
    if (loaded.damaged) {
        // Kept aside at once, so the next save cannot destroy what the host may still want to rescue.
        if (keep_unreadable_file_aside(paths.cards_file).isEmpty())
            cards_file_blocked = true;
    }
    card_database = std::move(loaded.cards);
}

Status QELBingoApp::save_cards_memory() {
    if (cards_file_blocked && QFileInfo::exists(paths.cards_file)) {
        if (keep_unreadable_file_aside(paths.cards_file).isEmpty())
            return Status::failure(
                QStringLiteral("The damaged file %1 could not be moved aside, so it was not "
                               "overwritten.")
                    .arg(QDir::toNativeSeparators(paths.cards_file)));
    }
    cards_file_blocked = false;
    return write_file_atomically(paths.cards_file, card_memory_text(card_database));
}
