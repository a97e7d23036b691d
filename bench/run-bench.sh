#!/usr/bin/env bash
# Times whole-process conversions of full-size configurations against the
# cost of writing the same files with the same durability, for the native
# build and for the Windows build under Wine, and prints the table (also
# written to <build>/bench/results.md, every sample to results.json).
#
#   bench/run-bench.sh [--native-only | --windows-only] [bench.py options]
#
# bench.py options: --runs N (native rows, default 30), --wine-runs N
# (Windows rows, default 10), --large (also the 200 MB INI target and the
# 100 MB registry mirror file), --large-runs N (default 3), --rows TEXT,...
# (only rows whose name contains one of the texts). See bench/bench.py for
# how the figures are taken.
#
# Release builds in build-bench/ and build-bench-windows/ (BENCH_BUILD and
# BENCH_WINDOWS_BUILD change them).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BENCH_BUILD:-build-bench}
windows_build=${BENCH_WINDOWS_BUILD:-build-bench-windows}

native=1 windows=1
case "${1:-}" in
  --native-only) windows=0; shift ;;
  --windows-only) native=0; shift ;;
esac

bash scripts/install-deps.sh cmake g++ make python3 time coreutils
args=(--work "$build/bench")
if [ "$native" = 1 ]; then
  bash scripts/install-deps.sh valgrind
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DGEMBROKE_BUILD_TESTS=OFF >/dev/null
  cmake --build "$build" -j2 --target GembrokeConfig >/dev/null
  args+=(--native "$build/GembrokeConfig/GembrokeConfig")
fi
if [ "$windows" = 1 ]; then
  bash scripts/install-deps.sh g++-mingw-w64-x86-64-posix wine64
  cmake -S . -B "$windows_build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
    -DCMAKE_BUILD_TYPE=Release -DGEMBROKE_BUILD_TESTS=OFF >/dev/null
  cmake --build "$windows_build" -j2 --target GembrokeConfig flush_copy >/dev/null
  args+=(--windows "$windows_build/GembrokeConfig/GembrokeConfig.exe"
         --flush-copy "$windows_build/bench/flush_copy.exe")
fi
exec python3 bench/bench.py "${args[@]}" "$@"
