#include "console/wheel.h"
#include "console/qel_bingo_app.h"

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
#include <QWindow>
#include <cmath>

namespace {
// Tables, lists and scrollbars scroll by their own means.
bool scrolls_itself(QObject* receiver) {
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

QWidget* top_level_of(const QWindow* window) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->windowHandle() == window)
            return w;
    return nullptr;
}

// The wheel handler sees each notch once, where the platform delivers it: at the window. Left to Qt, a
// notch that a table or list cannot use (an empty history list, a table at its end) travels on to the
// parents and ends in the main area's scroll area, which scrolls the page by its own step; and a
// handler on every widget would meet the same notch again on each parent and on the scrollbar that the
// table forwards it to. So the window's notch is decided here once: the widget under the pointer either
// scrolls itself and alone gets the notch, or the main area scrolls.
class WheelFilter : public QObject {
  public:
    WheelFilter(QELBingoApp* app, QObject* parent) : QObject(parent), app_(app) {}
    bool eventFilter(QObject* receiver, QEvent* event) override {
        if (event->type() != QEvent::Wheel)
            return false;
        auto* wheel = static_cast<QWheelEvent*>(event);
        if (receiver->isWindowType())
            return at_window(static_cast<QWindow*>(receiver), wheel);
        // Our own delivery below, and Qt's routing where it was left to Qt (an open popup list).
        if (delivering_ || wheel->spontaneous() || QApplication::activePopupWidget())
            return false;
        // A wheel event sent to a widget by the program itself: that widget is the one under the pointer.
        return app_->on_wheel(receiver, event);
    }

  private:
    bool at_window(QWindow* window, QWheelEvent* wheel) {
        if (QApplication::activePopupWidget())
            return false; // Qt gives it to the popup or drops it
        QWidget* top = top_level_of(window);
        if (!top)
            return false;
        if (QWidget* modal = QApplication::activeModalWidget();
            modal && modal != top && !modal->isAncestorOf(top))
            return false; // Qt blocks input to windows behind a modal dialog
        QWidget* target = top->childAt(wheel->position().toPoint());
        if (!target)
            target = top;
        if (app_->on_wheel(target, wheel))
            return true;
        // The widget scrolls itself: it alone gets the notch, and nothing is passed on to its parents.
        QWheelEvent own(target->mapFrom(top, wheel->position()), wheel->globalPosition(), wheel->pixelDelta(),
                        wheel->angleDelta(), wheel->buttons(), wheel->modifiers(), wheel->phase(),
                        wheel->inverted(), wheel->source(), wheel->pointingDevice());
        own.setTimestamp(wheel->timestamp());
        delivering_ = true;
        QCoreApplication::sendEvent(target, &own);
        delivering_ = false;
        wheel->accept();
        return true;
    }

    QELBingoApp* app_;
    bool delivering_ = false;
};

class KeyReleaseFilter : public QObject {
  public:
    KeyReleaseFilter(QELBingoApp* app, QObject* parent) : QObject(parent), app_(app) {}
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyRelease)
            app_->search_main_library();
        return false;
    }

  private:
    QELBingoApp* app_;
};
} // namespace

int wheel_steps(int delta) {
    return static_cast<int>(std::trunc(-static_cast<double>(delta) / 120.0));
}

void install_wheel_handler(QELBingoApp* app) {
    qApp->installEventFilter(new WheelFilter(app, app->root()));
}

void install_key_release_hook(QELBingoApp* app) {
    // The combo box is its line edit's focus proxy: real keys go to the combo box, which hands them to the
    // line edit by a direct call that no filter on the line edit sees. Events sent to the line edit itself
    // (an input method, a test) pass its own filter; neither path passes both.
    auto* filter = new KeyReleaseFilter(app, app->ui().game_selector);
    app->ui().game_selector->installEventFilter(filter);
    app->ui().game_selector->lineEdit()->installEventFilter(filter);
}

bool QELBingoApp::on_wheel(QObject* receiver, QEvent* event) {
    try {
        auto* wheel = static_cast<QWheelEvent*>(event);
        if (scrolls_itself(receiver))
            return false;
        const int steps = wheel_steps(wheel->angleDelta().y());
        if (steps != 0 && ui_.main_scroll_area) {
            const int step = std::max(1, ui_.main_scroll_area->viewport()->height() / 10);
            ui_.main_scroll_bar->setValue(ui_.main_scroll_bar->value() + steps * step);
        }
        if (is_text_area(receiver))
            return false;
        wheel->accept();
        return true;
    } catch (...) {
        return false;
    }
}

void replace_selector_list(QComboBox* selector, const QStringList& names) {
    QLineEdit* edit = selector->lineEdit();
    const QString text = edit ? edit->text() : selector->currentText();
    const int cursor = edit ? edit->cursorPosition() : 0;
    // A selection made with keys (Ctrl+A, Shift+Home) must outlive the key's release, or what the host
    // types next is added to the name instead of replacing it. Its anchor stays where it was.
    const int selected_from = edit ? edit->selectionStart() : -1;
    const int selected_length = edit ? static_cast<int>(edit->selectedText().size()) : 0;
    const QSignalBlocker block(selector);
    selector->clear();
    selector->addItems(names);
    selector->setCurrentIndex(-1);
    if (edit) {
        edit->setText(text);
        if (selected_from < 0 || selected_length == 0)
            edit->setCursorPosition(cursor);
        else if (cursor == selected_from)
            edit->setSelection(selected_from + selected_length, -selected_length);
        else
            edit->setSelection(selected_from, selected_length);
    }
}
