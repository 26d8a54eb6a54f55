#!/usr/bin/env bash
# Builds the benchmarks in a Release tree of their own and prints the table:
# each piece of the run beside its floor (the same port calls in a bare
# loop), as ratios from one run, with the machine they were taken on.
# Further arguments go to the benchmark binary (e.g. --benchmark_filter=Walk).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
BUILD=build/bench
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DQUORLINK_FUZZ=OFF >/dev/null
cmake --build "$BUILD" -j "$(nproc)" --target bench >/dev/null

model=$(lscpu | sed -n 's/^Model name: *//p' | head -1)
echo "machine: ${model:-unknown}, $(nproc) cores"
"$BUILD/bench/bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    --benchmark_color=false "$@"

# Under Wine: needs the Windows tree (./test or scripts/build.sh builds it).
if [[ -f build/windows/bin/QuorlinkOptimizer.exe && -f build/windows/bin/trivial.exe ]]; then
    python3 bench/wine_timing.py
else
    echo "wine: build/windows/bin has no QuorlinkOptimizer.exe and trivial.exe; not timed"
fi
