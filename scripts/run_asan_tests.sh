#!/bin/bash
# Builds the tests with AddressSanitizer and UndefinedBehaviorSanitizer and runs them: offscreen Qt,
# dummy audio. Any report fails the run: UBSan stops at its first report, and LeakSanitizer checks
# every test program at its end (suppressions only for leaks inside uninstrumented system libraries,
# in tests/asan.supp when needed).
#
#   scripts/run_asan_tests.sh                 every test, through ctest
#   scripts/run_asan_tests.sh online_tests    only the named test programs, run directly
#
# BUILD_DIR (default build-asan) and JOBS (default 2) may be set in the environment.
set -euo pipefail
src="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$src/build-asan}"
jobs="${JOBS:-2}"

cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBINGO_SANITIZE=address,undefined \
    -DBINGO_BUILD_BENCH=OFF >/dev/null

export QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy QT_FATAL_WARNINGS=0
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1:detect_stack_use_after_return=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
if [ -f "$src/tests/asan.supp" ]; then
    export LSAN_OPTIONS="suppressions=$src/tests/asan.supp:print_suppressions=0"
fi

if [ $# -eq 0 ]; then
    cmake --build "$build" -j"$jobs"
    cd "$build" && exec ctest --output-on-failure -j1
fi

. "$src/scripts/run_test_programs.sh"
run_test_programs "$@"
