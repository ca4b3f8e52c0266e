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
        if (!chosen_last_time.isEmpty() && s.name == chosen_last_time)
            return i;
        const qint64 area = qint64(s.geometry.width()) * s.geometry.height();
        if (area > largest_area) {
            largest = i;
            largest_area = area;
        }
    }
    return largest;
}
