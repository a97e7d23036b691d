#!/usr/bin/env bash
# Builds the packages (scripts/package.sh) and checks them as a user would
# meet them: the Debian package's fields; its program, unpacked with
# dpkg-deb -x into a throwaway root, runs a real conversion (an end-to-end
# case of tests/fixtures/e2e, compared file for file); the .tar.gz holds the
# same; the Windows zip's program runs -help under Wine.
#
#   bash scripts/package-tests.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
bash scripts/install-deps.sh unzip wine64
bash scripts/package.sh >/dev/null

version=$(sed -n 's/^project(GembrokeConfig VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
deb=$(ls dist/gembrokeconfig_"$version"_*.deb)
tgz=$(ls dist/gembrokeconfig-"$version"-*.tar.gz)
zip=dist/gembrokeconfig-$version-win64.zip

work=$(mktemp -d "${TMPDIR:-/tmp}/gembroke-packages-XXXXXX")
prefix=$work/wineprefix
cleanup() {
  "$root/cmake/wine-stop.sh" "$prefix"
  rm -rf "$work"
}
trap cleanup EXIT
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config GEMBROKE_REGISTRY=$work/home/HKEY_CURRENT_USER.reg
mkdir -p "$HOME"

failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }
ok() { echo "ok   $*"; }

# Runs one end-to-end case with PROGRAM and compares the output, the result
# code and every file the case expects.
run_case() {  # PROGRAM CASE
  local program=$1 case=$root/tests/fixtures/e2e/$2 dir=$work/case-$2
  mkdir -p "$dir"
  cp -r "$case/before/." "$dir/"
  local args=()
  while IFS= read -r line; do args+=("${line//@DIR@/$dir}"); done <"$case/args"
  local code=0
  "$program" "${args[@]}" >"$dir.out" || code=$?
  [ "$code" = "$(cat "$case/exit-code")" ] || { fail "$2: result code $code"; return; }
  sed "s|@DIR@|$dir|g" "$case/stdout.txt" | cmp -s - "$dir.out" || { fail "$2: output"; diff <(sed "s|@DIR@|$dir|g" "$case/stdout.txt") "$dir.out"; return; }
  (cd "$case/after" && find . -type f) | while IFS= read -r file; do
    sed "s|@DIR@|$dir|g" "$case/after/$file" | cmp -s - "$dir/$file" || { echo "differs: $file"; exit 1; }
  done || { fail "$2: files"; return; }
  ok "$2 with $program"
}

echo "== $deb"
info=$(dpkg-deb -f "$deb" Package Version Maintainer Section Description Depends)
echo "$info"
grep -qx "Package: gembrokeconfig" <<<"$info" || fail "package name"
grep -qx "Version: $version" <<<"$info" || fail "version"
grep -q "^Maintainer: .*<.*@.*>" <<<"$info" || fail "maintainer"
grep -qx "Section: utils" <<<"$info" || fail "section"
grep -q "^Description: Migrates the Gembroke" <<<"$info" || fail "description"
# From dpkg-shlibdeps: the shared libraries the program links, with their
# least versions (the C++ runtime is linked in, the C library is not).
grep -q "^Depends: .*libc6 (>= [0-9]" <<<"$info" || fail "library dependencies"
debroot=$work/deb-root
dpkg-deb -x "$deb" "$debroot"
[ -x "$debroot/usr/bin/GembrokeConfig" ] || fail "no usr/bin/GembrokeConfig"
[ -f "$debroot/usr/share/doc/gembrokeconfig/README.md" ] || fail "no README in usr/share/doc/gembrokeconfig"
run_case "$debroot/usr/bin/GembrokeConfig" v21-existing-target-backup

echo "== $tgz"
tar -xzf "$tgz" -C "$work"
tgzroot=$work/$(basename "$tgz" .tar.gz)
[ -f "$tgzroot/share/doc/gembrokeconfig/README.md" ] || fail "no README in the .tar.gz"
run_case "$tgzroot/bin/GembrokeConfig" v22-default-pass-in-place

echo "== $zip"
[ "$(unzip -Z1 "$zip" | sort | tr '\n' ' ')" = "gembrokeconfig-$version-win64/ gembrokeconfig-$version-win64/GembrokeConfig.exe gembrokeconfig-$version-win64/README.md " ] ||
  [ "$(unzip -Z1 "$zip" | sort | tr '\n' ' ')" = "gembrokeconfig-$version-win64/GembrokeConfig.exe gembrokeconfig-$version-win64/README.md " ] ||
  fail "the zip holds $(unzip -Z1 "$zip" | tr '\n' ' ')"
unzip -q "$zip" -d "$work/zip"
help=$("$root/cmake/wine-run.sh" "$prefix" "$work/zip/gembrokeconfig-$version-win64/GembrokeConfig.exe" -help | tr -d '\r') || true
grep -q "^-help	*Displays this usage information." <<<"$help" && grep -q "^GembrokeConfig.exe \[OPTIONS\]" <<<"$help" &&
  ok "GembrokeConfig.exe -help under Wine" || { fail "GembrokeConfig.exe -help under Wine"; echo "$help"; }

if [ "$failures" -ne 0 ]; then
  echo "$failures package check(s) failed"
  exit 1
fi
echo "all package checks passed"
