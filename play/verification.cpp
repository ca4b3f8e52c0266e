// Game modes and winner verification.
#include "app/palette.h"
#include "app/qel_bingo_app.h"
#include <QPushButton>

// Stores the mode and recolours the three mode buttons: the one whose label matches the mode
// exactly turns pink, the others slate, so an unknown mode leaves all three slate; the second
// window's static elements are redrawn only when it exists.
void QELBingoApp::set_game_mode(const QString& mode) {
    current_game_mode = mode;
    set_button_colour(btn_single, mode == QStringLiteral("SINGLE BINGO") ? QEL_PINK : QStringLiteral("#475569"));
    set_button_colour(btn_double, mode == QStringLiteral("DOUBLE BINGO") ? QEL_PINK : QStringLiteral("#475569"));
    set_button_colour(btn_blackout, mode == QStringLiteral("BLACKOUT BINGO") ? QEL_PINK : QStringLiteral("#475569"));
    if (second_window)
        draw_tv_static_elements();
}
