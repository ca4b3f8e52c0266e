#pragma once
#include "console/dialogs.h"
#include "console/startup.h"

class QApplication;

// False when no window system can be reached (no DISPLAY or WAYLAND_DISPLAY on Linux).
bool display_available();
void print_no_display_help();

// Start order from the components to the main loop. Returns the process exit code.
int run_entry_point(QApplication& application);

// Without the audio mixer or the PDF writer: only the error box, then the end.
void show_missing_libraries(const Components& components, const Dialogs& dialogs);
