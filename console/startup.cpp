/*
 * Settles, before any window exists, where the program keeps its data, where it finds its
 * resources and whether its libraries answer. settle_program_paths picks the data folder under the
 * given home, Desktop first and Documents second. It derives the library, card and win-sound paths
 * inside that folder and builds the manual text that shows it. resource_path uses the first folder
 * beside the executable that holds a marker file, else the current folder. detect_components asks
 * the linked mixer and PDF writer for their versions and stops at the first that fails.
 */
#include "console/startup.h"
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <SDL.h>
#include <SDL_mixer.h>
#include <hpdf.h>
#include <taglib/taglib.h>

namespace {
// An existing folder counts at once. Otherwise it is made with its parents, and the second isDir
// check means success only when a folder really stands at the path afterwards.
bool make_folder(const QString& path) {
    QFileInfo info(path);
    if (info.isDir())
        return true;
    return QDir().mkpath(path) && QFileInfo(path).isDir();
}

// The folders a packaged program keeps its resources in, relative to the executable: beside it in the
// build folder and on Windows, the data folder of a Linux install, the bundle's Resources on macOS.
QString packaged_resource_folder() {
    // applicationDirPath needs the application object; without one the answer is empty and
    // resource_path falls back to the current folder.
    if (!QCoreApplication::instance())
        return {};
    const QString exe_dir = QCoreApplication::applicationDirPath();
    const QStringList candidates = {
        exe_dir + QStringLiteral("/resources"),
        exe_dir + QStringLiteral("/../share/qel-music-bingo/resources"),
        exe_dir + QStringLiteral("/../Resources"),
    };
    // Candidates are tried in order, and the first holding logo.png or the .qel-resources marker
    // wins. cleanPath folds the "..", so "/opt/q/bin/../Resources" becomes "/opt/q/Resources".
    for (const QString& c : candidates) {
        if (QFileInfo(c + QStringLiteral("/logo.png")).isFile() || QFileInfo(c + QStringLiteral("/.qel-resources")).isFile())
            return QDir::cleanPath(c);
    }
    return {};
}
} // namespace

Result<ProgramPaths> settle_program_paths(const QString& home) {
    ProgramPaths p;
    p.user_home = home;
    const QString desktop = QDir(home).filePath(QStringLiteral("Desktop/QEL_Music_Bingo"));
    const QString documents = QDir(home).filePath(QStringLiteral("Documents/QEL_Music_Bingo"));
    // Documents is tried only when the Desktop folder cannot be made, and each later path follows
    // whichever of the two was chosen.
    if (make_folder(desktop))
        p.data_folder = desktop;
    else if (make_folder(documents))
        p.data_folder = documents;
    else
        return Result<ProgramPaths>::fail(
            QStringLiteral("The data folder could not be created, neither at \"%1\" nor at \"%2\". "
                           "Check that your home folder can be written.")
                .arg(QDir::toNativeSeparators(desktop), QDir::toNativeSeparators(documents)));
    const QDir data(p.data_folder);
    p.library_file = data.filePath(QStringLiteral("qel_library.json"));
    p.cards_file = data.filePath(QStringLiteral("qel_active_cards.json"));
    p.win_sound_path = data.filePath(QStringLiteral("win.wav"));
    // The folder is shown with native separators, so on Windows the manual names it with
    // backslashes.
    p.user_manual_text = build_user_manual_text(program_version(), QDir::toNativeSeparators(p.data_folder));
    return Result<ProgramPaths>::ok(p);
}

Components detect_components() {
    Components c;
    const SDL_version* mixer = Mix_Linked_Version();
    // The mixer's version is asked of the linked library at run time. A null answer or a major
    // version below 2 fails, and the remaining flags keep their defaults.
    if (!mixer || mixer->major < 2) {
        c.libraries_ok = false;
        c.missing_lib_error = QStringLiteral("The audio mixer (SDL2_mixer 2) could not be found.");
        return c;
    }
    if (QString::fromLatin1(HPDF_GetVersion()).isEmpty()) {
        c.libraries_ok = false;
        c.missing_lib_error = QStringLiteral("The PDF writer (libharu) could not be found.");
        return c;
    }
    // TAGLIB_MAJOR_VERSION is a compile-time macro, so this flag is fixed when the program is
    // built.
    c.tag_reader_ok = TAGLIB_MAJOR_VERSION >= 1;
    c.image_lib_ok = true;
    c.dnd_ok = true;
    return c;
}

QString resource_path(const QString& relative_path) {
    QString folder = packaged_resource_folder();
    if (folder.isEmpty())
        folder = QDir::currentPath();
    return QDir(folder).absoluteFilePath(relative_path);
}

QString build_user_manual_text(const QString& version, const QString& data_folder) {
    const QStringList lines = {
        QString(),
        QStringLiteral("\U0001F3A4 QEL GAMES - MUSIC BINGO HOST OPERATIONS GUIDE (v%1 Win/Mac)").arg(version),
        QString(),
        QStringLiteral("1. HOW TO ADD GAMES (TWO OPTIONS)"),
        QStringLiteral("   - Option A (Official Library): Click '\u2601\uFE0F GAME LIBRARY' to search, download, and "
                       "sync official QEL playlists."),
        QStringLiteral("   - Option B (Your Own Music): Click '+ ADD FOLDER' to select any folder on your computer "
                       "containing your own .mp3/.m4a files."),
        QString(),
        QStringLiteral("2. BEFORE THE SHOW STARTS"),
        QStringLiteral("   - Data Folder: %1").arg(data_folder),
        QStringLiteral("   - Connect HDMI and ensure 'Extended Display' mode."),
        QStringLiteral("   - Click 'OPEN TV SCREEN' and drag it to the venue TV."),
        QStringLiteral("   - Select your game, choose Font Size, and click 'GENERATE PDF CARDS'."),
        QString(),
        QStringLiteral("3. CUSTOM TV BACKGROUND"),
        QStringLiteral("   - Click 'CHANGE TV BACKGROUND' in the tools section to personalize your screen."),
        QStringLiteral("   - OR: Simply Drag & Drop any image file (.png, .jpg) directly onto the main window to update "
                       "it instantly!"),
    };
    // Each entry ends with a newline, the last one included, so the empty entries become blank
    // lines and the text starts with one.
    QString text;
    for (const QString& line : lines)
        text += line + QLatin1Char('\n');
    return text;
}
