#!/bin/sh
# The fuzzer's smoke run, the same on every machine and in every build tree:
# a fixed number of runs with a fixed seed, from the committed seed corpus
# alone, in a work folder made fresh for it. There is no time bound, which
# would make the number of runs hang on the machine's speed (ctest's timeout
# stops a hang), and the caller's sanitizer settings are not taken, since
# they would change what counts as a failure. The folder is removed when the
# run held and kept, and named, when it did not.
# usage: smoke.sh SCRATCH FUZZER
set -u
scratch=$1
fuzzer=$2
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$scratch" && work=$(mktemp -d "$scratch/fuzz_smoke-XXXXXXXX") || exit 1
seeds=$(find "$here/corpus" -type f | wc -l)

env -u ASAN_OPTIONS -u UBSAN_OPTIONS -u LSAN_OPTIONS \
    "$here/run_fuzzer.sh" "$fuzzer" "$work" -runs=5000 -seed=1 >"$work/output.txt" 2>&1
status=$?
cat "$work/output.txt"
# libFuzzer counts every input it started from: the committed seeds, and
# nothing in the fresh folder.
if [ "$status" -eq 0 ] && ! grep -q "^INFO: seed corpus: files: $seeds " "$work/output.txt"; then
    echo "fuzz_smoke: it did not start from the $seeds committed seeds alone"
    status=1
fi
if [ "$status" -eq 0 ] && ! grep -q "^Done 5000 runs" "$work/output.txt"; then
    echo "fuzz_smoke: it did not make its 5000 runs"
    status=1
fi
if [ "$status" -eq 0 ]; then
    rm -rf "$work"
    exit 0
fi
echo "fuzz_smoke: files kept in $work"
exit "$status"
