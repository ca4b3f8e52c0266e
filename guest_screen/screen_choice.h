#pragma once
// Which screen the Guest Screen opens on. Pure; any thread.
#include <QRect>
#include <QString>
#include <vector>

struct ScreenInfo {
    QString name; // QScreen::name()
    QRect geometry;
};

// Index in `screens` of the screen the Guest Screen goes full screen on when it opens: with more than one
// screen, one other than the main window's, the one chosen last time if it is there, else the largest
// (the first of equals). -1 with a single screen, or none but the main window's: open as a window.
int choose_guest_screen(const std::vector<ScreenInfo>& screens, const QString& main_window_screen,
                        const QString& chosen_last_time);

// The screen that F11 makes the Guest Screen full screen on: the one it is on (`window_screen`), unless
// that is the main window's and another screen exists; then the one choose_guest_screen picks. The
// console's own screen is covered only when it is the only one. -1 when `screens` is empty.
int full_screen_target(const std::vector<ScreenInfo>& screens, const QString& window_screen,
                       const QString& main_window_screen, const QString& chosen_last_time);

// After a screen was plugged in or changed its mode: the index in `screens` of the TV's screen (named
// `tv_screen`, the one the Guest Screen was full screen on) when it is there again and is not the main
// window's, for the Guest Screen to go back to, full screen; else -1, and the window stays where it is.
int tv_screen_to_return_to(const std::vector<ScreenInfo>& screens, const QString& tv_screen,
                           const QString& main_window_screen);
