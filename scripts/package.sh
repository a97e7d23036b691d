#!/usr/bin/env bash
# Builds the packages into dist/: from the native build a Debian package and
# a .tar.gz (program in bin/, manual page in share/man/, README,
# doc/robustness.md, copyright and changelog in share/doc/gembrokeconfig/),
# from the Windows build a .zip with GembrokeConfig.exe, README,
# doc/robustness.md, LICENSE and CHANGELOG.md side by side; and
# dist/SHA256SUMS over all three. Release builds without the tests, in
# build-package/ and build-package-windows/.
#
#   bash scripts/package.sh
#
# Signing GembrokeConfig.exe (before it is zipped), through the environment:
#   GEMBROKE_SIGN_PKCS12         the PKCS#12 file with the certificate and its key
#   GEMBROKE_SIGN_PASSWORD       its password (never printed, nor put on a command line or on disk)
#   GEMBROKE_SIGN_TIMESTAMP_URL  optional: an RFC 3161 time-stamp server
# Without a certificate the program is shipped unsigned, and this says so.
#
# The same commit gives the same bytes, whatever the folder and the time:
# every time stamp is SOURCE_DATE_EPOCH (scripts/source-date-epoch.sh), the
# archives list their members in name order with owner root, and gzip
# records no name or time.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
bash scripts/install-deps.sh cmake g++ make dpkg-dev file g++-mingw-w64-x86-64-posix zip osslsigncode

SOURCE_DATE_EPOCH=$(bash scripts/source-date-epoch.sh "$root")
export SOURCE_DATE_EPOCH
export TZ=UTC LC_ALL=C
umask 022
version=$(sed -n 's/^project(GembrokeConfig VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)

work=$(mktemp -d "${TMPDIR:-/tmp}/gembroke-package-XXXXXX")
# The packages are gathered in build-package/ and take the place of dist/
# only when all are there: a stopped run never leaves part of a release.
mkdir -p build-package
out=$(mktemp -d "$root/build-package/dist-XXXXXX")
trap 'rm -rf "$work" "$out"' EXIT
trap 'exit 2' INT TERM HUP

# Every file and folder below DIR gets the release's time stamp and plain
# permissions, so that the archives depend on the contents alone.
normalise() {  # DIR
  find "$1" -type d -exec chmod 0755 {} + -o -type f -perm /0111 -exec chmod 0755 {} + -o -type f -exec chmod 0644 {} +
  find "$1" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
}

echo "== native packages (.deb, .tar.gz)"
cmake -S . -B build-package -DCMAKE_BUILD_TYPE=Release -DGEMBROKE_BUILD_TESTS=OFF >/dev/null
cmake --build build-package -j2
(cd build-package && cpack -G DEB -B "$work/cpack" >/dev/null)
mv "$work"/cpack/*.deb "$out/"
linux=gembrokeconfig-$version-Linux
cmake --install build-package --strip --prefix "$work/$linux" >/dev/null
normalise "$work/$linux"
tar -C "$work" --sort=name --owner=0 --group=0 --numeric-owner --format=gnu -cf - "$linux" | gzip -9n >"$out/$linux.tar.gz"

echo "== Windows package (.zip)"
cmake -S . -B build-package-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DGEMBROKE_BUILD_TESTS=OFF >/dev/null
cmake --build build-package-windows -j2
windows=gembrokeconfig-$version-win64
cmake --install build-package-windows --strip --prefix "$work/$windows" >/dev/null
bash scripts/sign-windows.sh "$work/$windows/GembrokeConfig.exe"
normalise "$work/$windows"
(cd "$work" && find "$windows" -type f | sort | zip -X -D -9 -q "$out/$windows.zip" -@)

(cd "$out" && sha256sum -- $(printf '%s\n' *.deb *.tar.gz *.zip | sort) >SHA256SUMS)
chmod 0755 "$out"
rm -rf dist
mv "$out" dist
ls -1 dist
