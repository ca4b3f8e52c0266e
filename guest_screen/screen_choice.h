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
