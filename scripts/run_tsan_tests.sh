#!/bin/bash
# Builds the tests with ThreadSanitizer and runs them: offscreen Qt, dummy audio, and the suppressions
# of tests/tsan.supp (Qt's uninstrumented event queue only). A data race in our code fails the run
# (TSan's exit code 66).
#
#   scripts/run_tsan_tests.sh                 every test, through ctest
#   scripts/run_tsan_tests.sh play_tests      only the named test programs, run directly
#
# BUILD_DIR (default build-tsan) and JOBS (default 2) may be set in the environment.
set -euo pipefail
src="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$src/build-tsan}"
jobs="${JOBS:-2}"

cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBINGO_SANITIZE=thread \
    -DBINGO_BUILD_BENCH=OFF >/dev/null

if [ $# -eq 0 ]; then
    cmake --build "$build" -j"$jobs"
    cd "$build" && exec ctest --output-on-failure -j1
fi

cmake --build "$build" -j"$jobs" --target "$@"
export QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy QT_FATAL_WARNINGS=0
export TSAN_OPTIONS="suppressions=$src/tests/tsan.supp:halt_on_error=0:exitcode=66"
status=0
for t in "$@"; do
    exe=$(find "$build/tests" -type f -name "$t" -perm -u+x | head -n1)
    [ -n "$exe" ] || { echo "no test program named $t" >&2; exit 1; }
    echo "== $t"
    (cd "$(mktemp -d)" && HOME="$(mktemp -d)" "$exe") || status=$?
done
exit $status
