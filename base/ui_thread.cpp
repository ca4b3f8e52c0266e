#include "base/ui_thread.h"
#include <QtGlobal>

// qFatal aborts the program, which keeps the declared noreturn true.
void fail_off_ui_thread(const char* where) {
    qFatal("%s runs on the UI thread only, but was called from another thread", where);
}
