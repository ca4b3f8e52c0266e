#!/bin/bash
# Builds the tests with ThreadSanitizer and runs them: offscreen Qt, dummy audio, and the suppressions
# of tests/tsan.supp (Qt's uninstrumented event queue only). A data race in our code fails the run
# (TSan's exit code 66).
#
#   scripts/run_tsan_tests.sh                     every test, through ctest; prints how many reports it saw
#   scripts/run_tsan_tests.sh console_play_tests  only the named test programs, run directly
#
# BUILD_DIR (default build-tsan), JOBS (default 2, build jobs), CTEST_JOBS (default 1, tests at once)
# and RUNS (default 1: how many runs of the whole suite in a row; the first run with a report or a
# failure ends it) may be set.
set -euo pipefail
src="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$src/build-tsan}"
jobs="${JOBS:-2}"

# The compiler is clang 14 with its own runtime (libclang-rt-14-dev), never Debian's GCC 12. With GCC
# 12's libtsan the `called_from_lib` lines of tests/tsan.supp do not take: a run of the suite gave
# about 200 reports from inside Qt's uninstrumented code and 22-28 failing tests, and the planted-race
# self-check saw a race in its clean run. With clang's runtime they take.
# Why this cannot hide a race of ours: `called_from_lib` only makes TSan ignore the intercepted calls
# (malloc, free, memcpy, locks...) made FROM code inside those Qt libraries. Plain memory accesses are
# seen only in instrumented code, which is ours, so a race between two accesses of our code is always
# reported; the lines silence nothing but calls Qt itself makes. What Qt's queue hides from TSan, the
# happens-before edge of a post from a worker to the UI thread, is told to TSan by base/post.h (every
# hand-off goes through it; workers are std::threads whose results come back through posts or joins).
# Rejected: a filter over the report text (it would decide by frames, and a report whose other side is
# ours but whose stack TSan could not restore would be dropped), and `race:` suppressions on Qt names.
# TSAN_CXX overrides the compiler (it must be clang: the suppressions rely on its runtime).
cxx="${TSAN_CXX:-clang++-14}"
cc="${TSAN_CC:-${cxx/clang++/clang}}"
command -v "$cxx" >/dev/null || { echo "$cxx not found: scripts/install_deps.sh installs clang-14 and libclang-rt-14-dev" >&2; exit 1; }

cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBINGO_SANITIZE=thread \
    -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" -DBINGO_BUILD_BENCH=OFF >/dev/null

if [ $# -eq 0 ]; then
    cmake --build "$build" -j"$jobs"
    cd "$build"
    for run in $(seq 1 "${RUNS:-1}"); do
        log="$build/tsan-run-$run.log"
        status=0
        # ProcessPerClip.* run the decoding tests with QProcess starting a helper per clip (the way
        # macOS and Windows run clips). Qt starts processes with clone(CLONE_VM), which clang 14's
        # runtime cannot follow: it stops the test program with "CHECK failed ... thr->slot" before
        # any of our code runs in the child. The same tests run here through the launcher.
        ctest -j"${CTEST_JOBS:-1}" -V -E '^ProcessPerClip[.]' >"$log" 2>&1 || status=$?
        # Every report fails its test (exit code 66), and its text is in the verbose log.
        reports=$(grep -c "WARNING: ThreadSanitizer:" "$log" || true)
        echo "run $run: $(grep -E "tests passed|tests failed" "$log" | tail -n1); ThreadSanitizer reports: $reports ($log)"
        if [ "$status" -ne 0 ] || [ "$reports" -ne 0 ]; then
            grep -A40 "WARNING: ThreadSanitizer:" "$log" | head -n 200 || true
            sed -n '/The following tests FAILED/,$p' "$log"
            exit 1
        fi
    done
    exit 0
fi

export QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy QT_FATAL_WARNINGS=0
export TSAN_OPTIONS="suppressions=$src/tests/tsan.supp:halt_on_error=0:exitcode=66"
. "$src/scripts/run_test_programs.sh"
run_test_programs "$@"
