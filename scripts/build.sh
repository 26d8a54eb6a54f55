#!/usr/bin/env bash
# Configures and builds the native tree (build/native) with the Linux
# build's Debian package, and the Windows tree (build/windows).
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=$(nproc)

# One build of this work tree at a time: a second ./test waits here, then
# finds everything built, and its tests run beside the first one's.
mkdir -p build
exec 9>build/.build.lock
flock 9

cmake -S . -B build/native -DCMAKE_BUILD_TYPE=Release \
    -DQUORLINK_WINDOWS_BIN="$PWD/build/windows/bin" >/dev/null
cmake --build build/native -j "$JOBS"
# The Debian package of the Linux build: build/native/quorlink-optimizer_*.deb.
(cd build/native && cpack -G DEB >/dev/null)

cmake -S . -B build/windows -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake >/dev/null
cmake --build build/windows -j "$JOBS"
