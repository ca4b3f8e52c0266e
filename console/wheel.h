#pragma once
// Application-wide input hooks of the main window.
#include <QStringList>

class QComboBox;
class QELBingoApp;

// The mouse wheel handler for every widget of every window of the program.
void install_wheel_handler(QELBingoApp* app);
// Key releases in the game selector run the type-ahead filter.
void install_key_release_hook(QELBingoApp* app);
// Replaces the selector's list, leaving its text, cursor and selection alone and selecting nothing.
void replace_selector_list(QComboBox* selector, const QStringList& names);
// Steps of the main area for one wheel event: -delta / 120 truncated toward zero.
int wheel_steps(int delta);
