#pragma once
// What every test main does around its own Qt application object (main_core.cpp, main_gui.cpp,
// main_widgets.cpp): the same process set-up and a fresh HOME and current folder for every test.

// Before the application object: the offscreen platform and the dummy audio driver, unless the
// environment names others.
void prepare_test_process();
// After it: GoogleTest reads its arguments, then every test runs with its own empty HOME and current
// folder. Returns the program's exit code.
int run_all_tests(int& argc, char** argv);
