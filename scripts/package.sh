#!/usr/bin/env bash
# Builds the packages into dist/: from the native build a Debian package and
# a .tar.gz (program in bin/, README in share/doc/gembrokeconfig/), from the
# Windows build a .zip with GembrokeConfig.exe and README side by side.
# Release builds without the tests, in build-package/ and build-package-windows/.
#
#   bash scripts/package.sh
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh cmake g++ make dpkg-dev file g++-mingw-w64-x86-64-posix

rm -rf dist
mkdir -p dist

echo "== native packages (.deb, .tar.gz)"
cmake -S . -B build-package -DCMAKE_BUILD_TYPE=Release -DGEMBROKE_BUILD_TESTS=OFF >/dev/null
cmake --build build-package -j2
(cd build-package && cpack -B "$PWD/../dist" >/dev/null)

echo "== Windows package (.zip)"
cmake -S . -B build-package-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DGEMBROKE_BUILD_TESTS=OFF >/dev/null
cmake --build build-package-windows -j2
(cd build-package-windows && cpack -B "$PWD/../dist" >/dev/null)

# CPack leaves its working folders beside the packages.
rm -rf dist/_CPack_Packages
ls -1 dist
