#!/usr/bin/env bash
# Builds and runs every test: the native build (GCC), the same suite under
# AddressSanitizer and UndefinedBehaviorSanitizer (Clang), and the Windows
# build under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh cmake g++ make libgtest-dev clang

echo "== native build and tests"
cmake -S . -B build-tests -DGEMBROKE_WARNINGS_AS_ERRORS=ON >/dev/null
cmake --build build-tests -j"$(nproc)"
ctest --test-dir build-tests --output-on-failure -j"$(nproc)"

echo "== sanitizer build and tests (ASan + UBSan)"
CXX=clang++ cmake -S . -B build-sanitize -DGEMBROKE_SANITIZE=ON -DGEMBROKE_WARNINGS_AS_ERRORS=ON \
  -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build-sanitize -j"$(nproc)"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-sanitize --output-on-failure -j"$(nproc)"

echo "== Windows build and tests under Wine"
bash scripts/windows-tests.sh build-windows
