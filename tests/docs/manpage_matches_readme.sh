#!/usr/bin/env bash
# The manual page and README describe the same command line: the options and
# the result codes each lists must be the same, so that neither drifts when
# the other is edited.
#
#   bash tests/docs/manpage_matches_readme.sh [README] [MANPAGE]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
readme=${1:-$root/README.md}
manpage=${2:-$root/doc/GembrokeConfig.1}

# The roff lines of one section (.SH NAME up to the next .SH).
man_section() {  # TITLE
  awk -v title="$1" '/^\.SH / { inside = ($0 == ".SH " title); next } inside' "$manpage"
}

# README: the rows of the option table, "| `-name ...` | ...".
readme_options=$(sed -n 's/^| `-\([A-Za-z]*\).*/\1/p' "$readme" | sort)
# Manual page: the tags of OPTIONS, ".B \-name" or ".BI \-name ...".
man_options=$(man_section OPTIONS | sed -n 's/^\.BI\{0,1\} \\-\([A-Za-z]*\).*/\1/p' | sort)

# README: the paragraph "Result codes (...): 0 ..., 1 ..., 2 ...".
readme_codes=$(awk '/^Result codes/ { inside = 1 } inside && /^$/ { exit } inside' "$readme" | tr '\n' ' ' |
  grep -o '[:,] [0-9] ' | tr -dc '0-9\n' | sort)
# Manual page: the tags of EXIT STATUS, ".B n".
man_codes=$(man_section "EXIT STATUS" | sed -n 's/^\.B \([0-9]\)$/\1/p' | sort)

failures=0
compare() {  # WHAT README_LIST MAN_LIST
  if [ -z "$2" ] || [ -z "$3" ]; then
    echo "FAIL $1: none found (README: '${2//$'\n'/ }', manual page: '${3//$'\n'/ }')"
    failures=$((failures + 1))
  elif [ "$2" != "$3" ]; then
    echo "FAIL $1 differ: README has '${2//$'\n'/ }', the manual page '${3//$'\n'/ }'"
    failures=$((failures + 1))
  else
    echo "ok   $1: ${2//$'\n'/ }"
  fi
}
compare options "$readme_options" "$man_options"
compare "result codes" "$readme_codes" "$man_codes"
[ "$failures" -eq 0 ]
