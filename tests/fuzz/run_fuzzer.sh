#!/usr/bin/env bash
# Runs the whole-run fuzzer from the seed corpus beside this script. New
# inputs go to WORKDIR/corpus and crashes to WORKDIR/crashes, never into
# the repo's corpus. Further arguments go to libFuzzer as they stand.
# usage: run_fuzzer.sh FUZZER WORKDIR [libFuzzer flags...]
set -euo pipefail
if [[ $# -lt 2 ]]; then
    echo "usage: $0 FUZZER WORKDIR [libFuzzer flags...]" >&2
    exit 2
fi
fuzzer=$(realpath "$1")
work=$2
shift 2
seeds="$(cd "$(dirname "$0")" && pwd)/corpus"
mkdir -p "$work/corpus" "$work/crashes"
cd "$work"  # -jobs writes its fuzz-N.log files here
exec "$fuzzer" -artifact_prefix="$PWD/crashes/" -timeout=10 -print_final_stats=1 \
    "$@" "$PWD/corpus" "$seeds"
