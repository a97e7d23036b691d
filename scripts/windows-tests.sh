#!/usr/bin/env bash
# Cross-builds GembrokeConfig.exe and the test binary for 64-bit Windows with
# mingw-w64 and runs the tests under Wine, in a Wine prefix made afresh for
# this run inside the build folder. Needs no display.
#
#   bash scripts/windows-tests.sh [--configure-only] [BUILD_FOLDER]     (default: build-windows)
#
# The program lands in BUILD_FOLDER/GembrokeConfig/GembrokeConfig.exe.
# --configure-only stops once the build folder is configured, for scripts
# that build only the parts they need (scripts/interop-tests.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

configure_only=false
if [ "${1:-}" = "--configure-only" ]; then
  configure_only=true
  shift
fi
build=${1:-build-windows}
prefix="$build/wineprefix"

bash scripts/install-deps.sh cmake make g++-mingw-w64-x86-64-posix wine64 googletest

cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DGEMBROKE_WARNINGS_AS_ERRORS=ON >/dev/null
$configure_only && exit 0

echo "== Windows build (mingw-w64) in $build"
cmake --build "$build" -j"$(nproc)"

echo "== Windows tests under Wine"
cmake/wine-stop.sh "$prefix"
rm -rf "$prefix"
trap 'cmake/wine-stop.sh "$prefix"' EXIT
cmake/wine-run.sh "$prefix"
# One Wine server for the whole run, kept until the trap stops it, with
# Wine's own background programs started once, their output going nowhere.
# Each test is a Wine process of its own, and ctest waits for everything that
# holds a test's output: a server and background programs that the test
# started would hold it for seconds after the test ended.
WINEPREFIX="$(cd "$prefix" && pwd)" "${GEMBROKE_WINESERVER:-/usr/lib/wine/wineserver}" -p </dev/null >/dev/null 2>&1
cmake/wine-run.sh "$prefix" cmd /c exit </dev/null >/dev/null 2>&1
# One at a time: the tests share the prefix's registry.
ctest --test-dir "$build" --output-on-failure
bash scripts/skipped-tests.sh "$build"
