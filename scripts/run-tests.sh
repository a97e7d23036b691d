#!/usr/bin/env bash
# Builds and runs the tests, leg by leg:
#   format    every C++ source laid out as .clang-format says (scripts/format.sh --check)
#   native    the native build (GCC) and its test suite
#   sanitize  the same suite under AddressSanitizer and UndefinedBehaviorSanitizer (Clang)
#   windows   the Windows build under Wine
#   interop   the registry mirror against regedit and the Windows build under Wine
#             (scripts/interop-tests.sh)
#   packages  the .deb, .tar.gz and Windows .zip, built twice, compared and checked
#             (lintian, a signed GembrokeConfig.exe; scripts/package-tests.sh)
#
#   bash scripts/run-tests.sh [LEG...]     no leg: all of them, in this order
#
# Installs what a leg needs when it is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

all_legs=(format native sanitize windows interop packages)
legs=("$@")
[ ${#legs[@]} -eq 0 ] && legs=("${all_legs[@]}")
for leg in "${legs[@]}"; do
  case " ${all_legs[*]} " in
    *" $leg "*) ;;
    *) echo "run-tests.sh: unknown leg '$leg' (legs: ${all_legs[*]})" >&2; exit 2 ;;
  esac
done

configure_native() {
  bash scripts/install-deps.sh cmake g++ make libgtest-dev
  cmake -S . -B build-tests -DGEMBROKE_WARNINGS_AS_ERRORS=ON >/dev/null
}

configure_windows() {
  bash scripts/windows-tests.sh --configure-only build-windows
}

leg_native() {
  configure_native
  cmake --build build-tests -j"$(nproc)"
  ctest --test-dir build-tests --output-on-failure -j"$(nproc)"
  bash scripts/skipped-tests.sh build-tests
}

leg_sanitize() {
  bash scripts/install-deps.sh cmake make libgtest-dev clang
  CXX=clang++ cmake -S . -B build-sanitize -DGEMBROKE_SANITIZE=ON -DGEMBROKE_WARNINGS_AS_ERRORS=ON \
    -DCMAKE_BUILD_TYPE=Debug >/dev/null
  cmake --build build-sanitize -j"$(nproc)"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-sanitize --output-on-failure -j"$(nproc)"
  bash scripts/skipped-tests.sh build-sanitize
}

leg_windows() {
  bash scripts/windows-tests.sh build-windows
}

leg_interop() {
  configure_native
  configure_windows
  bash scripts/interop-tests.sh build-tests build-windows
}

leg_packages() {
  bash scripts/package-tests.sh
}

leg_format() {
  bash scripts/format.sh --check
}

for leg in "${legs[@]}"; do
  case $leg in
    native) echo "== native build and tests" ;;
    sanitize) echo "== sanitizer build and tests (ASan + UBSan)" ;;
    windows) echo "== Windows build and tests under Wine" ;;
    interop) echo "== registry files between the builds, through regedit under Wine" ;;
    packages) echo "== packages" ;;
    format) echo "== source layout (clang-format)" ;;
  esac
  "leg_$leg"
done
