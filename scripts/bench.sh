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

# Under Wine: the Windows tree as scripts/build.sh makes it.
cmake -S . -B build/windows -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake >/dev/null
cmake --build build/windows -j "$(nproc)" >/dev/null
python3 bench/wine_timing.py
