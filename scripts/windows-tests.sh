#!/usr/bin/env bash
# Cross-builds GembrokeConfig.exe and the test binary for 64-bit Windows with
# mingw-w64 and runs the tests under Wine, in a Wine prefix made afresh for
# this run inside the build folder. Needs no display.
#
#   bash scripts/windows-tests.sh [BUILD_FOLDER]     (default: build-windows)
#
# The program lands in BUILD_FOLDER/GembrokeConfig/GembrokeConfig.exe.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build-windows}
prefix="$build/wineprefix"

bash scripts/install-deps.sh cmake make g++-mingw-w64-x86-64-posix wine64 googletest

echo "== Windows build (mingw-w64) in $build"
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DGEMBROKE_WARNINGS_AS_ERRORS=ON >/dev/null
cmake --build "$build" -j"$(nproc)"

echo "== Windows tests under Wine"
# Stops the Wine server of this run's prefix only (a missing prefix would
# otherwise mean the user's default one).
stop_wineserver() {
  [ -d "$prefix" ] || return 0
  WINEPREFIX="$(cd "$prefix" && pwd)" "${GEMBROKE_WINESERVER:-/usr/lib/wine/wineserver}" -k 2>/dev/null || true
}
stop_wineserver
rm -rf "$prefix"
trap stop_wineserver EXIT
cmake/wine-run.sh "$prefix"
ctest --test-dir "$build" --output-on-failure
