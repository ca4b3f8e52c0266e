#pragma once
// What start-up settles before any window exists: the data folder and the files in it, the shipped
// resources' folder, the optional components and the host manual's text.
#include "app/result.h"
#include <QString>

inline const QString CURRENT_VERSION = QStringLiteral("6.8.1");

struct ProgramPaths {
    QString USER_HOME;
    QString DATA_FOLDER;
    QString LIBRARY_FILE;
    QString CARDS_FILE;
    QString WIN_SOUND_PATH;
    QString USER_MANUAL_TEXT;
};

// "QEL_Music_Bingo" on the Desktop of `home` (made with its parents), else in "Documents". Fails only
// when neither can be made.
Result<ProgramPaths> settle_program_paths(const QString& home);

struct Components {
    bool LIBRARIES_OK = true;
    bool TAG_READER_OK = true;
    bool IMAGE_LIB_OK = true;
    bool DND_OK = true;
    QString MISSING_LIB_ERROR;
};

// Every component is linked into the program, so each is available when its library answers.
Components detect_components();

// The folder the installed program's resources live in, or the current folder when the program runs
// from elsewhere. The file itself is not checked.
QString resource_path(const QString& relative_path);

QString build_user_manual_text(const QString& version, const QString& data_folder);
