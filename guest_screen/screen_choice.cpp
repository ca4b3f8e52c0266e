/*
 * Picks screen indices for the Guest Screen from plain names and geometries. full_screen_target
 * calls choose_guest_screen when the window sits on the main window's screen, and
 * tv_screen_to_return_to uses the same exclusion of that screen.
 */
#include "guest_screen/screen_choice.h"

int choose_guest_screen(const std::vector<ScreenInfo>& screens, const QString& main_window_screen,
                        const QString& chosen_last_time) {
    if (screens.size() < 2)
        return -1;
    int largest = -1;
    qint64 largest_area = -1;
    for (int i = 0; i < int(screens.size()); ++i) {
        const ScreenInfo& s = screens[size_t(i)];
        if (s.name == main_window_screen)
            continue;
        // The main window's screen is skipped first, so a last choice that has since become the
        // main window's screen is never taken; otherwise the last choice wins even over a larger
        // screen met earlier.
        if (!chosen_last_time.isEmpty() && s.name == chosen_last_time)
            return i;
        const qint64 area = qint64(s.geometry.width()) * s.geometry.height();
        // The strict comparison keeps the first of equal areas: two 1920x1080 screens at indices 1
        // and 2 give 1.
        if (area > largest_area) {
            largest = i;
            largest_area = area;
        }
    }
    return largest;
}

int full_screen_target(const std::vector<ScreenInfo>& screens, const QString& window_screen,
                       const QString& main_window_screen, const QString& chosen_last_time) {
    int current = -1;
    for (int i = 0; i < int(screens.size()); ++i)
        if (screens[size_t(i)].name == window_screen)
            current = i;
    // A window on a non-main screen stays there; so does one on the main window's screen when it
    // is the only screen.
    if (current >= 0 && (window_screen != main_window_screen || screens.size() < 2))
        return current;
    const int other = choose_guest_screen(screens, main_window_screen, chosen_last_time);
    if (other >= 0)
        return other;
    // With the window's screen not listed and no other candidate, the first screen is used.
    return current >= 0 ? current : (screens.empty() ? -1 : 0);
}

int tv_screen_to_return_to(const std::vector<ScreenInfo>& screens, const QString& tv_screen,
                           const QString& main_window_screen) {
    if (tv_screen.isEmpty() || tv_screen == main_window_screen)
        return -1;
    for (int i = 0; i < int(screens.size()); ++i)
        if (screens[size_t(i)].name == tv_screen && !screens[size_t(i)].geometry.isEmpty())
            return i;
    return -1;
}
