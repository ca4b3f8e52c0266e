#pragma once
// The main window's controls that the console reads and changes after building it. Made once by the
// window's builder (console/main_window_panels.cpp); the window owns them and outlives the
// application object. UI thread only.
#include <QImage>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QScrollArea;
class QScrollBar;
class QSlider;
class QTreeWidget;
class QWidget;

struct MainWindowControls {
    // The scrolled main area.
    QWidget* outer_container = nullptr;
    QScrollArea* main_scroll_area = nullptr;
    QScrollBar* main_scroll_bar = nullptr;
    QWidget* scroll_content = nullptr;
    // The header's pictures as read and scaled.
    QImage logo_image;
    QImage host_qr_image;
    // Stats bar.
    QLabel* lbl_song_counter = nullptr;
    QLabel* lbl_countdown = nullptr;
    // 1. GAME LIBRARY.
    QComboBox* game_selector = nullptr;
    QTreeWidget* tree = nullptr;
    QScrollBar* tree_scrollbar = nullptr;
    QPushButton* btn_check_game = nullptr;
    QCheckBox* chk_even_loudness = nullptr;
    QLabel* lbl_loudness_status = nullptr;
    // 2. PRINTING.
    QSlider* slider_card_font = nullptr;
    // Game mode triggers.
    QPushButton* btn_single = nullptr;
    QPushButton* btn_double = nullptr;
    QPushButton* btn_blackout = nullptr;
    // 3. PLAYER CONTROLS.
    QLineEdit* edit_start = nullptr;
    QLineEdit* edit_play = nullptr;
    QLineEdit* edit_reveal = nullptr;
    QLineEdit* edit_fade_in = nullptr;
    QLineEdit* edit_fade_out = nullptr;
    QSlider* slider_guest_font = nullptr;
    QLabel* lbl_now_playing = nullptr;
    QCheckBox* chk_auto_play = nullptr;
    QPushButton* btn_play_pause = nullptr;
    QPushButton* btn_next = nullptr;
    QPushButton* btn_stop = nullptr;
    QPushButton* btn_mute = nullptr;
    QListWidget* history_list = nullptr;
    // 4. TOOLS.
    QPushButton* btn_bingo = nullptr;
    QPushButton* btn_open_guest_screen = nullptr;
};
