/*
 * Checks whether a desktop can be reached and starts the program from components to main loop,
 * ending the process with the loop's exit code. run_entry_point asks for DPI awareness first, then
 * detects the components, builds the Qt dialogs and settles the program paths under the home
 * folder. A path failure or missing libraries ends the start with an error box and exit code 1.
 * Only after both checks pass are the root widget and the application object built and the event
 * loop run.
 */
#include "console/entry_point.h"
#include "console/qel_bingo_app.h"
#include <QApplication>
#include <QDir>
#include <QWidget>
#include <cstdio>
#include <cstdlib>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {
void make_dpi_aware() {
#ifdef Q_OS_WIN
    // System-wide DPI awareness through shcore; every failure is ignored.
    if (HMODULE shcore = LoadLibraryW(L"shcore.dll")) {
        using SetAwareness = HRESULT(WINAPI*)(int);
        // Looked up by name at run time, so a Windows without this export skips the call instead
        // of failing to start.
        if (auto fn = reinterpret_cast<SetAwareness>(GetProcAddress(shcore, "SetProcessDpiAwareness")))
            fn(1);
    }
#endif
}
} // namespace

bool display_available() {
#if defined(Q_OS_LINUX) || defined(Q_OS_FREEBSD)
    // A chosen Qt platform counts as reachable without looking at DISPLAY or WAYLAND_DISPLAY; a
    // set but empty variable counts as unset.
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && *platform)
        return true;
    const char* x = std::getenv("DISPLAY");
    const char* wl = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (wl && *wl);
#else
    return true;
#endif
}

void print_no_display_help() {
    std::fprintf(stderr, "QEL Music Bingo needs a desktop to show its window, and none was found.\n"
                         "Start it from a desktop session, or on a machine without a screen run it under a\n"
                         "virtual display:  xvfb-run -a -s \"-screen 0 1920x1080x24\" ./build/qel_music_bingo\n");
}

void show_missing_libraries(const Components& components, const Dialogs& dialogs) {
    QWidget hidden;
    hidden.hide();
    dialogs.error(nullptr, QStringLiteral("Error"), QStringLiteral("Missing Libraries: %1").arg(components.missing_lib_error));
}

int run_entry_point(QApplication& application) {
    make_dpi_aware();
    const Components components = detect_components();
    const Dialogs dialogs = Dialogs::qt();
    // Paths are settled before libraries are checked, so a path error is the one reported when
    // both fail.
    auto paths = settle_program_paths(QDir::homePath());
    if (!paths) {
        dialogs.error(nullptr, QStringLiteral("Error"), paths.error);
        return 1;
    }
    if (!components.libraries_ok) {
        show_missing_libraries(components, dialogs);
        return 1;
    }
    QWidget root;
    // The application object takes the context by move and is parented to the root widget shown
    // next.
    AppContext context{*paths, BuildSettings::from_build(), components, dialogs};
    QELBingoApp app(&root, std::move(context));
    root.show();
    const int rc = application.exec();
    // Closing the main window ends the program at once: background workers are not waited for.
    std::fflush(nullptr);
    // _Exit runs no destructors and flushes no stdio buffers, which is why everything is flushed
    // just before it.
    std::_Exit(rc);
}
