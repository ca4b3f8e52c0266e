// Test main for the application object and the windows: a QApplication, as the program has.
#include "tests/support/test_run.h"
#include <QApplication>

int main(int argc, char** argv) {
    prepare_test_process();
    QApplication app(argc, argv);
    return run_all_tests(argc, argv);
}
