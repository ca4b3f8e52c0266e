#pragma once
// Shared by the online operations of the application object (UI thread only).
#include "console/qel_bingo_app.h"
#include "base/ui_channel.h"

// The application's post target for online workers, made at first use.
OnlinePostTarget& online_posts(QELBingoApp& app);
