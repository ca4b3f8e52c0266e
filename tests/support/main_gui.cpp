// Test main for folders that draw: fonts, painting on pictures and QScreen need a
// QGuiApplication; no widget is made.
#include "tests/support/test_run.h"
#include <QGuiApplication>

int main(int argc, char** argv) {
    prepare_test_process();
    QGuiApplication app(argc, argv);
    return run_all_tests(argc, argv);
}
