#!/bin/sh
# Runs a Windows program of the cross build under Wine, in a prefix of its own.
#
#   wine-run.sh PREFIX PROGRAM [ARGUMENT...]   run PROGRAM (made prefix first if missing)
#   wine-run.sh PREFIX                         only make the prefix
#
# Nothing here needs a display. The prefix is cut off from the invoking user:
# Wine's home, its XDG folders and the prefix's "Documents" and friends all
# live inside PREFIX, so a test that creates folders in the documents folder
# never reaches the real home. Delete PREFIX to throw everything away.
set -eu

if [ $# -lt 1 ]; then
    echo "usage: $0 PREFIX [PROGRAM [ARGUMENT...]]" >&2
    exit 2
fi
prefix=$1
shift

wine=${GEMBROKE_WINE:-/usr/lib/wine/wine64}
wineserver=${GEMBROKE_WINESERVER:-$(dirname "$wine")/wineserver}

mkdir -p "$prefix"
prefix=$(cd "$prefix" && pwd)

export WINEPREFIX="$prefix"
export WINEDEBUG=-all
# No Mono or Gecko installer prompts while the prefix is made.
export WINEDLLOVERRIDES="mscoree,mshtml="
export HOME="$prefix/home"
unset DISPLAY WAYLAND_DISPLAY XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_DOCUMENTS_DIR
mkdir -p "$HOME"

make_prefix() {
    log="$prefix/wineboot.log"
    if ! "$wine" wineboot --init >"$log" 2>&1 9>&-; then
        echo "wine-run.sh: wineboot failed in $prefix; see $log" >&2
        return 1
    fi
    "$wineserver" -w 9>&-
    # Wine links the profile folders to the Unix home; make them plain
    # folders so everything a program writes there stays in the prefix.
    find "$prefix/drive_c/users" -mindepth 2 -maxdepth 2 -type l | while IFS= read -r link; do
        rm -f "$link" && mkdir -p "$link"
    done
    touch "$prefix/.ready"
}

if [ ! -f "$prefix/.ready" ]; then
    # Several ctest jobs may start at once; only one of them makes the prefix.
    if command -v flock >/dev/null 2>&1; then
        exec 9>"$prefix/.lock"
        flock 9
    fi
    [ -f "$prefix/.ready" ] || make_prefix
    exec 9>&-
fi

[ $# -eq 0 ] && exit 0
exec "$wine" "$@"
