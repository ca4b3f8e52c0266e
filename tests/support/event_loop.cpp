/*
 * Both helpers run the Qt event loop in 10 ms slices with a 2 ms sleep between them, so posts
 * queued to this thread are delivered while the test waits.
 */
#include "tests/support/event_loop.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

bool wait_until(const std::function<bool()>& done, int timeout_ms) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeout_ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

void pump_events(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
}
