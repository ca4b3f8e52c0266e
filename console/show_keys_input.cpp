// The show keys of the main window. UI thread only.
#include "console/qel_bingo_app.h"
#include "console/show_keys.h"
#include "console/guest_screen.h"

#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>

namespace {
// Where keys type text, the show keys stay out of the way.
bool types_text(const QWidget* w) {
    if (!w)
        return false;
    if (qobject_cast<const QLineEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w))
        return true;
    if (const auto* combo = qobject_cast<const QComboBox*>(w))
        return combo->isEditable();
    if (const auto* text = qobject_cast<const QTextEdit*>(w))
        return !text->isReadOnly();
    if (const auto* text = qobject_cast<const QPlainTextEdit*>(w))
        return !text->isReadOnly();
    return false;
}

// The keys a slider, list, table or chooser moves by: one of those with the focus keeps them.
bool moves_within(const QWidget* w, int key) {
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
        break;
    default:
        return false;
    }
    return qobject_cast<const QAbstractSlider*>(w) || qobject_cast<const QAbstractItemView*>(w) ||
           qobject_cast<const QComboBox*>(w);
}

// A presenter clicker sends these for its two arrows; the host holding it cannot see what has the
// focus, so they reach the show wherever it is.
bool is_clicker_key(int key) {
    return key == Qt::Key_PageUp || key == Qt::Key_PageDown;
}

// Sees every key event of the program before its widget does. Qt hands a key to the focus widget and,
// when that ignores it, to each parent in turn; the focus widget decides, so a key typed into an entry
// and passed up by it never becomes a show key on the entry's parent.
class ShowKeyFilter : public QObject {
  public:
    ShowKeyFilter(QELBingoApp* app, QObject* parent) : QObject(parent), app_(app) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride)
            return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget)
            return false;
        QWidget* window = widget->window();
        if (window != app_->root() && (!app_->guest_screen().window() || window != app_->guest_screen().window()))
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        const auto operation = show_operation_for_key(key->key(), key->modifiers());
        if (!operation)
            return false;
        QWidget* focus = window->focusWidget();
        QWidget* focused = focus ? focus : widget;
        if (!is_clicker_key(key->key()) && (types_text(focused) || moves_within(focused, key->key())))
            return false;
        // Taken whole: no focused button, check box or list sees the press or the release, so Space or a
        // clicker's arrow never clicks whatever happens to have the focus.
        key->accept();
        if (type == QEvent::KeyPress && !key->isAutoRepeat())
            app_->run_show_operation(*operation);
        return true;
    }

  private:
    QELBingoApp* app_;
};
} // namespace

void QELBingoApp::install_show_keys() {
    qApp->installEventFilter(new ShowKeyFilter(this, root_));
    const std::pair<QPushButton*, ShowOperation> buttons[] = {
        {ui_.btn_next, ShowOperation::next_song},    {ui_.btn_play_pause, ShowOperation::play_pause},
        {ui_.btn_mute, ShowOperation::talkover},     {ui_.btn_stop, ShowOperation::stop},
        {ui_.btn_bingo, ShowOperation::bingo_pause}, {ui_.btn_open_guest_screen, ShowOperation::open_tv_screen},
    };
    for (const auto& [button, operation] : buttons)
        if (button)
            button->setToolTip(show_keys_tooltip(operation));
}

void QELBingoApp::run_show_operation(ShowOperation operation) {
    // A key is a click on its button: the button's own command runs (STOP still asks), and a disabled
    // button does nothing for its key either.
    const auto click = [](QPushButton* button) {
        if (button)
            button->click();
    };
    switch (operation) {
    case ShowOperation::next_song:
        return click(ui_.btn_next);
    case ShowOperation::play_pause:
        return click(ui_.btn_play_pause);
    case ShowOperation::talkover:
        return click(ui_.btn_mute);
    case ShowOperation::stop:
        return click(ui_.btn_stop);
    case ShowOperation::bingo_pause:
        return click(ui_.btn_bingo);
    case ShowOperation::open_tv_screen:
        return click(ui_.btn_open_guest_screen);
    case ShowOperation::guest_full_screen:
        return guest_screen_->toggle_fullscreen();
    case ShowOperation::leave_full_screen:
        return guest_screen_->leave_fullscreen();
    }
}
