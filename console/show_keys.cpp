/*
 * Keeps one fixed table of show keys, and three readers walk it in row order.
 * show_operation_for_key maps a pressed key to its step, show_keys_tooltip builds a button's
 * tooltip, and show_keys_manual_section writes the manual's list. Editing a row therefore changes
 * key handling, tooltips and manual text together.
 */
#include "console/show_keys.h"

#include <QStringList>

// The table is built on the first call and lives for the rest of the run, so the returned
// reference stays valid.
const QList<ShowKeyBinding>& show_key_table() {
    // Presenter clickers send Page Down / Page Up for their arrows, "." or B for the blank-screen
    // button, F5 for "start presentation" and Escape for "end": each of those lands on a show step.
    static const QList<ShowKeyBinding> table = {
        {ShowOperation::next_song,
         QStringLiteral("NEXT SONG >>"),
         {{Qt::Key_Right, QStringLiteral("Right arrow")},
          {Qt::Key_PageDown, QStringLiteral("Page Down")},
          {Qt::Key_N, QStringLiteral("N")}},
         {}},
        {ShowOperation::play_pause,
         QStringLiteral("PLAY / PAUSE"),
         {{Qt::Key_Space, QStringLiteral("Space")}, {Qt::Key_PageUp, QStringLiteral("Page Up")}},
         {}},
        {ShowOperation::talkover, QStringLiteral("TALKOVER"), {{Qt::Key_T, QStringLiteral("T")}}, {}},
        {ShowOperation::stop,
         QStringLiteral("STOP"),
         {{Qt::Key_S, QStringLiteral("S")}},
         QStringLiteral("asks first, as the button does")},
        {ShowOperation::bingo_pause,
         QStringLiteral("BINGO / PAUSE"),
         {{Qt::Key_B, QStringLiteral("B")}, {Qt::Key_Period, QStringLiteral(". (period)")}},
         {}},
        {ShowOperation::open_tv_screen,
         QStringLiteral("OPEN TV SCREEN"),
         {{Qt::Key_F5, QStringLiteral("F5")}},
         {}},
        {ShowOperation::guest_full_screen,
         QStringLiteral("TV screen full screen on / off"),
         {{Qt::Key_F11, QStringLiteral("F11")}},
         QStringLiteral("opens the TV screen first when it is closed")},
        {ShowOperation::leave_full_screen,
         QStringLiteral("TV screen back to a window"),
         {{Qt::Key_Escape, QStringLiteral("Escape")}},
         {}},
    };
    return table;
}

std::optional<ShowOperation> show_operation_for_key(int key, Qt::KeyboardModifiers modifiers) {
    // Shift is not in the refused set, so Shift+Space still plays or pauses, while Ctrl+N returns
    // nothing.
    if (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return std::nullopt;
    // The first row holding the key wins. No key appears in two rows, so row order decides only if
    // a duplicate is added.
    for (const ShowKeyBinding& binding : show_key_table())
        for (const ShowKey& k : binding.keys)
            if (k.key == key)
                return binding.operation;
    return std::nullopt;
}

namespace {
QString key_names(const ShowKeyBinding& binding) {
    QStringList names;
    for (const ShowKey& k : binding.keys)
        names << k.name;
    return names.join(QStringLiteral(", "));
}
} // namespace

// For example, talkover has one key and gives "Key: T", while play_pause has two and gives "Keys:
// Space, Page Up". An operation without a row gets an empty string.
QString show_keys_tooltip(ShowOperation operation) {
    for (const ShowKeyBinding& binding : show_key_table())
        if (binding.operation == operation)
            return (binding.keys.size() == 1 ? QStringLiteral("Key: ") : QStringLiteral("Keys: ")) +
                   key_names(binding);
    return {};
}

QString show_keys_manual_section() {
    QStringList lines = {
        QString(),
        QStringLiteral("KEYS FOR THE SHOW (KEYBOARD OR PRESENTER CLICKER)"),
    };
    for (const ShowKeyBinding& binding : show_key_table()) {
        // For example, the STOP row becomes "   - STOP: S (asks first, as the button does)". A row
        // with an empty note ends after its keys.
        QString line = QStringLiteral("   - %1: %2").arg(binding.what, key_names(binding));
        if (!binding.note.isEmpty())
            line += QStringLiteral(" (%1)").arg(binding.note);
        lines << line;
    }
    lines << QStringLiteral(
        "   - The keys work anywhere in the main window, except while you type in an entry or "
        "the game selector. Holding a key down does its step only once.");
    lines << QStringLiteral(
        "   - Page Up and Page Down (a clicker's arrows) reach the show wherever you are; the "
        "arrow keys, Home and End move a slider, list or chooser you have clicked.");
    // The leading empty entry makes the text start with a line break, and every line, the last
    // included, gets its own.
    QString text;
    for (const QString& line : lines)
        text += line + QLatin1Char('\n');
    return text;
}
