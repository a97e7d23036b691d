#!/usr/bin/env bash
# Builds the packages (scripts/package.sh) twice and checks them as a
# release engineer and a user would meet them:
# - lintian reports nothing on the Debian package;
# - the Debian package's fields; its program, unpacked with dpkg-deb -x into
#   a throwaway root, runs a real conversion (an end-to-end case of
#   tests/fixtures/e2e, compared file for file); the .tar.gz holds the same;
# - GembrokeConfig.exe, signed with a throwaway self-signed certificate,
#   verifies with osslsigncode and runs -help under Wine; without a
#   certificate the build says it ships an unsigned program, and a wrong
#   password stops it without printing the password;
# - a second build of the same commit, in another folder and later, gives
#   the same bytes (diffoscope shows the difference where it is installed);
# - dist/SHA256SUMS holds every package.
#
#   bash scripts/package-tests.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
bash scripts/install-deps.sh unzip wine64 lintian osslsigncode openssl git

version=$(sed -n 's/^project(GembrokeConfig VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
work=$(mktemp -d "${TMPDIR:-/tmp}/gembroke-packages-XXXXXX")
prefix=$work/wineprefix
cleanup() {
  "$root/cmake/wine-stop.sh" "$prefix"
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 2' INT TERM HUP

failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }
ok() { echo "ok   $*"; }

echo "== a throwaway code-signing certificate"
password=$(openssl rand -hex 16)
(umask 077 && printf '%s' "$password" >"$work/password")
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/key.pem" -out "$work/cert.pem" -days 2 \
  -subj "/CN=GembrokeConfig test signing" -addext "extendedKeyUsage=codeSigning" 2>/dev/null
openssl pkcs12 -export -inkey "$work/key.pem" -in "$work/cert.pem" -out "$work/cert.p12" -passout "file:$work/password"
export GEMBROKE_SIGN_PKCS12=$work/cert.p12 GEMBROKE_SIGN_PASSWORD=$password

echo "== packages, first build"
bash scripts/package.sh >"$work/build1.log" 2>&1 || { cat "$work/build1.log"; exit 1; }
grep -q "^signed GembrokeConfig.exe" "$work/build1.log" && ok "the build says it signed GembrokeConfig.exe" ||
  fail "no word of signing in the build's output"
grep -qF "$password" "$work/build1.log" && fail "the build printed the signing password" ||
  ok "the build did not print the signing password"

deb=$(ls dist/gembrokeconfig_"$version"_*.deb)
tgz=$(ls dist/gembrokeconfig-"$version"-*.tar.gz)
zip=dist/gembrokeconfig-$version-win64.zip

export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config GEMBROKE_REGISTRY=$work/home/HKEY_CURRENT_USER.reg
mkdir -p "$HOME"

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
lint=$(lintian --info --display-info "$deb" 2>/dev/null) || true
[ -z "$lint" ] && ok "lintian reports nothing" || { fail "lintian"; echo "$lint"; }
info=$(dpkg-deb -f "$deb" Package Version Maintainer Section Description Depends)
echo "$info"
grep -qx "Package: gembrokeconfig" <<<"$info" || fail "package name"
grep -qx "Version: $version" <<<"$info" || fail "version"
grep -q "^Maintainer: .*<.*@.*>" <<<"$info" || fail "maintainer"
grep -qx "Section: utils" <<<"$info" || fail "section"
grep -q "^Description: convert Gembroke configurations" <<<"$info" || fail "description"
# From dpkg-shlibdeps: the shared libraries the program links, with their
# least versions (the C++ runtime is linked in, the C library is not).
grep -q "^Depends: .*libc6 (>= [0-9]" <<<"$info" || fail "library dependencies"
debroot=$work/deb-root
dpkg-deb -x "$deb" "$debroot"
for file in usr/bin/GembrokeConfig usr/share/doc/gembrokeconfig/README.md usr/share/doc/gembrokeconfig/copyright \
  usr/share/doc/gembrokeconfig/changelog.gz usr/share/man/man1/GembrokeConfig.1.gz \
  usr/share/doc/gembrokeconfig/doc/robustness.md; do
  [ -f "$debroot/$file" ] || fail "the .deb has no $file"
done
grep -qx "License: $(sed -n '1s/^License: //p' LICENSE)" "$debroot/usr/share/doc/gembrokeconfig/copyright" &&
  ok "copyright file made from LICENSE" || fail "copyright file: no license from LICENSE"
zcat "$debroot/usr/share/doc/gembrokeconfig/changelog.gz" | head -1 | grep -qx "gembrokeconfig ($version) unstable; urgency=medium" &&
  ok "changelog's newest entry is $version" || fail "changelog's newest entry is not $version"
zcat "$debroot/usr/share/man/man1/GembrokeConfig.1.gz" | head -5 | grep -q '^\.TH .* "GembrokeConfig '"$version"'"' &&
  ok "the manual page is that of version $version" || fail "the manual page names another version than $version"
run_case "$debroot/usr/bin/GembrokeConfig" v21-existing-target-backup

echo "== $tgz"
tar -xzf "$tgz" -C "$work"
tgzroot=$work/$(basename "$tgz" .tar.gz)
for file in bin/GembrokeConfig share/doc/gembrokeconfig/README.md share/man/man1/GembrokeConfig.1.gz \
  share/doc/gembrokeconfig/doc/robustness.md; do
  [ -f "$tgzroot/$file" ] || fail "the .tar.gz has no $file"
done
[ -z "$(tar --numeric-owner -tvzf "$tgz" | grep -v ' 0/0 ')" ] && ok "every member of the .tar.gz belongs to root" ||
  fail "members of the .tar.gz that do not belong to root"
run_case "$tgzroot/bin/GembrokeConfig" v22-default-pass-in-place

echo "== $zip"
members=$(unzip -Z1 "$zip" | tr '\n' ' ')
windows=gembrokeconfig-$version-win64
[ "$members" = "$windows/CHANGELOG.md $windows/GembrokeConfig.exe $windows/LICENSE $windows/README.md $windows/doc/robustness.md " ] &&
  ok "the zip holds the program, README, doc/robustness.md, LICENSE and CHANGELOG.md in name order" ||
  fail "the zip holds $members"
unzip -q "$zip" -d "$work/zip"
exe=$work/zip/$windows/GembrokeConfig.exe
verify=$(osslsigncode verify -CAfile "$work/cert.pem" -in "$exe" 2>&1) || true
grep -q "^Signature verification: ok" <<<"$verify" && grep -q "GembrokeConfig test signing" <<<"$verify" &&
  ok "GembrokeConfig.exe carries a signature that verifies" || { fail "signature of GembrokeConfig.exe"; echo "$verify"; }
help=$("$root/cmake/wine-run.sh" "$prefix" "$exe" -help | tr -d '\r') || true
grep -q "^-help	*Displays this usage information." <<<"$help" && grep -q "^GembrokeConfig.exe \[OPTIONS\]" <<<"$help" &&
  ok "the signed GembrokeConfig.exe runs -help under Wine" || { fail "GembrokeConfig.exe -help under Wine"; echo "$help"; }

echo "== signing refused or skipped"
cp "$exe" "$work/unsigned.exe"
osslsigncode remove-signature -in "$exe" -out "$work/unsigned.exe" >/dev/null 2>&1 || true
cp "$work/unsigned.exe" "$work/wrong.exe"
code=0
GEMBROKE_SIGN_PASSWORD=not-$password bash scripts/sign-windows.sh "$work/wrong.exe" >"$work/wrong.log" 2>&1 || code=$?
[ "$code" = 2 ] && grep -q "^ERROR: could not sign" "$work/wrong.log" && cmp -s "$work/unsigned.exe" "$work/wrong.exe" &&
  ok "a wrong password stops the signing (result 2) and leaves the program as it was" ||
  { fail "wrong password: result $code"; cat "$work/wrong.log"; }
grep -qF "$password" "$work/wrong.log" && fail "a failed signing printed the password"
unsigned=$(env -u GEMBROKE_SIGN_PKCS12 bash scripts/sign-windows.sh "$work/unsigned.exe" 2>&1)
grep -q "^WARNING: unsigned.exe is NOT signed" <<<"$unsigned" && ok "without a certificate the build says the program is unsigned" ||
  fail "no warning for an unsigned program: $unsigned"

echo "== SHA256SUMS"
(cd dist && [ "$(awk '{print $2}' SHA256SUMS | sort)" = "$(ls -1 -- *.deb *.tar.gz *.zip | sort)" ] &&
  sha256sum --quiet -c SHA256SUMS) && ok "dist/SHA256SUMS covers and matches every package" || fail "dist/SHA256SUMS"

echo "== time stamp of a tree without git"
git archive HEAD | tar -x -C "$work" --one-top-level=exported
stamp=$(env -u SOURCE_DATE_EPOCH bash scripts/source-date-epoch.sh "$work/exported" 2>/dev/null)
day=$(sed -n 's/^## \[[^]]*\] - \([0-9-]*\).*/\1/p' CHANGELOG.md | head -1)
[ "$stamp" = "$(date -u -d "$day" +%s)" ] && ok "an exported tree is stamped with CHANGELOG.md's release day ($day)" ||
  fail "an exported tree is stamped $stamp"

echo "== a second build of the same commit, elsewhere and later"
second=$work/second/build/from/elsewhere
git clone -q --no-hardlinks --no-checkout "$root" "$second"
git -C "$second" checkout -q --detach "$(git rev-parse HEAD)"
# The sources as they are, also what is not committed yet.
git ls-files -z --cached --others --exclude-standard | tar --null -T - -cf - | tar -x -C "$second"
(cd "$second" && bash scripts/package.sh) >"$work/build2.log" 2>&1 || { cat "$work/build2.log"; exit 1; }
unzip -q "$second/$zip" -d "$work/zip2"
same=0
for pair in "$deb" "$tgz" "$zip" dist/SHA256SUMS "zip/$windows/GembrokeConfig.exe"; do
  first=$root/$pair again=$second/$pair
  case $pair in zip/*) first=$work/$pair again=$work/zip2/${pair#zip/} ;; esac
  if cmp -s "$first" "$again"; then
    same=$((same + 1))
  else
    fail "$(basename "$pair") differs between the two builds"
    if command -v diffoscope >/dev/null; then
      diffoscope --text - "$first" "$again" | head -100 || true
    else
      cmp -l "$first" "$again" | head -20 || true
    fi
  fi
done
[ "$same" = 5 ] && ok "both builds gave the same bytes: GembrokeConfig.exe, .deb, .tar.gz, .zip, SHA256SUMS"

if [ "$failures" -ne 0 ]; then
  echo "$failures package check(s) failed"
  exit 1
fi
echo "all package checks passed"
