#!/bin/sh
# Stops the Wine server of one prefix (made by wine-run.sh), and nothing else:
# a missing prefix would otherwise mean the user's default one.
#
#   wine-stop.sh PREFIX
[ $# -eq 1 ] || { echo "usage: $0 PREFIX" >&2; exit 2; }
[ -d "$1" ] || exit 0
WINEPREFIX="$(cd "$1" && pwd)" "${GEMBROKE_WINESERVER:-/usr/lib/wine/wineserver}" -k 2>/dev/null || true
