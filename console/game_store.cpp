// The game library, the selected game and the card memory. Decisions live in the core files; these
// stay short and own the dialogs and the widgets.
#include "console/game_store.h"
#include "base/json_text.h"
#include "cards/card_memory.h"
#include "console/insight.h"
#include "console/main_window_controls.h"
#include "console/night.h"
#include "console/pre_show_check.h"
#include "console/players.h"
#include "console/qel_bingo_app.h"
#include "console/scan_feedback.h"
#include "console/show.h"
#include "console/show_settings_store.h"
#include "console/wheel.h"
#include "library/folder_scan.h"
#include "library/library_file.h"
#include "library/titles.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QRandomGenerator>
#include <QTreeWidget>
#include <algorithm>
#include <atomic>
#include <numeric>

namespace {

// The names come in the library's own iteration order, which becomes the order of the selector's
// list.
QStringList game_names(const GamesLibrary& library) {
    QStringList names;
    for (const auto& [name, playlist] : library)
        names << name;
    return names;
}

// The leftovers of saves killed before their rename, for the two data files and every other
// "qel_*.json" data file in the folder. Run once the data files have been read.
void remove_data_file_leftovers(const ProgramPaths& paths) {
    // The two main files are named even when absent; other qel_*.json files found in the folder
    // are added once each, so no name is passed twice.
    QStringList names{QFileInfo(paths.library_file).fileName(), QFileInfo(paths.cards_file).fileName()};
    for (const QString& name : QDir(paths.data_folder).entryList({QStringLiteral("qel_*.json")}, QDir::Files))
        if (!names.contains(name))
            names << name;
    remove_save_leftovers(paths.data_folder, names);
}

// Returns null only when no game has that name. A game stored with a null list gets a new empty
// list in its place, so a non-null result can always be dereferenced, and edits through it change
// the library's own list.
PlaylistRef playlist_of(GamesLibrary& library, const QString& name) {
    PlaylistRef* found = library.get(name);
    if (!found)
        return nullptr;
    if (!*found)
        *found = std::make_shared<Playlist>();
    return *found;
}

// Builds one row per song, title in column 0, and adds them in one call; tree row i stands for
// playlist entry i, which renaming and deleting rely on.
void fill_tree(QTreeWidget* tree, const Playlist& playlist) {
    if (!tree)
        return;
    tree->clear();
    QList<QTreeWidgetItem*> rows;
    rows.reserve(static_cast<qsizetype>(playlist.size()));
    for (const SongEntry& song : playlist)
        rows << new QTreeWidgetItem(QStringList{song.title});
    tree->addTopLevelItems(rows);
}

// The topmost selected row, whatever order the host selected them in.
std::optional<int> topmost_selected_row(QTreeWidget* tree) {
    // Rows that are not top level give -1 and are passed over. Example: rows 5 then 2 selected
    // gives 2; nothing selected gives nullopt.
    if (!tree)
        return std::nullopt;
    std::optional<int> top;
    for (QTreeWidgetItem* item : tree->selectedItems()) {
        const int row = tree->indexOfTopLevelItem(item);
        if (row >= 0 && (!top || row < *top))
            top = row;
    }
    return top;
}

// An empty QString clears the edit text; nullopt leaves it as replace_selector_list left it.
void set_selector(QComboBox* selector, const GamesLibrary& library, const std::optional<QString>& text) {
    if (!selector)
        return;
    replace_selector_list(selector, game_names(library));
    if (text)
        selector->setEditText(*text);
}

QString selector_text(const QComboBox* selector) {
    return selector ? selector->currentText() : QString();
}

} // namespace

GameStore::GameStore(QELBingoApp& app) : app_(app) {}

// Compares the shared pointers, not the tracks: a copy with equal tracks is in no game. The first
// match in iteration order wins.
QString GameStore::current_name() const {
    for (const auto& [name, playlist] : library_)
        if (playlist == current_)
            return name;
    return {};
}

// A missing file leaves the library as it was; an unreadable one empties it.
void GameStore::load_library() {
    LibraryLoad load = load_library_file(app_.paths().library_file);
    switch (load.outcome) {
    case LibraryLoad::Outcome::missing:
        break;
    case LibraryLoad::Outcome::loaded:
        library_ = std::move(load.library);
        break;
    case LibraryLoad::Outcome::unreadable:
        library_.clear();
        break;
    }
}

// The error box is shown here, so callers only need the returned status to decide whether to go
// on.
Status GameStore::save_library() {
    Status saved = save_library_file(app_.paths().library_file, library_);
    if (!saved)
        app_.dialogs().error(
            app_.root(), QStringLiteral("Save Error"),
            QStringLiteral("The game library could not be saved. Your changes are kept while the "
                           "program runs.\n\n%1")
                .arg(saved.error));
    return saved;
}

// Example: a game of 10 tracks whose 3 files are gone keeps the other 7 in their order; a game
// with none left is erased instead. The library is saved only when something was dropped, but
// leftovers are swept every time.
void GameStore::local_cleanup() {
    bool changed = false;
    std::vector<QString> emptied;
    for (const QString& name : library_.keys()) {
        const PlaylistRef playlist = playlist_of(library_, name);
        Playlist kept;
        kept.reserve(playlist->size());
        for (const SongEntry& song : *playlist)
            if (const QString path = normalised_path(song.file); !path.isEmpty() && QFileInfo::exists(path))
                kept.push_back(song);
        if (kept.size() != playlist->size())
            changed = true;
        if (kept.empty())
            emptied.push_back(name);
        else
            playlist->swap(kept); // the same list object: anything that refers to it sees the pruning
    }
    for (const QString& name : emptied) {
        library_.erase(name);
        changed = true;
    }
    if (changed)
        save_library();
    remove_data_file_leftovers(app_.paths());
}

// When the selector's text names no game, the current list and the tree stay as they were.
void GameStore::refresh_library_ui() {
    set_selector(app_.ui().game_selector, library_, std::nullopt);
    const PlaylistRef playlist = playlist_of(library_, selector_text(app_.ui().game_selector));
    if (!playlist)
        return;
    if (playlist != current_) {
        // Another list now: a queued position past its end would name no track.
        app_.show().forget_positions_from(static_cast<int>(playlist->size()));
    }
    current_ = playlist;
    fill_tree(app_.ui().tree, *current_);
}

// Without a folder the host is asked for one, starting in Cloud_Playlists under the data folder,
// which is made first so the chooser can open there. The name defaults to the folder's last part,
// e.g. "/music/Eighties" gives "Eighties"; auto_name skips the question. A cancelled or empty
// answer adds nothing.
void GameStore::add_new_game(std::optional<QString> folder, bool auto_name) {
    if (!folder || folder->isEmpty()) {
        const QString downloads = QDir(app_.paths().data_folder).filePath(QStringLiteral("Cloud_Playlists"));
        QDir().mkpath(downloads);
        folder = app_.dialogs().choose_folder(app_.root(), QStringLiteral("Step 2: Select Downloaded Folder"),
                                              downloads);
        if (!folder || folder->isEmpty())
            return;
    }
    const QString default_name = QFileInfo(normalised_path(*folder)).fileName();
    QString name = default_name;
    if (!auto_name) {
        const auto answer = app_.dialogs().ask_text(app_.root(), QStringLiteral("New Game"),
                                                    QStringLiteral("Enter Game Name:"), default_name);
        if (!answer || answer->isEmpty())
            return;
        name = *answer;
    }

    auto playlist = std::make_shared<Playlist>();
    {
        // The counters are shared with the progress text, which reads them while the scan runs;
        // relaxed order is enough for counts that are only shown. Example: 120 files found and 45
        // titled gives "Reading track titles: 45 of 120".
        std::atomic<int> found{0};
        std::atomic<int> titled{-1}; // below 0 while the walk runs
        std::vector<AudioFile> files;
        QStringList titles;
        const bool use_tags = app_.components().tag_reader_ok;
        const QString walked = *folder;
        ScanFeedback feedback(app_.root(), scan_dialog_delay_ms_);
        feedback.run(
            [&] {
                files = find_audio_files(walked, [&](int n) { found.store(n, std::memory_order_relaxed); });
                found.store(static_cast<int>(files.size()), std::memory_order_relaxed);
                titled.store(0, std::memory_order_relaxed);
                titles = titles_of_files(files, use_tags,
                                         [&](int done) { titled.store(done, std::memory_order_relaxed); });
            },
            [&] {
                const int done = titled.load(std::memory_order_relaxed);
                if (done < 0)
                    return QStringLiteral("Looking for audio files: %1 found")
                        .arg(found.load(std::memory_order_relaxed));
                return QStringLiteral("Reading track titles: %1 of %2")
                    .arg(done)
                    .arg(found.load(std::memory_order_relaxed));
            });
        // titles must hold one entry per file, in the same order, since both are indexed by i.
        playlist->reserve(files.size());
        for (std::size_t i = 0; i < files.size(); ++i)
            playlist->push_back({files[i].path, titles[static_cast<qsizetype>(i)]});
    }
    // A folder without audio files adds no game and shows no message.
    if (playlist->empty())
        return;

    // Saved before selecting, then on_game_selected makes the new list current and starts a game
    // on it.
    library_.set(name, playlist);
    save_library();
    set_selector(app_.ui().game_selector, library_, name);
    on_game_selected();
    app_.dialogs().info(
        app_.root(), QStringLiteral("Game Added"),
        QStringLiteral("Game successfully added and locked in!\n\nStep 3: Edit your playlist track names if "
                       "needed by double-clicking them.\n\nStep 4: Go to the '2. PRINTING' section and "
                       "choose how many to print.\n\nOnce printed, your game is completely set up and "
                       "ready to play!"));
}

// An unknown name changes nothing. The show gets a random order of positions, not titles: 4 tracks
// may give 2, 0, 3, 1. The night, players, song counter ("Song: 0 / 4"), insight and clip check
// follow, and the settings are saved.
void GameStore::on_game_selected() {
    const PlaylistRef playlist = playlist_of(library_, selector_text(app_.ui().game_selector));
    if (!playlist)
        return;
    current_ = playlist;
    fill_tree(app_.ui().tree, *current_);
    std::vector<int> order(current_->size());
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), *QRandomGenerator::global());
    app_.show().begin_game(std::deque<int>(order.begin(), order.end()));
    app_.night().game_chosen(selector_text(app_.ui().game_selector), int(current_->size()));
    app_.players().show_changed();
    if (app_.ui().lbl_song_counter)
        app_.ui().lbl_song_counter->setText(QStringLiteral("Song: 0 / %1").arg(current_->size()));
    app_.insight().update();
    app_.precheck().keep_clips_measured();
    app_.settings().save();
}

// A row past the list's end means tree and list are out of step, and nothing is renamed. A row
// exists only when the tree does, so the tree is not null below. The new title goes into the
// shared list, so the library holds it too.
void GameStore::rename_song_permanent() {
    const auto row = topmost_selected_row(app_.ui().tree);
    if (!row || *row >= static_cast<int>(current_->size()))
        return;
    SongEntry& song = (*current_)[static_cast<std::size_t>(*row)];
    const auto answer = app_.dialogs().ask_text(app_.root(), QStringLiteral("Rename"),
                                                QStringLiteral("Edit Title:"), song.title);
    if (!answer || answer->isEmpty())
        return;
    song.title = *answer;
    app_.ui().tree->topLevelItem(*row)->setText(0, song.title);
    save_library();
}

// The row is checked against the list only after the question. Example: with positions 1, 4 and 6
// queued, deleting row 4 leaves 1 and 5 queued, so the track that was at 6 still plays once.
void GameStore::delete_single_track() {
    const auto row = topmost_selected_row(app_.ui().tree);
    if (!row)
        return;
    if (!app_.dialogs().ask_yes_no(app_.root(), QStringLiteral("Delete"), QStringLiteral("Remove track?")))
        return;
    if (*row >= static_cast<int>(current_->size()))
        return;
    current_->erase(current_->begin() + *row);
    delete app_.ui().tree->takeTopLevelItem(*row);
    // The queue holds positions: the deleted one must never play, and later ones move down with
    // their tracks so none is skipped or played twice.
    app_.show().forget_position(*row);
    save_library();
}

// erase returning false means no game had that name, and nothing is saved. Only the library loses
// the game: its entry in the card memory is not touched here.
void GameStore::delete_game() {
    const QString name = selector_text(app_.ui().game_selector);
    if (name.isEmpty())
        return;
    // No is the default: Enter or a clicker's key never deletes a game.
    if (!app_.dialogs().ask_yes_no_default_no(app_.root(), QStringLiteral("Confirm"),
                                              QStringLiteral("Delete '%1'?").arg(name)))
        return;
    if (!library_.erase(name))
        return;
    save_library();
    set_selector(app_.ui().game_selector, library_, QString());
    if (app_.ui().tree)
        app_.ui().tree->clear();
    app_.insight().update();
}

// A blank answer is refused, but an accepted name keeps any spaces around it. A name is refused
// when either the library or the card memory already uses it, so one game's cards never join
// another's.
void GameStore::rename_game() {
    const QString name = selector_text(app_.ui().game_selector);
    const QString title = QStringLiteral("Rename Game");
    if (!library_.contains(name)) {
        app_.dialogs().info(app_.root(), title,
                            name.isEmpty()
                                ? QStringLiteral("Choose the game to rename in the game box first.")
                                : QStringLiteral("There is no game named '%1'.").arg(name));
        return;
    }
    const auto answer =
        app_.dialogs().ask_text(app_.root(), title, QStringLiteral("New name for '%1':").arg(name), name);
    if (!answer || answer->trimmed().isEmpty() || *answer == name)
        return;
    const QString renamed = *answer;
    if (library_.contains(renamed) || cards_.contains(renamed)) {
        app_.dialogs().warning(
            app_.root(), title,
            QStringLiteral("The name '%1' is already in use. Choose another name.").arg(renamed));
        return;
    }
    // The printed cards follow the game: a card checked after the rename is found under the new name.
    // Both files are replaced whole; when either cannot be, the game keeps its old name in both.
    const bool has_cards = cards_.contains(name);
    // Used forwards for the rename and backwards to undo it, so both stores always move together.
    const auto rename_all = [&](const QString& from, const QString& to) {
        library_.rename(from, to);
        if (has_cards)
            cards_.rename(from, to);
    };
    rename_all(name, renamed);
    const Status library_saved = save_library_file(app_.paths().library_file, library_);
    // The card file is written only after the library file saved, and only for a game that has
    // cards.
    const Status cards_saved = library_saved && has_cards ? save_cards_memory() : Status::success();
    // When the library saved but the cards did not, the library file is written again with the old
    // name so the two files agree. The message gives the reason of the save that failed.
    if (!library_saved || !cards_saved) {
        rename_all(renamed, name);
        if (library_saved)
            save_library_file(app_.paths().library_file, library_);
        app_.dialogs().error(
            app_.root(), QStringLiteral("Save Error"),
            QStringLiteral("The game keeps its name '%1': the new name could not be saved.\n\n%2")
                .arg(name, library_saved ? cards_saved.error : library_saved.error));
        return;
    }
    // Only after both saves succeed do the selector, players, insight and settings take the new
    // name.
    set_selector(app_.ui().game_selector, library_, renamed);
    app_.players().game_renamed(name, renamed);
    app_.insight().update();
    app_.settings().save();
}

QString game_library_manual_section() {
    return QStringLiteral(
        "\nRENAMING A GAME\n"
        "   - RENAME GAME (beside DELETE GAME) gives the game named in the game box a new name. Its printed "
        "cards go with it and are checked under the new name. A name another game already has is refused.\n");
}

// Memory and show are cleared before the files are touched, so they stay cleared even when a
// deletion fails. A file that is not there counts as deleted; each failure, including the settings
// reset, adds one line to the error box.
void GameStore::wipe_all_memory() {
    if (!app_.dialogs().ask_yes_no_default_no(
            app_.root(), QStringLiteral("MASTER RESET"),
            QStringLiteral("⚠️ MASTER RESET ⚠️\nThis will permanently DELETE ALL data (libraries "
                           "and cards). Continue?")))
        return;
    library_.clear();
    cards_.clear();
    // The wiped game goes from the show too: nothing of it may play on, stay current or be shown.
    current_ = std::make_shared<Playlist>();
    app_.show().start_over();
    QStringList failures;
    for (const QString& path : {app_.paths().library_file, app_.paths().cards_file}) {
        QFile file(path);
        if (QFileInfo(path).isFile() && !file.remove())
            failures << QStringLiteral("Could not delete \"%1\": %2")
                            .arg(QDir::toNativeSeparators(path), file.errorString());
    }
    set_selector(app_.ui().game_selector, library_, QString());
    if (app_.ui().tree)
        app_.ui().tree->clear();
    app_.insight().update();
    if (const Status reset = app_.settings().reset(); !reset)
        failures << reset.error;
    if (!failures.isEmpty()) {
        // Reporting success here would let the old data come back at the next start.
        app_.dialogs().error(app_.root(), QStringLiteral("Reset"), failures.join(QStringLiteral("\n")));
        return;
    }
    app_.dialogs().info(app_.root(), QStringLiteral("Reset"), QStringLiteral("System wiped clean."));
}

// The memory takes what the reader returned even from a damaged file. When that file cannot be
// moved aside, saves are blocked until it can be.
void GameStore::load_cards_memory() {
    LoadedCardMemory loaded = read_card_memory_file(app_.paths().cards_file);
    if (loaded.damaged) {
        // Kept aside at once, so the next save cannot destroy what the host may still want to rescue.
        if (keep_unreadable_file_aside(app_.paths().cards_file).isEmpty())
            cards_file_blocked_ = true;
    }
    cards_ = std::move(loaded.cards);
}

// While blocked and the file still exists, each save first tries again to move it aside and writes
// nothing if that fails. Once it is moved or gone, the flag is cleared and the whole memory
// written at once.
Status GameStore::save_cards_memory() {
    const QString& file = app_.paths().cards_file;
    if (cards_file_blocked_ && QFileInfo::exists(file)) {
        if (keep_unreadable_file_aside(file).isEmpty())
            return Status::failure(
                QStringLiteral("The damaged file %1 could not be moved aside, so it was not overwritten.")
                    .arg(QDir::toNativeSeparators(file)));
    }
    cards_file_blocked_ = false;
    return write_file_atomically(file, card_memory_text(cards_));
}
