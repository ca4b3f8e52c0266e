// Operations whose subsystem has not landed yet. Each owner deletes its lines here when it implements
// them in its own folder; this file must be empty (and then removed) before release.
#include "app/qel_bingo_app.h"



void QELBingoApp::toggle_play_pause(bool) {}
void QELBingoApp::play_next_song() {}
void QELBingoApp::force_register_history() {}
void QELBingoApp::stop_audio_logic() {}
void QELBingoApp::stop_audio() {}
void QELBingoApp::toggle_mute() {}
void QELBingoApp::start_timer_thread() {}
void QELBingoApp::handle_timer_expiry(const std::shared_ptr<std::atomic<bool>>&) {}
void QELBingoApp::update_second_screen_reveal(std::optional<double>) {}
void QELBingoApp::reveal() {}




