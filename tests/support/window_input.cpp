/*
 * Simulates keyboard, mouse, wheel and drag-and-drop input by feeding events into Qt's
 * window-system interface for the target's top-level QWindow, not by sending events to widgets
 * directly. Key and mouse events use synchronous delivery, and settle then drains whatever they
 * queued, so a call's effects are visible when it returns. The window has to be shown first,
 * through show_for_input, for it to have a native handle to receive input. Pointer positions are
 * the target's centre in window coordinates, and clicks, pointing and drops first scroll enclosing
 * scroll areas so that centre is on screen.
 */
#include "tests/support/window_input.h"
#include "tests/support/event_loop.h"

#include <QApplication>
#include <QMimeData>
#include <QScrollArea>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>
#include <qpa/qplatformdrag.h>
#include <qpa/qwindowsysteminterface.h>

namespace {
using Sync = QWindowSystemInterface::SynchronousDelivery;

// When the top-level has no native window yet, this records a non-fatal failure and returns null
// instead of ending the test.
QWindow* window_of(QWidget* widget) {
    QWindow* w = widget->window()->windowHandle();
    EXPECT_NE(w, nullptr) << "the window is not shown";
    return w;
}

// Window coordinates, because events enter at the top-level QWindow: a 40x20 widget at (10,20)
// inside a parent at (100,50) has rect centre (19,9), which maps to (129,79).
QPoint centre_in_window(QWidget* target) {
    return target->mapTo(target->window(), target->rect().center());
}

// A person scrolls a control into view before pointing at it.
void bring_into_view(QWidget* target) {
    // Stops before the window itself and scrolls every enclosing QScrollArea, so nested areas each
    // move. processEvents lets the scrolling take effect before any position is mapped.
    for (QWidget* w = target->parentWidget(); w && !w->isWindow(); w = w->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(w))
            area->ensureWidgetVisible(target, 0, 0);
    QCoreApplication::processEvents();
}

// Delivers window-system events still queued, then runs the events their handling posted.
void settle() {
    QWindowSystemInterface::flushWindowSystemEvents();
    QCoreApplication::processEvents();
}
} // namespace

// Exposure is required, and the ASSERT ends the test without it. Activation is waited for at most
// 1000 ms and its result ignored, and pump_events(20) then runs whatever the activation posted.
void show_for_input(QWidget* top) {
    top->show();
    top->activateWindow();
    QWindow* w = top->windowHandle();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(wait_until([w] { return w->isExposed(); }));
    wait_until([top] { return top->isActiveWindow(); }, 1000);
    pump_events(20);
}

void press_key(QWidget* top, Qt::Key key, const QString& text, bool auto_repeat) {
    QWindowSystemInterface::handleKeyEvent<Sync>(window_of(top), QEvent::KeyPress, key, Qt::NoModifier, text,
                                                 auto_repeat);
    settle();
}

void release_key(QWidget* top, Qt::Key key, const QString& text, bool auto_repeat) {
    QWindowSystemInterface::handleKeyEvent<Sync>(window_of(top), QEvent::KeyRelease, key, Qt::NoModifier,
                                                 text, auto_repeat);
    settle();
}

void key_click(QWidget* top, Qt::Key key, const QString& text) {
    press_key(top, key, text);
    release_key(top, key, text);
}

void key_chord(QWidget* top, Qt::KeyboardModifiers modifiers, Qt::Key key) {
    const std::pair<Qt::KeyboardModifier, Qt::Key> held[] = {{Qt::ControlModifier, Qt::Key_Control},
                                                             {Qt::ShiftModifier, Qt::Key_Shift},
                                                             {Qt::AltModifier, Qt::Key_Alt}};
    // As the platform reports them: a modifier key's press does not carry itself, its release does.
    Qt::KeyboardModifiers down;
    // For Ctrl+Shift+A: Control is pressed with no modifiers, Shift with Ctrl, and A goes down and
    // up with Ctrl|Shift. Control is then released with Ctrl|Shift, and Shift with only Shift.
    for (const auto& [modifier, modifier_key] : held)
        if (modifiers & modifier) {
            QWindowSystemInterface::handleKeyEvent<Sync>(window_of(top), QEvent::KeyPress, modifier_key,
                                                         down);
            down |= modifier;
            settle();
        }
    QWindowSystemInterface::handleKeyEvent<Sync>(window_of(top), QEvent::KeyPress, key, down);
    settle();
    QWindowSystemInterface::handleKeyEvent<Sync>(window_of(top), QEvent::KeyRelease, key, down);
    settle();
    for (const auto& [modifier, modifier_key] : held)
        if (modifiers & modifier) {
            QWindowSystemInterface::handleKeyEvent<Sync>(window_of(top), QEvent::KeyRelease, modifier_key,
                                                         down);
            down &= ~modifier;
            settle();
        }
}

void type_text(QWidget* top, const QString& text) {
    for (const QChar c : text) {
        // Only space, ASCII letters, digits and '.' map to a key; any other character ends the
        // test at the ASSERT after the earlier characters were typed. For 'b', toUpper gives 'B',
        // so the key is Key_A+1 = Key_B, while the text keeps the lower case.
        Qt::Key key = Qt::Key_unknown;
        if (c == QLatin1Char(' '))
            key = Qt::Key_Space;
        else if (c.isLetter() && c.unicode() < 128)
            key = static_cast<Qt::Key>(Qt::Key_A + (c.toUpper().unicode() - 'A'));
        else if (c.isDigit())
            key = static_cast<Qt::Key>(Qt::Key_0 + (c.unicode() - '0'));
        else if (c == QLatin1Char('.'))
            key = Qt::Key_Period;
        ASSERT_NE(key, Qt::Key_unknown) << "no key for " << QString(c).toStdString();
        key_click(top, key, QString(c));
    }
}

// With repeats = 2 the window receives six events: press, two auto-repeat release/press pairs, and
// a final release that is not marked as a repeat.
void hold_key(QWidget* top, Qt::Key key, const QString& text, int repeats) {
    press_key(top, key, text);
    for (int i = 0; i < repeats; ++i) {
        release_key(top, key, text, true);
        press_key(top, key, text, true);
    }
    release_key(top, key, text);
}

void click_on(QWidget* target) {
    bring_into_view(target);
    QWindow* w = window_of(target);
    const QPointF local = centre_in_window(target);
    const QPointF global = target->mapToGlobal(target->rect().center());
    // The press reports LeftButton as both held and changed; the release reports no button held
    // and LeftButton as the one that changed.
    QWindowSystemInterface::handleMouseEvent<Sync>(w, local, global, Qt::LeftButton, Qt::LeftButton,
                                                   QEvent::MouseButtonPress);
    QWindowSystemInterface::handleMouseEvent<Sync>(w, local, global, Qt::NoButton, Qt::LeftButton,
                                                   QEvent::MouseButtonRelease);
    settle();
}

void point_at(QWidget* target) {
    bring_into_view(target);
    QWindow* w = window_of(target);
    QWindowSystemInterface::handleMouseEvent<Sync>(w, centre_in_window(target),
                                                   target->mapToGlobal(target->rect().center()), Qt::NoButton,
                                                   Qt::NoButton, QEvent::MouseMove);
    settle();
}

// Unlike clicking and pointing, nothing is scrolled into view first. The empty QPoint is the pixel
// delta, so only the angle delta (0, delta) carries the scroll.
void wheel_over(QWidget* target, int delta) {
    QWindow* w = window_of(target);
    const QPointF local = centre_in_window(target);
    const QPointF global = target->mapToGlobal(target->rect().center());
    QWindowSystemInterface::handleWheelEvent(w, local, global, QPoint(), QPoint(0, delta));
    settle();
}

bool drop_over(QWidget* target, const QMimeData* data) {
    bring_into_view(target);
    QWindow* w = window_of(target);
    const QPoint local = centre_in_window(target);
    // All three actions are offered, so the window's own drop handling picks one.
    QWindowSystemInterface::handleDrag(w, data, local, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction,
                                       Qt::LeftButton, Qt::NoModifier);
    // The pointer moves a little over the target before the button is let go, as a hand does.
    QWindowSystemInterface::handleDrag(w, data, local + QPoint(1, 0),
                                       Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::LeftButton,
                                       Qt::NoModifier);
    const QPlatformDropQtResponse response = QWindowSystemInterface::handleDrop(
        w, data, local + QPoint(1, 0), Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::NoButton,
        Qt::NoModifier);
    // Runs what accepting the drop set off before the answer is returned.
    settle();
    return response.isAccepted();
}
