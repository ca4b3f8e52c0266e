#pragma once
// What the Host Manual and the start-up tutorial tell beyond their own first texts: the TV screen
// without dragging, checking a claim, the three patterns, STOP, AUTO-PLAY off, the keys and full
// screen, and the paper. Added after those texts, which stay as they are.
#include <QString>

// The Host Manual's section on running the show.
QString host_guide_manual_section();

// The tutorial's last box: its title and text.
QString tutorial_show_step_title();
QString tutorial_show_step_text();
