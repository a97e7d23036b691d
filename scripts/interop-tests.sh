#!/usr/bin/env bash
# The registry mirror against Windows' own registry tools, under Wine: the
# POSIX build and the Windows build each read what the other's side wrote,
# value for value.
#
#   bash scripts/interop-tests.sh [NATIVE_BUILD [WINDOWS_BUILD]]   (default: build-tests build-windows)
#
# 1. A mirror written by the POSIX build (REGEDIT4, as a new mirror is, and
#    version 5 in UTF-16) is imported with `regedit /S`; the Windows build
#    reads every value back.
# 2. The Windows build writes the same values into Wine's registry; exports
#    of it by `regedit /E` (one key, and all of HKEY_CURRENT_USER) and by
#    `reg export` are read by the POSIX build as its mirror.
# 3. A 2.0 configuration imported into Wine's registry and exported by
#    `regedit /E` converts with the POSIX build exactly as the REGEDIT4 file
#    it came from does, and the mirror stays in regedit's form.
# (Version 5 in UTF-8 is left out: regedit itself reads version 5 only as
# UTF-16, and Wine's regedit takes UTF-8 without a mark as ANSI.)
# Needs both builds configured (scripts/run-tests.sh does that); builds the
# two programs it uses. Runs in a Wine prefix of its own, made afresh.
set -euo pipefail
cd "$(dirname "$0")/.."

native=${1:-build-tests}
windows=${2:-build-windows}
root=$PWD

bash scripts/install-deps.sh cmake make wine64

cmake --build "$native" -j2 --target gembroke_registry_values GembrokeConfig >/dev/null
cmake --build "$windows" -j2 --target gembroke_registry_values GembrokeConfig >/dev/null
posix_tool=$root/$native/tests/gembroke_registry_values
posix_program=$root/$native/GembrokeConfig/GembrokeConfig
windows_tool=$root/$windows/tests/gembroke_registry_values.exe

work=$(mktemp -d "${TMPDIR:-/tmp}/gembroke-interop-XXXXXX")
prefix=$work/wineprefix
stop_wineserver() {
  "$root/cmake/wine-stop.sh" "$prefix"
  rm -rf "$work"
}
trap stop_wineserver EXIT
# Nothing of the caller's home or registry mirror is used.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config
mkdir -p "$HOME"
cd "$work"
wine() { "$root/cmake/wine-run.sh" "$prefix" "$@"; }
wine regedit /? >/dev/null 2>&1 || true  # makes the prefix

key='Software\GembrokeInterop'
failures=0
check() {  # NAME EXPECTED_FILE ACTUAL_FILE
  if diff -u "$2" "$3"; then
    echo "ok   $1"
  else
    echo "FAIL $1"
    failures=$((failures + 1))
  fi
}
starts_with() {  # FILE HEX
  [ "$(head -c $(( ${#2} / 2 )) "$1" | od -An -tx1 | tr -d ' \n')" = "$2" ]
}

"$posix_tool" expected >expected.txt

echo "== a mirror written by the POSIX build, imported with regedit /S, read by the Windows build"
utf16_header=$(printf 'Windows Registry Editor Version 5.00\r\n' | od -An -tx1 | tr -d ' \n' | sed 's/../&00/g')
for form in regedit4 version5-utf16; do
  mirror=posix-$form.reg
  rm -f "$mirror"
  if [ "$form" = version5-utf16 ]; then
    { printf '\xff\xfe'; printf 'Windows Registry Editor Version 5.00\r\n\r\n' | iconv -f ASCII -t UTF-16LE; } >"$mirror"
  fi
  GEMBROKE_REGISTRY=$mirror "$posix_tool" set "$key"
  case $form in
    regedit4) starts_with "$mirror" "$(printf 'REGEDIT4\r\n' | od -An -tx1 | tr -d ' \n')" ;;
    version5-utf16) starts_with "$mirror" "fffe$utf16_header" ;;
  esac || { echo "FAIL $form: the mirror is not in its form"; failures=$((failures + 1)); }
  wine reg delete "HKCU\\$key" /f >/dev/null 2>&1 || true
  wine regedit /S "$mirror"
  wine "$windows_tool" dump "$key" >windows-$form.txt
  check "$form mirror -> regedit /S -> Windows build" expected.txt windows-$form.txt
done

echo "== Wine's registry written by the Windows build, exported, read by the POSIX build"
wine reg delete "HKCU\\$key" /f >/dev/null 2>&1 || true
wine "$windows_tool" set "$key"
wine "$windows_tool" dump "$key" >windows-set.txt
check "Windows build reads what it wrote" expected.txt windows-set.txt
wine regedit /E export-key.reg "HKEY_CURRENT_USER\\$key"
wine regedit /E export-hkcu.reg HKEY_CURRENT_USER
wine reg export "HKCU\\$key" export-reg.reg /y >/dev/null
for export in export-key export-hkcu export-reg; do
  starts_with $export.reg "fffe$utf16_header" || { echo "FAIL $export: not UTF-16 version 5"; failures=$((failures + 1)); }
  GEMBROKE_REGISTRY=$export.reg "$posix_tool" dump "$key" >posix-$export.txt || true
  check "$export -> POSIX build" expected.txt posix-$export.txt
done

echo "== a 2.0 configuration exported by regedit /E, converted by the POSIX build"
fixture=$root/tests/fixtures/e2e/v20-registry-to-registry/before/HKEY_CURRENT_USER.reg
norvak='Software\NORVAK'
wine reg delete "HKCU\\$norvak" /f >/dev/null 2>&1 || true
wine regedit /S "$(cp "$fixture" fixture.reg && echo fixture.reg)"
wine regedit /E exported-config.reg "HKEY_CURRENT_USER\\$norvak"
cp fixture.reg converted-regedit4.reg
cp exported-config.reg converted-export.reg
for mirror in converted-regedit4 converted-export; do
  mkdir -p docs-$mirror
  GEMBROKE_REGISTRY=$mirror.reg XDG_DOCUMENTS_DIR=$work/docs-$mirror \
    "$posix_program" -inVersion 2.0 -outVersion 2.2 >$mirror.out || { echo "FAIL $mirror: result $?"; failures=$((failures + 1)); }
  GEMBROKE_REGISTRY=$mirror.reg "$posix_tool" tree "$norvak" >$mirror.txt
done
check "converted export matches converted REGEDIT4" converted-regedit4.txt converted-export.txt
grep -q 'Gembroke.ini\\x5csetting | majorVersion | type 1 | 2$' converted-export.txt ||
  { echo "FAIL the converted export holds no 2.2 configuration"; failures=$((failures + 1)); }
grep -q '^Result Code: 0' converted-export.out || { echo "FAIL the conversion of the export"; cat converted-export.out; failures=$((failures + 1)); }
starts_with converted-export.reg "fffe$utf16_header" || { echo "FAIL the converted export is no longer UTF-16 version 5"; failures=$((failures + 1)); }

if [ "$failures" -ne 0 ]; then
  echo "$failures interop check(s) failed"
  exit 1
fi
echo "all interop checks passed"
