#pragma once
// The UI thread is the thread of the QCoreApplication. Classes that hand work to threads and take the
// answers back (post targets, workers) are used on it only; a call from elsewhere would race with the
// UI thread on their plain fields without any sign. This check makes that mistake stop the program at
// the call, in every build, with the name of the entry point in the log.
#include <QCoreApplication>
#include <QThread>

// Whether the calling thread is the application's. True while there is no application: before it
// exists and after it has gone there is no UI thread to run posts, and nothing to race with.
inline bool on_ui_thread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

// Logs `where` (a function's name) and aborts when called off the UI thread.
[[noreturn]] void fail_off_ui_thread(const char* where);

inline void assert_ui_thread(const char* where) {
    if (!on_ui_thread()) [[unlikely]]
        fail_off_ui_thread(where);
}
