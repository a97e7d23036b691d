#!/usr/bin/env bash
# Lists the tests of the last ctest run in a build folder that skipped, each
# with the reason it gave: ctest itself only says "Skipped".
#
#   bash scripts/skipped-tests.sh BUILD_FOLDER
set -euo pipefail
log="${1:?usage: skipped-tests.sh BUILD_FOLDER}/Testing/Temporary/LastTest.log"
[ -f "$log" ] || exit 0
awk '
  / Testing: / { sub(/^[0-9]+\/[0-9]+ Testing: /, ""); sub(/  # GetParam.*$/, ""); test = $0; next }
  /: Skipped$/ { reason_next = 1; next }
  reason_next { reasons[test] = $0; reason_next = 0 }
  END {
    n = 0
    for (t in reasons) names[++n] = t
    if (n == 0) exit
    # a plain insertion sort: the list is short, and awk has no portable sort
    for (i = 2; i <= n; i++) { v = names[i]; for (j = i - 1; j > 0 && names[j] > v; j--) names[j + 1] = names[j]; names[j + 1] = v }
    printf "%d test(s) skipped:\n", n
    for (i = 1; i <= n; i++) printf "  %s: %s\n", names[i], reasons[names[i]]
  }' "$log"
