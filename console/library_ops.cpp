// The application object's operations on the game library. Decisions live in the core files; these
// stay short and own the dialogs and the widgets.
#include "console/qel_bingo_app.h"
#include "console/insight.h"
#include "console/show.h"
#include "console/wheel.h"
#include "library/folder_scan.h"
#include "base/json_text.h"
#include "library/library_file.h"
#include "console/scan_feedback.h"

#include <atomic>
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

// The names in the library's own iteration order, which is the order the game selector lists them
// in.
QStringList game_names(const GamesLibrary& library) {
    QStringList names;
    for (const auto& [name, playlist] : library)
        names << name;
    return names;
}

// The leftovers of saves killed before their rename, for the two data files and every other
// "qel_*.json" data file in the folder. Run once the data files have been read.
void remove_data_file_leftovers(const ProgramPaths& paths) {
    // The two main data files are listed first. Any other matching data file is added only if it
    // is not already named, so no name is passed twice.
    QStringList names{QFileInfo(paths.library_file).fileName(), QFileInfo(paths.cards_file).fileName()};
    for (const QString& name : QDir(paths.data_folder).entryList({QStringLiteral("qel_*.json")}, QDir::Files))
        if (!names.contains(name))
            names << name;
    remove_save_leftovers(paths.data_folder, names);
}

// Null when no game has this name. A game stored with a null list gets a new empty list written
// into the library in place, so the caller and the library share one non-null list object.
PlaylistRef playlist_of(GamesLibrary& library, const QString& name) {
    PlaylistRef* found = library.get(name);
    if (!found)
        return nullptr;
    if (!*found)
        *found = std::make_shared<Playlist>();
    return *found;
}

// Rebuilds the tree from nothing: one row per song title, in playlist order, added in a single
// batch. A null tree is left alone.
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
    if (!tree)
        return std::nullopt;
    // Rows are compared as numbers. Selection order does not matter: rows 7, 2 and 5 selected in
    // that order give 2. Items that are not top-level report a row below zero and are skipped.
    std::optional<int> top;
    for (QTreeWidgetItem* item : tree->selectedItems()) {
        const int row = tree->indexOfTopLevelItem(item);
        if (row >= 0 && (!top || row < *top))
            top = row;
    }
    return top;
}

// Always reloads the names from the library. With no text, the typed text is left as
// replace_selector_list leaves it; with a text, that text is put in the edit field.
void set_selector(QELBingoApp& app, const std::optional<QString>& text) {
    if (!app.game_selector)
        return;
    replace_selector_list(app.game_selector, game_names(app.games_library));
    if (text)
        app.game_selector->setEditText(*text);
}

QString selector_text(const QELBingoApp& app) {
    return app.game_selector ? app.game_selector->currentText() : QString();
}

} // namespace

// A missing file keeps whatever library is already in memory. An unreadable file empties it, so no
// half-read library is used.
void QELBingoApp::load_library() {
    LibraryLoad load = load_library_file(paths.library_file);
    switch (load.outcome) {
    case LibraryLoad::Outcome::missing:
        break;
    case LibraryLoad::Outcome::loaded:
        games_library = std::move(load.library);
        break;
    case LibraryLoad::Outcome::unreadable:
        games_library.clear();
        break;
    }
}

// Returns the status so callers can react. When the save fails, the library in memory is left as
// it was, and the host sees the error text.
Status QELBingoApp::save_library() {
    Status saved = save_library_file(paths.library_file, games_library);
    if (!saved)
        dialogs.error(root, QStringLiteral("Save Error"),
                      QStringLiteral("The game library could not be saved. Your changes are kept while the "
                                     "program runs.\n\n%1")
                          .arg(saved.error));
    return saved;
}

// Drops every song whose normalised path is empty or names no existing file. Example: a game of 3
// songs with 1 missing file keeps 2 and marks a change. A game with all 3 missing is erased
// instead, because its kept list is empty. The library is written only when something changed.
void QELBingoApp::local_cleanup() {
    bool changed = false;
    std::vector<QString> emptied;
    for (const QString& name : games_library.keys()) {
        const PlaylistRef playlist = playlist_of(games_library, name);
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
        games_library.erase(name);
        changed = true;
    }
    if (changed)
        save_library();
    // Runs whether or not anything changed, once the library has been decided.
    remove_data_file_leftovers(paths);
}

void QELBingoApp::refresh_library_ui() {
    set_selector(*this, std::nullopt);
    const PlaylistRef playlist = playlist_of(games_library, selector_text(*this));
    if (!playlist)
        return;
    // Compares list objects, not contents. Reselecting the same game keeps the queued positions.
    if (playlist != current_playlist) {
        // Another list now: a queued position past its end would name no track.
        show().forget_positions_from(static_cast<int>(playlist->size()));
    }
    current_playlist = playlist;
    fill_tree(tree, *current_playlist);
}

void QELBingoApp::add_new_game(std::optional<QString> folder, bool auto_name) {
    // With no folder given, a folder dialog opens in Cloud_Playlists under the data folder. The
    // folder is created first so the dialog can open there. Cancelling, or an empty choice, adds
    // nothing.
    if (!folder || folder->isEmpty()) {
        const QString downloads = QDir(paths.data_folder).filePath(QStringLiteral("Cloud_Playlists"));
        QDir().mkpath(downloads);
        folder = dialogs.choose_folder(root, QStringLiteral("Step 2: Select Downloaded Folder"), downloads);
        if (!folder || folder->isEmpty())
            return;
    }
    // The default game name is the last part of the normalised folder path.
    const QString default_name = QFileInfo(normalised_path(*folder)).fileName();
    QString name = default_name;
    if (!auto_name) {
        const auto answer = dialogs.ask_text(root, QStringLiteral("New Game"),
                                             QStringLiteral("Enter Game Name:"), default_name);
        // An empty name cancels like the Cancel button does, so a game never gets an empty name.
        if (!answer || answer->isEmpty())
            return;
        name = *answer;
    }

    auto playlist = std::make_shared<Playlist>();
    {
        // Atomics because the status callback reads these counts while the work callback writes
        // them.
        std::atomic<int> found{0};
        // While titled is below 0, the status shows the search phase. Setting it to 0 switches to
        // the title phase: with 40 files found and 12 titled, the text reads "Reading track
        // titles: 12 of 40".
        std::atomic<int> titled{-1}; // below 0 while the walk runs
        std::vector<AudioFile> files;
        QStringList titles;
        const bool use_tags = components.tag_reader_ok;
        const QString walked = *folder;
        ScanFeedback feedback(root, library_scan_dialog_delay_ms);
        feedback.run(
            [&] {
                files = find_audio_files(walked, [&](int n) { found.store(n, std::memory_order_relaxed); });
                // After the walk, found is set to the final file count, which becomes the "of"
                // figure of the title phase.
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
        playlist->reserve(files.size());
        // Each file is paired with the title at the same index, so the playlist follows the order
        // in which the files were found.
        for (std::size_t i = 0; i < files.size(); ++i)
            playlist->push_back({files[i].path, titles[static_cast<qsizetype>(i)]});
    }
    // A folder with no audio files adds no game and shows no message.
    if (playlist->empty())
        return;

    games_library.set(name, playlist);
    save_library();
    set_selector(*this, name);
    // Loads the new game exactly as picking it in the selector would: the tree, a fresh shuffled
    // order, the counter and the insight.
    on_game_selected();
    dialogs.info(
        root, QStringLiteral("Game Added"),
        QStringLiteral("Game successfully added and locked in!\n\nStep 3: Edit your playlist track names if "
                       "needed by double-clicking them.\n\nStep 4: Go to the '2. PRINTING' section and "
                       "choose how many to print.\n\nOnce printed, your game is completely set up and "
                       "ready to play!"));
}

void QELBingoApp::on_game_selected() {
    const PlaylistRef playlist = playlist_of(games_library, selector_text(*this));
    if (!playlist)
        return;
    current_playlist = playlist;
    fill_tree(tree, *current_playlist);
    // Positions 0 to n−1 in random order. For a 4-song list, {0,1,2,3} might become {2,0,3,1}, and
    // that becomes the queue the show plays from.
    std::vector<int> order(current_playlist->size());
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), *QRandomGenerator::global());
    show().begin_game(std::deque<int>(order.begin(), order.end()));
    if (lbl_song_counter)
        lbl_song_counter->setText(QStringLiteral("Song: 0 / %1").arg(current_playlist->size()));
    // Updated after begin_game so the counts and the forecast start from the new game's empty
    // history.
    insight().update();
    save_show_settings();
}

void QELBingoApp::rename_song_permanent() {
    const auto row = topmost_selected_row(tree);
    // The size check guards against a tree row with no matching song in the list. Only the topmost
    // selected song is renamed.
    if (!row || *row >= static_cast<int>(current_playlist->size()))
        return;
    SongEntry& song = (*current_playlist)[static_cast<std::size_t>(*row)];
    const auto answer =
        dialogs.ask_text(root, QStringLiteral("Rename"), QStringLiteral("Edit Title:"), song.title);
    if (!answer || answer->isEmpty())
        return;
    song.title = *answer;
    tree->topLevelItem(*row)->setText(0, song.title);
    save_library();
}

void QELBingoApp::delete_single_track() {
    const auto row = topmost_selected_row(tree);
    if (!row)
        return;
    if (!dialogs.ask_yes_no(root, QStringLiteral("Delete"), QStringLiteral("Remove track?")))
        return;
    // Checked again after the dialog, against the list as it is at that moment.
    if (*row >= static_cast<int>(current_playlist->size()))
        return;
    // The song is removed from the list, then from the tree, then from the queue, so the tree row
    // and the list index stay in step.
    current_playlist->erase(current_playlist->begin() + *row);
    delete tree->takeTopLevelItem(*row);
    // The queue holds positions: the deleted one must never play, and later ones move down with
    // their tracks so none is skipped or played twice.
    show().forget_position(*row);
    save_library();
}

void QELBingoApp::delete_game() {
    const QString name = selector_text(*this);
    if (name.isEmpty())
        return;
    if (!dialogs.ask_yes_no(root, QStringLiteral("Confirm"), QStringLiteral("Delete '%1'?").arg(name)))
        return;
    // A name not in the library, for example one that was only typed, saves nothing and changes
    // nothing else.
    if (!games_library.erase(name))
        return;
    save_library();
    set_selector(*this, QString());
    if (tree)
        tree->clear();
    // Brings the panel up to date after the game is gone.
    insight().update();
}

void QELBingoApp::wipe_all_memory() {
    if (!dialogs.ask_yes_no(
            root, QStringLiteral("MASTER RESET"),
            QStringLiteral("⚠️ MASTER RESET ⚠️\nThis will permanently DELETE ALL data (libraries "
                           "and cards). Continue?")))
        return;
    // Memory is cleared before the files are removed. A file that does not exist is not counted as
    // a failure.
    games_library.clear();
    card_database.clear();
    QStringList failures;
    for (const QString& path : {paths.library_file, paths.cards_file}) {
        QFile file(path);
        if (QFileInfo(path).isFile() && !file.remove())
            failures << QStringLiteral("Could not delete \"%1\": %2")
                            .arg(QDir::toNativeSeparators(path), file.errorString());
    }
    set_selector(*this, QString());
    if (tree)
        tree->clear();
    insight().update();
    // A failure to reset the show settings joins the same list, so one dialog reports every
    // failure.
    if (const Status reset = reset_show_settings(); !reset) failures << reset.error;
    if (!failures.isEmpty()) {
        // Reporting success here would let the old data come back at the next start.
        dialogs.error(root, QStringLiteral("Reset"), failures.join(QStringLiteral("\n")));
        return;
    }
    dialogs.info(root, QStringLiteral("Reset"), QStringLiteral("System wiped clean."));
}

// Null when the tag reader is not available, so callers fall back to another title.
std::optional<QString> QELBingoApp::get_audio_title(const QString& file_path) const {
    if (!components.tag_reader_ok)
        return std::nullopt;
    return read_tag_title(file_path);
}

QString QELBingoApp::clean_filename(const QString& f) {
    return clean_filename_text(f);
}
