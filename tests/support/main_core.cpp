// Test main for folders whose code paints nothing: a QCoreApplication, so a test that needed a
// GUI would fail here rather than pass by accident.
#include "tests/support/test_run.h"
#include <QCoreApplication>

int main(int argc, char** argv) {
    prepare_test_process();
    QCoreApplication app(argc, argv);
    return run_all_tests(argc, argv);
}
