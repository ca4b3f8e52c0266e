// The start-up tutorial, the host manual window and files dropped on the main window. UI thread only.
#include "base/palette.h"
#include "console/qel_bingo_app.h"
#include "console/show_keys.h"
#include "precheck/check_game_window.h"
#include "game/game_insight.h"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QPointer>
#include <QTextEdit>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace {
// A dropped item as the drop text names it: wrapped in braces when its path holds a space.
QString drop_item(const QString& path) {
    return path.contains(QLatin1Char(' ')) ? QLatin1Char('{') + path + QLatin1Char('}') : path;
}

// The text of a drop: one item's path, or for several items the list of them, which names none.
QString drop_text(const QMimeData* mime) {
    if (!mime->hasUrls())
        return mime->hasText() ? mime->text() : QString();
    QStringList items;
    for (const QUrl& url : mime->urls()) {
        // A folder's URL may end in a separator; its name is what follows the last one that counts.
        const QString path =
            url.isLocalFile() ? QDir::toNativeSeparators(QDir::cleanPath(url.toLocalFile())) : url.toString();
        items << drop_item(path);
    }
    return items.join(QLatin1Char(' '));
}

// Every drop anywhere on the window is the window's: Qt hands a drag to the innermost widget that takes
// drops, and an entry or the game selector would type the dropped file's address into itself. So the
// filter watches the whole program and takes the drags of every widget of this window.
class DropTarget : public QObject {
  public:
    DropTarget(QWidget* window, std::function<void(const QString&)> on_drop)
        : QObject(window), window_(window), on_drop_(std::move(on_drop)) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
            return false;
        if (!watched->isWidgetType() || static_cast<QWidget*>(watched)->window() != window_)
            return false;
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* drag = static_cast<QDragMoveEvent*>(event);
            if (drag->mimeData()->hasUrls() || drag->mimeData()->hasText()) {
                drag->acceptProposedAction();
                return true;
            }
            return false;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            const QString text = drop_text(drop->mimeData());
            drop->acceptProposedAction();
            // Handled once the drag is over: its question box must not block the source application.
            QTimer::singleShot(0, window_, [on_drop = on_drop_, text] { on_drop(text); });
            return true;
        }
        default:
            return false;
        }
    }

  private:
    QWidget* window_;
    std::function<void(const QString&)> on_drop_;
};

bool has_picture_extension(const QString& path) {
    const QString lower = path.toLower();
    return lower.endsWith(QStringLiteral(".png")) || lower.endsWith(QStringLiteral(".jpg")) ||
           lower.endsWith(QStringLiteral(".jpeg"));
}
} // namespace

void QELBingoApp::show_startup_tutorial() {
    if (!dialogs.ask_yes_no(
            root, QStringLiteral("Welcome to QEL Music Bingo!"),
            QStringLiteral(
                "Welcome to QEL Spinmark!\n\nWould you like a quick step-by-step tutorial on how to get "
                "started?\n\n(Click 'No' to skip if you already know how to host)")))
        return;
    if (!dialogs.ask_ok_cancel(
            root, QStringLiteral("Step 1: Adding Games"),
            QStringLiteral(
                "There are TWO ways to load games into your system:\n\nOPTION 1 (QEL Library):\nClick "
                "the '\u2601\ufe0f GAME LIBRARY' button to search, download, and sync our official QEL "
                "games.\n\nOPTION 2 (Your Own Music):\nClick the '+ ADD FOLDER' button to select a "
                "folder on your computer that contains your own music files.\n\nClick 'OK' to continue "
                "to the final step, or 'Cancel' to skip.")))
        return;
    dialogs.info(
        root, QStringLiteral("Step 2: Print & Play!"),
        QStringLiteral("You are almost ready!\n\n1. In the PRINTING section, choose your font size and "
                       "click 'GENERATE PDF CARDS'.\n2. Click 'OPEN TV SCREEN' and drag that window to "
                       "your venue's TV.\n3. Select your game from the dropdown, press 'PLAY', and have a "
                       "great show!\n\n(Note: You can always read these instructions again by clicking "
                       "'USER MANUAL')"));
}

void QELBingoApp::show_manual() {
    // Not tracked: each window lives until the host closes it, or with the main window.
    auto* window = new QWidget(root, Qt::Window);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(QStringLiteral("Host Manual"));
    window->setAccessibleName(QStringLiteral("Host Manual"));
    window->resize(700, 800);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* text = new QTextEdit(window);
    text->setAccessibleName(QStringLiteral("Host Manual"));
    text->setFont(arial(12));
    text->setStyleSheet(QStringLiteral("QTextEdit { background-color: %1; color: white; }").arg(QEL_NAVY));
    text->document()->setDocumentMargin(15);
    text->setLineWrapMode(QTextEdit::WidgetWidth);
    text->setWordWrapMode(QTextOption::WordWrap);
    text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The manual's own text stays as it is; sections added since follow it.
    text->setPlainText(paths.user_manual_text + show_keys_manual_section() + game_insight_manual_section() +
                       check_game_manual_section());
    text->setReadOnly(true);
    // Read-only, but the host may still move through it and copy with the keyboard.
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text->setFocusPolicy(Qt::StrongFocus);
    layout->addWidget(text);
    window->show();
}

void QELBingoApp::register_drop_target() {
    root->setAcceptDrops(true);
    qApp->installEventFilter(new DropTarget(root, [this](const QString& text) { handle_drop(text); }));
}

void QELBingoApp::handle_drop(const QString& data) {
    QString path = data;
    if (path.startsWith(QLatin1Char('{')) && path.endsWith(QLatin1Char('}')))
        path = path.mid(1, path.size() - 2);
    if (!path.isEmpty() && QFileInfo(path).isDir()) {
        add_new_game(path, true);
        return;
    }
    if (!has_picture_extension(path))
        return;
    if (!dialogs.ask_yes_no(root, QStringLiteral("Custom Background"),
                            QStringLiteral("Do you want to set this image as your TV Background?")))
        return;
    apply_new_guest_background(path, QStringLiteral("TV Background updated successfully!"),
                            QStringLiteral("Failed to set background: "));
}
