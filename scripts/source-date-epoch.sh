#!/usr/bin/env bash
# Prints the time stamp that every file of a release carries, in seconds
# since 1970 (SOURCE_DATE_EPOCH): one already in the environment; else the
# time of the commit the sources are at; else, for a tree without git (an
# exported archive), midnight UTC of the date of CHANGELOG.md's newest
# release. The source of the stamp goes to standard error.
#
#   bash scripts/source-date-epoch.sh [SOURCE_FOLDER]
set -euo pipefail
src=${1:-$(dirname "$0")/..}

if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
  echo "time stamp from the environment (SOURCE_DATE_EPOCH)" >&2
  echo "$SOURCE_DATE_EPOCH"
elif [ "$(git -C "$src" rev-parse --show-toplevel 2>/dev/null)" = "$(cd "$src" && pwd -P)" ] &&
  stamp=$(git -C "$src" log -1 --format=%ct 2>/dev/null) && [ -n "$stamp" ]; then
  # Only the sources' own repository: an exported tree unpacked inside
  # another one must not take that one's commit.
  echo "time stamp from commit $(git -C "$src" log -1 --format=%h)" >&2
  echo "$stamp"
else
  day=$(sed -n 's/^## \[[^]]*\] - \([0-9]\{4\}-[0-9][0-9]-[0-9][0-9]\).*/\1/p' "$src/CHANGELOG.md" | head -1)
  [ -n "$day" ] || { echo "no git commit and no dated release in CHANGELOG.md" >&2; exit 1; }
  # Also where git refuses a repository that another user owns.
  echo "time stamp from CHANGELOG.md's release of $day (no git commit found; git refuses a" \
    "repository another user owns: set SOURCE_DATE_EPOCH to the commit's time there)" >&2
  date -u -d "$day" +%s
fi
