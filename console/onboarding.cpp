// The start-up tutorial, the host manual window and files dropped on the main window. UI thread only.
#include "base/palette.h"
#include "console/game_store.h"
#include "console/guest_screen.h"
#include "console/host_guide.h"
#include "console/night.h"
#include "console/players.h"
#include "console/qel_bingo_app.h"
#include "console/show_keys.h"
#include "game/game_insight.h"
#include "precheck/check_game_window.h"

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
// What a drop hands over: its URLs, or for a text drop the one item the text names.
QList<QUrl> dropped_items(const QMimeData* mime) {
    if (mime->hasUrls())
        return mime->urls();
    if (!mime->hasText() || mime->text().isEmpty())
        return {};
    const QString text = mime->text();
    return {text.startsWith(QStringLiteral("file:")) ? QUrl(text) : QUrl::fromLocalFile(text)};
}

// The path of a dropped item: a local file's with its trailing separator gone (a folder's URL may end
// in one), or for any other URL its text, which names no file here.
QString dropped_path(const QUrl& url) {
    return url.isLocalFile() ? QDir::toNativeSeparators(QDir::cleanPath(url.toLocalFile())) : url.toString();
}

// Every drop anywhere on the window is the window's: Qt hands a drag to the innermost widget that takes
// drops, and an entry or the game selector would type the dropped file's address into itself. So the
// filter watches the whole program and takes the drags of every widget of this window.
class DropTarget : public QObject {
  public:
    DropTarget(QWidget* window, std::function<void(const QList<QUrl>&)> on_drop)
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
            const QList<QUrl> items = dropped_items(drop->mimeData());
            drop->acceptProposedAction();
            // Handled once the drag is over: its question box must not block the source application.
            QTimer::singleShot(0, window_, [on_drop = on_drop_, items] { on_drop(items); });
            return true;
        }
        default:
            return false;
        }
    }

  private:
    QWidget* window_;
    std::function<void(const QList<QUrl>&)> on_drop_;
};

bool has_picture_extension(const QString& path) {
    const QString lower = path.toLower();
    return lower.endsWith(QStringLiteral(".png")) || lower.endsWith(QStringLiteral(".jpg")) ||
           lower.endsWith(QStringLiteral(".jpeg"));
}
} // namespace

void QELBingoApp::show_startup_tutorial() {
    if (!dialogs_.ask_yes_no(
            root_, QStringLiteral("Welcome to QEL Music Bingo!"),
            QStringLiteral(
                "Welcome to QEL Spinmark!\n\nWould you like a quick step-by-step tutorial on how to get "
                "started?\n\n(Click 'No' to skip if you already know how to host)")))
        return;
    if (!dialogs_.ask_ok_cancel(
            root_, QStringLiteral("Step 1: Adding Games"),
            QStringLiteral(
                "There are TWO ways to load games into your system:\n\nOPTION 1 (QEL Library):\nClick "
                "the '\u2601\ufe0f GAME LIBRARY' button to search, download, and sync our official QEL "
                "games.\n\nOPTION 2 (Your Own Music):\nClick the '+ ADD FOLDER' button to select a "
                "folder on your computer that contains your own music files.\n\nClick 'OK' to continue "
                "to the final step, or 'Cancel' to skip.")))
        return;
    dialogs_.info(
        root_, QStringLiteral("Step 2: Print & Play!"),
        QStringLiteral("You are almost ready!\n\n1. In the PRINTING section, choose your font size and "
                       "click 'GENERATE PDF CARDS'.\n2. Click 'OPEN TV SCREEN' and drag that window to "
                       "your venue's TV.\n3. Select your game from the dropdown, press 'PLAY', and have a "
                       "great show!\n\n(Note: You can always read these instructions again by clicking "
                       "'USER MANUAL')"));
    // Told after the steps above, which stay as they were.
    dialogs_.info(root_, tutorial_show_step_title(), tutorial_show_step_text());
}

void QELBingoApp::show_manual() {
    // Not tracked: each window lives until the host closes it, or with the main window.
    auto* window = new QWidget(root_, Qt::Window);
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
    text->setPlainText(paths_.user_manual_text + show_keys_manual_section() + game_library_manual_section() +
                       game_insight_manual_section() + night_manual_section() + check_game_manual_section() +
                       host_guide_manual_section() + players_manual_section());
    text->setReadOnly(true);
    // Read-only, but the host may still move through it and copy with the keyboard.
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text->setFocusPolicy(Qt::StrongFocus);
    layout->addWidget(text);
    window->show();
}

void QELBingoApp::register_drop_target() {
    root_->setAcceptDrops(true);
    qApp->installEventFilter(new DropTarget(root_, [this](const QList<QUrl>& items) { handle_drop(items); }));
}

void QELBingoApp::handle_drop(const QList<QUrl>& items) {
    if (items.isEmpty())
        return;
    const QString path = dropped_path(items.last());
    if (items.size() == 1 && !path.isEmpty() && QFileInfo(path).isDir()) {
        games_->add_new_game(path, true);
        return;
    }
    // Only one picture can be the background; several items are offered by the last one's kind and
    // then refused, as nothing names which of them was meant.
    if (!has_picture_extension(path))
        return;
    if (!dialogs_.ask_yes_no(root_, QStringLiteral("Custom Background"),
                             QStringLiteral("Do you want to set this image as your TV Background?")))
        return;
    if (items.size() > 1) {
        dialogs_.error(root_, QStringLiteral("Error"),
                       QStringLiteral("Failed to set background: drop one picture at a time."));
        return;
    }
    guest_screen_->apply_new_background(path, QStringLiteral("TV Background updated successfully!"),
                                        QStringLiteral("Failed to set background: "));
}
