#pragma once
// The game library, the game selected in it and the card memory: their files, and the host's
// operations on them (adding a folder, renaming and deleting tracks, renaming and deleting a game,
// MASTER RESET).
// Part of the application (QELBingoApp::games()); UI thread only.
#include "base/result.h"
#include "game/card_types.h"
#include "game/library_types.h"

#include <QString>
#include <optional>

class QELBingoApp;

class GameStore {
  public:
    explicit GameStore(QELBingoApp& app);

    // ---- the two data files ----
    void load_library();
    // A failure is shown in an error box naming the file and the reason (and returned); the library
    // stays in memory and the old file stays whole.
    Status save_library();
    void load_cards_memory();
    Status save_cards_memory();
    // Tracks whose files have gone leave their games, emptied games leave the library, and leftovers of
    // interrupted saves leave the data folder. Run once at start.
    void local_cleanup();

    // ---- the host's operations ----
    void refresh_library_ui();
    void add_new_game(std::optional<QString> folder = std::nullopt, bool auto_name = false);
    void on_game_selected();
    void rename_song_permanent();
    void delete_single_track();
    void delete_game();
    // RENAME GAME: the game named in the selector takes a new name, and its printed cards go with it.
    void rename_game();
    void wipe_all_memory();

    // ---- what is kept ----
    GamesLibrary& library() { return library_; }
    const GamesLibrary& library() const { return library_; }
    // The selected game's track list; an empty list before any selection.
    const PlaylistRef& current() const { return current_; }
    void set_current(PlaylistRef playlist) { current_ = std::move(playlist); }
    // The name under which the current list is kept, or empty when it is in no game.
    QString current_name() const;
    CardDatabase& cards() { return cards_; }
    const CardDatabase& cards() const { return cards_; }

    // A folder scan shows its progress box once it has run this long.
    void set_scan_dialog_delay_ms(int ms) { scan_dialog_delay_ms_ = ms; }

  private:
    QELBingoApp& app_;
    GamesLibrary library_;
    PlaylistRef current_ = std::make_shared<Playlist>();
    CardDatabase cards_;
    // The card memory file was damaged and could not be moved aside: it must not be overwritten yet.
    bool cards_file_blocked_ = false;
    int scan_dialog_delay_ms_ = 300;
};

// The host manual's lines on renaming a game: starts with an empty line, each line ends with a line break.
QString game_library_manual_section();
