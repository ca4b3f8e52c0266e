// The program's entry point: settle start-up, then run the console until the host closes it.
#include "console/entry_point.h"
#include <QApplication>

int main(int argc, char** argv) {
    if (!display_available()) {
        print_no_display_help();
        return 2;
    }
    QApplication application(argc, argv);
    return run_entry_point(application);
}
