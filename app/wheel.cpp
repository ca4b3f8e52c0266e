/*
 * Installs application-wide event filters. Every wheel event goes to QELBingoApp::_on_mousewheel,
 * which scrolls the main area by tenths of its viewport unless the pointer is over an item view or
 * scrollbar. Key releases in the game selector's line edit rerun the library search.
 * replace_selector_list refills a combo box without firing its signals and keeps what the user had
 * typed.
 */
#include "app/wheel.h"
#include "app/qel_bingo_app.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextEdit>
#include <QWheelEvent>
#include <cmath>

namespace {
class WheelFilter : public QObject {
  public:
    WheelFilter(QELBingoApp* app, QObject* parent) : QObject(parent), app_(app) {}
    bool eventFilter(QObject* receiver, QEvent* event) override {
        if (event->type() != QEvent::Wheel)
            return false;
        // True consumes the event, so Qt does not deliver it to the receiver.
        return app_->_on_mousewheel(receiver, event);
    }

  private:
    QELBingoApp* app_;
};

class KeyReleaseFilter : public QObject {
  public:
    KeyReleaseFilter(QELBingoApp* app, QObject* parent) : QObject(parent), app_(app) {}
    bool eventFilter(QObject*, QEvent* event) override {
        // A release comes after the edit has applied the key, so the search sees the new text.
        if (event->type() == QEvent::KeyRelease)
            app_->search_main_library();
        // False in every case, so the line edit still handles its own keys.
        return false;
    }

  private:
    QELBingoApp* app_;
};

// Tables, lists and scrollbars scroll by their own means.
bool scrolls_itself(QObject* receiver) {
    // Walks up the parents but stops at the first window, so a dialog's widgets never match the
    // main window's views.
    for (QObject* o = receiver; o; o = o->parent()) {
        if (qobject_cast<QAbstractItemView*>(o) || qobject_cast<QScrollBar*>(o))
            return true;
        if (o->isWidgetType() && static_cast<QWidget*>(o)->isWindow())
            break;
    }
    return false;
}

// A text area (the manual's) scrolls itself and lets the main area scroll with it.
bool is_text_area(QObject* receiver) {
    for (QObject* o = receiver; o; o = o->parent()) {
        if (qobject_cast<QTextEdit*>(o) || qobject_cast<QPlainTextEdit*>(o))
            return true;
        if (o->isWidgetType() && static_cast<QWidget*>(o)->isWindow())
            break;
    }
    return false;
}
} // namespace

// One wheel notch is 120 units of angle delta. For example, 240 gives -2 steps (up), -360 gives 3,
// and 60 gives trunc(-0.5) = 0, so there is no scroll.
int wheel_steps(int delta) { return static_cast<int>(std::trunc(-static_cast<double>(delta) / 120.0)); }

// Installed on the application object, so it sees events for every object. Parented to app->root,
// so it is deleted with that root.
void install_wheel_handler(QELBingoApp* app) { qApp->installEventFilter(new WheelFilter(app, app->root)); }

void install_key_release_hook(QELBingoApp* app) {
    app->game_selector->lineEdit()->installEventFilter(new KeyReleaseFilter(app, app->game_selector));
}

bool QELBingoApp::_on_mousewheel(QObject* receiver, QEvent* event) {
    try {
        auto* wheel = static_cast<QWheelEvent*>(event);
        // Qt offers one wheel event to each parent in turn when a widget ignores it; act on it once.
        static const QWheelEvent* last_event = nullptr;
        // The last handled event is held in statics shared by all calls, and is matched by address
        // and timestamp.
        static quint64 last_stamp = 0;
        if (wheel == last_event && wheel->timestamp() == last_stamp)
            return true;
        last_event = wheel;
        last_stamp = wheel->timestamp();
        // The view or scrollbar gets the event untouched.
        if (scrolls_itself(receiver))
            return false;
        const int delta = wheel->angleDelta().y();
        // An event with no vertical delta is still consumed, except over a text area.
        if (delta == 0)
            return !is_text_area(receiver);
        const int steps = wheel_steps(delta);
        if (steps != 0 && main_canvas) {
            // A tenth of the viewport height, at least 1 pixel. With a 600-pixel viewport, two
            // notches forward move the scrollbar by -120.
            const int step = std::max(1, main_canvas->viewport()->height() / 10);
            main_scrollbar->setValue(main_scrollbar->value() + steps * step);
        }
        // Over a text area this returns false, so the text scrolls too, as well as the main area.
        return !is_text_area(receiver);
    } catch (...) {
        return false;
    }
}

void replace_selector_list(QComboBox* selector, const QStringList& names) {
    QLineEdit* edit = selector->lineEdit();
    // Without a line edit, the current text is kept and the cursor position is taken as 0.
    const QString text = edit ? edit->text() : selector->currentText();
    const int cursor = edit ? edit->cursorPosition() : 0;
    // Blocks the selector's signals while it is cleared and refilled, so no selection handlers run
    // for the temporary states.
    const QSignalBlocker block(selector);
    selector->clear();
    selector->addItems(names);
    // No item is selected; the typed text wiped by clear() is put back below.
    selector->setCurrentIndex(-1);
    if (edit) {
        edit->setText(text);
        edit->setCursorPosition(cursor);
    }
}
