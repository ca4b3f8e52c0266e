# Sourced by the sanitizer scripts: builds the named test programs in $build and runs each directly,
# in a fresh working folder and HOME, as the test main expects. Exits with the last failure's status.
run_test_programs() {
    cmake --build "$build" -j"$jobs" --target "$@"
    local status=0 t exe
    for t in "$@"; do
        exe=$(find "$build/tests" -type f -name "$t" -perm -u+x | head -n1)
        [ -n "$exe" ] || { echo "no test program named $t" >&2; exit 1; }
        echo "== $t"
        (cd "$(mktemp -d)" && HOME="$(mktemp -d)" "$exe") || status=$?
    done
    exit $status
}
