#pragma once
// The keys for running a show from the keyboard or a presenter clicker: one table from key to
// operation, read by the main window's key handling, the buttons' tooltips and the Host Manual.
#include <QList>
#include <QString>
#include <Qt>
#include <optional>

enum class ShowOperation {
    next_song,
    play_pause,
    talkover,
    stop,
    bingo_pause,
    open_tv_screen,
    guest_full_screen,
    leave_full_screen,
};

struct ShowKey {
    Qt::Key key;
    QString name; // as the host reads it on a tooltip or in the manual
};

struct ShowKeyBinding {
    ShowOperation operation;
    QString what; // the button's label, or what the key does when no button does it
    QList<ShowKey> keys;
    QString note; // said after the keys in the manual, may be empty
};

// In the order the manual lists them.
const QList<ShowKeyBinding>& show_key_table();

// The operation of a key pressed with these modifiers. Keys held with Ctrl, Alt or Meta are the
// system's and the entries' (copy, paste, menus), never the show's.
std::optional<ShowOperation> show_operation_for_key(int key, Qt::KeyboardModifiers modifiers);

// "Keys: Right arrow, Page Down, N" or "Key: T": the line a button's tooltip shows.
QString show_keys_tooltip(ShowOperation operation);

// The manual's keys section: starts with an empty line, each line ends with a line break.
QString show_keys_manual_section();
