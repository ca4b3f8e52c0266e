#pragma once
// What start-up settles before any window exists: the data folder and the files in it, the shipped
// resources' folder, the optional components and the host manual's text.
#include "base/build_settings.h"
#include "base/result.h"
#include <QString>

struct ProgramPaths {
    QString user_home;
    QString data_folder;
    QString library_file;
    QString cards_file;
    QString win_sound_path;
    QString user_manual_text;
};

// "QEL_Music_Bingo" on the Desktop of `home` (made with its parents), else in "Documents". Fails only
// when neither can be made.
Result<ProgramPaths> settle_program_paths(const QString& home);

struct Components {
    bool libraries_ok = true;
    bool tag_reader_ok = true;
    bool image_lib_ok = true;
    bool dnd_ok = true;
    QString missing_lib_error;
};

// Every component is linked into the program, so each is available when its library answers.
Components detect_components();

// The folder the installed program's resources live in, or the current folder when the program runs
// from elsewhere. The file itself is not checked.
QString resource_path(const QString& relative_path);

QString build_user_manual_text(const QString& version, const QString& data_folder);
