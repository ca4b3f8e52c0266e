/*
 * Fills the Dialogs table of callbacks with Qt's standard modal boxes. These cover information,
 * warning and error messages, yes/no and OK/Cancel questions, text and integer input, folder and
 * file pickers, and opening a path with the system's handler. Each one blocks in its own modal
 * loop until the host answers. The inputs and pickers turn a cancel into an empty optional.
 */
#include "console/dialogs.h"
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QProcess>
#include <QUrl>
#include <climits>

namespace {
void show_box(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text) {
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    // The title doubles as the accessible name, so a screen reader announces the box by its title.
    box.setAccessibleName(title);
    box.exec();
}

// Returns true only when the button pressed equals `yes`. Any other button, or closing the box,
// gives false.
bool ask(QWidget* parent, const QString& title, const QString& text, QMessageBox::StandardButtons buttons,
         QMessageBox::StandardButton yes,
         QMessageBox::StandardButton default_button = QMessageBox::NoButton) {
    QMessageBox box(QMessageBox::Question, title, text, buttons, parent);
    box.setAccessibleName(title);
    if (default_button != QMessageBox::NoButton)
        box.setDefaultButton(default_button); // it takes the focus too, so Space presses it
    return box.exec() == yes;
}

Status open_path(const QString& path) {
#if defined(Q_OS_MACOS)
    // The command waits for "open" to hand the file over, as the host expects on a Mac.
    const int rc = QProcess::execute(QStringLiteral("open"), {path});
    if (rc != 0)
        return Status::failure(QStringLiteral("The system could not open \"%1\".").arg(path));
    return Status::success();
#else
    // On other systems the path is handed to the desktop's handler for its file type. The error
    // shows the path with the platform's own separators.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        return Status::failure(
            QStringLiteral("No program is set up to open \"%1\".").arg(QDir::toNativeSeparators(path)));
    return Status::success();
#endif
}
} // namespace

Dialogs Dialogs::qt() {
    Dialogs d;
    d.info = [](QWidget* p, const QString& t, const QString& x) { show_box(p, QMessageBox::Information, t, x); };
    d.warning = [](QWidget* p, const QString& t, const QString& x) { show_box(p, QMessageBox::Warning, t, x); };
    d.error = [](QWidget* p, const QString& t, const QString& x) { show_box(p, QMessageBox::Critical, t, x); };
    d.ask_yes_no = [](QWidget* p, const QString& t, const QString& x) {
        return ask(p, t, x, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    };
    d.ask_yes_no_default_no = [](QWidget* p, const QString& t, const QString& x) {
        return ask(p, t, x, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes, QMessageBox::No);
    };
    d.ask_ok_cancel = [](QWidget* p, const QString& t, const QString& x) {
        return ask(p, t, x, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok);
    };
    d.ask_text = [](QWidget* p, const QString& t, const QString& prompt,
                    const QString& initial) -> std::optional<QString> {
        bool ok = false;
        const QString answer = QInputDialog::getText(p, t, prompt, QLineEdit::Normal, initial, &ok);
        if (!ok)
            return std::nullopt;
        return answer;
    };
    d.ask_integer = [](QWidget* p, const QString& t, const QString& prompt) -> std::optional<int> {
        bool ok = false;
        // The input starts at 0, steps by 1 and accepts any int.
        const int answer = QInputDialog::getInt(p, t, prompt, 0, INT_MIN, INT_MAX, 1, &ok);
        if (!ok)
            return std::nullopt;
        return answer;
    };
    d.choose_folder = [](QWidget* p, const QString& t, const QString& start) -> std::optional<QString> {
        const QString dir = QFileDialog::getExistingDirectory(p, t, start);
        // A cancelled picker returns an empty string, which becomes nullopt. The same happens for
        // file selection below.
        if (dir.isEmpty())
            return std::nullopt;
        return dir;
    };
    d.choose_file = [](QWidget* p, const QString& t, const QString& filter) -> std::optional<QString> {
        const QString file = QFileDialog::getOpenFileName(p, t, QString(), filter);
        if (file.isEmpty())
            return std::nullopt;
        return file;
    };
    d.open_with_system = open_path;
    return d;
}
