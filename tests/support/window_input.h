#pragma once
// Input as the platform delivers it: every key, wheel notch, click and drop goes to the top-level
// window's QWindow through Qt's window-system interface, so focus proxies, event filters, propagation
// to parents and drop-target search act exactly as for a person's keyboard, mouse and file manager.
#include <QPoint>
#include <QString>
#include <QStringList>
#include <Qt>
#include <string>

class QMimeData;
class QWidget;

// Shows the window and waits until it can take input.
void show_for_input(QWidget* top);

// Press and release of one key; `text` is what the key types (empty for keys that type nothing).
void press_key(QWidget* top, Qt::Key key, const QString& text = {}, bool auto_repeat = false);
void release_key(QWidget* top, Qt::Key key, const QString& text = {}, bool auto_repeat = false);
void key_click(QWidget* top, Qt::Key key, const QString& text = {});
// A key pressed with modifiers held (Ctrl+A, Shift+Home): each modifier key goes down first and comes
// up last, with its own press and release, as a keyboard sends them.
void key_chord(QWidget* top, Qt::KeyboardModifiers modifiers, Qt::Key key);
// Types each character as its key.
void type_text(QWidget* top, const QString& text);
// A key held down: the press, `repeats` auto-repeated release and press pairs as X11 sends them, and
// the final release.
void hold_key(QWidget* top, Qt::Key key, const QString& text, int repeats);

// A left click on the middle of `target`.
void click_on(QWidget* target);

// The pointer moved onto the middle of `target` and left resting there (a tooltip follows).
void point_at(QWidget* target);

// One wheel event over the middle of `target` (angle delta, 120 per notch away from the user).
void wheel_over(QWidget* target, int delta);

// A drag from another application entering the window over `target`, then the drop there. Returns
// whether the window accepted the drop.
bool drop_over(QWidget* target, const QMimeData* data);

// Texts as std::string, so that test failures print them readably.
inline std::string str(const QString& s) {
    return s.toStdString();
}
inline std::string str(const QStringList& l) {
    return l.join(QStringLiteral(" | ")).toStdString();
}
