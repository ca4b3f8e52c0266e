// Printing card sheets: the questions, the worker for a large printing and the report. The drawing
// and the file format are core functions.
#include "console/printing.h"
#include "base/json_text.h"
#include "base/post_box.h"
#include "base/run_detached.h"
#include "cards/card_sheet.h"
#include "cards/paper_file.h"
#include "console/game_store.h"
#include "console/insight.h"
#include "console/main_window_controls.h"
#include "console/players.h"
#include "players/join_codes.h"
#include "console/qel_bingo_app.h"
#include "console/show_settings_store.h"
#include "game/card_numbers.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QProgressDialog>
#include <QRandomGenerator>
#include <array>
#include <memory>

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

} // namespace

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

Printing::Printing(QELBingoApp& app) : app_(app) {}
Printing::~Printing() = default;

QComboBox* Printing::make_paper_control(QWidget* parent) {
    const QString file = QDir(app_.data_folder()).filePath(QString::fromLatin1(PAPER_FILE_NAME));
    paper_ = load_paper_file(file).paper;
    auto* box = new QComboBox(parent);
    box->setAccessibleName(QStringLiteral("Paper"));
    box->setToolTip(QStringLiteral("The paper GENERATE PDF CARDS prints on: Letter or A4. The cards keep "
                                   "their size, centred on the page."));
    for (const PaperSize paper : {PaperSize::letter, PaperSize::a4})
        box->addItem(paper_name(paper), static_cast<int>(paper));
    box->setCurrentIndex(box->findData(static_cast<int>(paper_)));
    QObject::connect(box, &QComboBox::currentIndexChanged, box, [this, box, file](int index) {
        if (index < 0)
            return;
        paper_ = static_cast<PaperSize>(box->itemData(index).toInt());
        if (Status saved = save_paper_file(file, paper_); !saved)
            app_.dialogs().error(
                app_.root(), QStringLiteral("Error"),
                QStringLiteral("The paper could not be kept for the next start:\n%1").arg(saved.error));
    });
    return box;
}

void Printing::generate_cards() {
    if (progress_) {
        // One printing at a time: the next card numbers depend on this one's.
        progress_->raise();
        return;
    }
    const QString game_name = app_.ui().game_selector ? app_.ui().game_selector->currentText() : QString();
    if (game_name.isEmpty() && app_.games().current()->empty())
        return; // nothing selected since the start: there is nothing to print yet
    if (game_name.isEmpty()) {
        app_.dialogs().warning(app_.root(), QStringLiteral("Warning"),
                               QStringLiteral("Select a game first."));
        return;
    }
    if (const QString shortage = card_title_shortage(*app_.games().current()); !shortage.isEmpty()) {
        app_.dialogs().warning(app_.root(), QStringLiteral("Warning"), shortage);
        return;
    }
    const std::optional<int> sheets = app_.dialogs().ask_integer(
        app_.root(), QStringLiteral("Print"), QStringLiteral("How many sheets (2 cards per sheet)?"));
    if (!sheets || *sheets <= 0)
        return;
    if (*sheets > MAX_SHEETS_PER_PRINTING) {
        app_.dialogs().warning(
            app_.root(), QStringLiteral("Warning"),
            QStringLiteral("Print at most %1 sheets at a time.").arg(MAX_SHEETS_PER_PRINTING));
        return;
    }

    const QString first = next_card_number(app_.games().cards().get_or_insert(game_name));
    const QString last = decimal_plus(first, 2 * static_cast<std::uint64_t>(*sheets) - 1);
    const OutputFolder folder = card_output_folder(app_.paths().user_home, app_.paths().data_folder);
    const QString filename = card_file_name(game_name, first, last);
    const QString pdf_path = QDir(folder.path).filePath(filename);

    SheetRequest request;
    request.game_name = game_name;
    request.first_number = first;
    request.sheets = *sheets;
    request.brand_line = app_.build_settings().brand_line;
    request.font_size_pt = app_.settings().card_font_size();
    request.logo_path = app_.resources().has_logo ? app_.resources().logo_path : QString();
    request.qr_path = app_.resources().has_qr ? app_.resources().qr_path : QString();
    request.pdf_path = pdf_path;
    request.paper = paper_;
    if (!add_phone_codes(request))
        return;
    PrintedSheets done{game_name, folder, filename, pdf_path, first, *sheets, {}, {}};
    if (*sheets <= SHEETS_PRINTED_AT_ONCE) {
        done.printed = print_card_sheets(request, *app_.games().current(), app_.games().cards(),
                                         *QRandomGenerator::global(), &done.outcome);
        finish(done);
        return;
    }

    // The worker draws into its own copy of the game's stored cards (the drawing avoids their lines)
    // and shares nothing with the UI thread; the new cards join the card memory when it is done.
    auto own_cards = std::make_shared<CardDatabase>();
    if (const GameCards* stored = app_.games().cards().get(game_name))
        own_cards->set(game_name, *stored);
    auto* progress =
        new QProgressDialog(QStringLiteral("Printing %1 sheets (2 cards per sheet)...").arg(*sheets),
                            QString(), 0, 0, app_.root());
    progress->setWindowTitle(QStringLiteral("Print"));
    progress->setAccessibleName(QStringLiteral("Printing"));
    progress->setWindowModality(Qt::NonModal);
    progress->setAttribute(Qt::WA_DeleteOnClose);
    progress->setMinimumDuration(0);
    progress->show();
    progress_ = progress;
    if (!posts_)
        posts_ = std::make_unique<PostTarget>();
    std::array<quint32, 4> seed{};
    QRandomGenerator::global()->fillRange(seed.data(), seed.size());
    // The drawn cards, handed back once the worker is done; dropped once this part has gone.
    auto drawn_back = posting<PrintedSheets>(posts_->box(), [this, own_cards](const PrintedSheets& done) {
        if (progress_)
            progress_->close();
        progress_.clear();
        // Drawn cards are recorded even when the PDF then failed, as in a printing done at once.
        if (const GameCards* drawn = own_cards->get(done.game_name)) {
            GameCards& stored = app_.games().cards().get_or_insert(done.game_name);
            QString number = done.first_number;
            for (int i = 0; i < 2 * done.sheets; ++i, number = decimal_plus(number, 1))
                if (const QStringList* titles = drawn->get(number))
                    stored.set(number, *titles);
        }
        finish(done);
    });
    // A copy of the playlist keeps the drawing independent of the library while it runs.
    run_detached([drawn_back, request, playlist = *app_.games().current(), own_cards, seed, done]() mutable {
        QRandomGenerator random(seed.data(), seed.size());
        done.printed = print_card_sheets(request, playlist, *own_cards, random, &done.outcome);
        drawn_back(std::move(done));
    });
}

bool Printing::add_phone_codes(SheetRequest& request) {
    QStringList numbers;
    QString number = request.first_number;
    for (int i = 0; i < 2 * request.sheets; ++i, number = decimal_plus(number, 1))
        numbers << number;
    const std::optional<GameCodes> codes = app_.players().codes_for_printing(request.game_name, numbers);
    if (!codes)
        return false;
    for (auto it = codes->cbegin(); it != codes->cend(); ++it)
        request.joins.insert(it.key(), CardJoin{QString::fromStdString(printed_join_code(it.value().toStdString())),
                                                app_.players().card_link(it.value())});
    return true;
}

void Printing::finish(const PrintedSheets& done) {
    app_.players().cards_changed();
    const OutputFolder& folder = done.folder;
    const QString& filename = done.filename;
    const QString& pdf_path = done.pdf_path;
    if (!done.printed) {
        app_.dialogs().error(app_.root(), QStringLiteral("Error"),
                             QStringLiteral("The card sheets could not be saved to %1:\n%2")
                                 .arg(QDir::toNativeSeparators(pdf_path), done.printed.error));
        return;
    }
    app_.insight().update();
    if (Status saved = app_.games().save_cards_memory(); !saved) {
        app_.dialogs().error(
            app_.root(), QStringLiteral("Error"),
            QStringLiteral("The cards were saved to %1:\n%2\nbut the card memory could not be saved, so "
                           "they cannot be verified after a restart:\n%3")
                .arg(folder.shown, filename, saved.error));
        return;
    }
    if (Status opened = app_.dialogs().open_with_system(pdf_path); !opened) {
        app_.dialogs().error(app_.root(), QStringLiteral("Error"),
                             QStringLiteral("Saved to %1:\n%2\nbut the PDF could not be opened:\n%3")
                                 .arg(folder.shown, filename, opened.error));
        return;
    }
    app_.dialogs().info(app_.root(), QStringLiteral("Success"),
                        QStringLiteral("Saved to %1:\n%2").arg(folder.shown, filename) +
                            shared_line_note(done.outcome.cards_sharing_a_line, 2 * done.sheets));
}
