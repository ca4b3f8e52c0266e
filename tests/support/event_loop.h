#pragma once
// Waiting on the event loop, for tests whose results come back as posts to the UI thread.
#include <functional>

// Runs the event loop until `done` holds or `timeout_ms` passes; returns whether it held.
bool wait_until(const std::function<bool()>& done, int timeout_ms = 5000);
// Runs the event loop for a while.
void pump_events(int ms);
