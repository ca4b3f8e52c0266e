#pragma once
// Every message box, question, input dialog, chooser and "open with the system" goes through here.
// The defaults are the Qt dialogs; tests replace members to script answers and record what was shown.
#include "base/result.h"
#include <QString>
#include <functional>
#include <optional>

class QWidget;

struct Dialogs {
    using Box = std::function<void(QWidget* parent, const QString& title, const QString& text)>;
    using Question = std::function<bool(QWidget* parent, const QString& title, const QString& text)>;

    Box info;
    Box warning;
    Box error;
    Question ask_yes_no; // true only for Yes
    // The same question where Yes loses something for good: No is the default button and has the focus,
    // so Enter, Space or a clicker answer No.
    Question ask_yes_no_default_no;
    Question ask_ok_cancel; // true only for OK
    // nullopt on cancel; the text exactly as typed otherwise.
    std::function<std::optional<QString>(QWidget* parent, const QString& title, const QString& prompt,
                                         const QString& initial)>
        ask_text;
    // nullopt on cancel. No bounds.
    std::function<std::optional<int>(QWidget* parent, const QString& title, const QString& prompt)> ask_integer;
    std::function<std::optional<QString>(QWidget* parent, const QString& title, const QString& start_folder)>
        choose_folder;
    // `filter` in Qt's form, e.g. "Image Files (*.png *.jpg *.jpeg)".
    std::function<std::optional<QString>(QWidget* parent, const QString& title, const QString& filter)> choose_file;
    // Opens a file or folder in its default application; returns once the request is handed over.
    std::function<Status(const QString& path)> open_with_system;

    static Dialogs qt();
};
