#!/usr/bin/env bash
# The manual page and README describe the same command line: the options, the
# result codes and the messages each lists must be the same, so that neither
# drifts when the other is edited.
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

# README: the messages in the first column of the table under "## Messages",
# each a code span; "<what>" stands for what varies.
readme_messages=$(awk '
  /^## / { inside = ($0 == "## Messages"); next }
  inside && /^\| `/ {
    cell = substr($0, 3); cell = substr(cell, 1, index(cell, " | ") - 1)
    while (match(cell, /`[^`]+`/)) { print substr(cell, RSTART + 1, RLENGTH - 2); cell = substr(cell, RSTART + RLENGTH) }
  }' "$readme" | sort)
# Manual page: the tags of DIAGNOSTICS (the line after .TP or .TQ), ".B" with
# the message, or ".BI" with its fixed parts in bold and what varies in
# italics, written as "<what>" to compare.
man_messages=$(man_section DIAGNOSTICS | awk '
  function plain(text,   out, at) {  # the roff escapes the tags use
    out = ""
    while ((at = index(text, "\\")) > 0) {
      out = out substr(text, 1, at - 1); text = substr(text, at + 1)
      if (substr(text, 1, 3) == "(rs") { out = out "\\"; text = substr(text, 4) }
      else if (substr(text, 1, 1) == "-") { out = out "-"; text = substr(text, 2) }
      else if (substr(text, 1, 1) == "&") { text = substr(text, 2) }
      else { out = out "\\" }
    }
    return out text
  }
  function split_args(line, parts,   n, i, c, quoted, word) {  # roff macro arguments
    n = 0; word = ""; quoted = 0
    for (i = 1; i <= length(line); i++) {
      c = substr(line, i, 1)
      if (quoted && c == "\"" && substr(line, i + 1, 1) == "\"") { word = word c; i++ }
      else if (c == "\"") { if (quoted) { parts[++n] = word; word = "" } quoted = !quoted }
      else if (c == " " && !quoted) { if (word != "") { parts[++n] = word; word = "" } }
      else word = word c
    }
    if (word != "") parts[++n] = word
    return n
  }
  tag && /^\.BI? / {
    macro = substr($0, 1, index($0, " ") - 1)
    n = split_args(substr($0, index($0, " ") + 1), parts)
    text = ""
    for (i = 1; i <= n; i++) {
      if (macro == ".B") text = text (i > 1 ? " " : "") parts[i]
      else text = text (i % 2 ? parts[i] : "<" parts[i] ">")
    }
    print plain(text)
  }
  { tag = ($0 == ".TP" || $0 == ".TQ") }' | sort)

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
compare_lists() {  # WHAT README_LIST MAN_LIST: one item a line, named apart when they differ
  if [ -z "$2" ] || [ -z "$3" ]; then
    echo "FAIL $1: none found"
    failures=$((failures + 1))
  elif [ "$2" != "$3" ]; then
    echo "FAIL $1 differ (< README only, > manual page only):"
    diff <(echo "$2") <(echo "$3") | grep '^[<>]'
    failures=$((failures + 1))
  else
    echo "ok   $1: $(wc -l <<<"$2") alike"
  fi
}
compare_lists messages "$readme_messages" "$man_messages"
[ "$failures" -eq 0 ]
