#!/usr/bin/env bash
# Lays out every C++ source of the project as .clang-format says, or with
# --check only lists what is not laid out so and fails.
#
#   bash scripts/format.sh            reformat in place
#   bash scripts/format.sh --check    change nothing; exit 1 when a file needs it
#
# The sources are found in the tree itself, so an exported copy without .git
# is checked as fully as a clone.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh clang-format

mapfile -t sources < <(find GembrokeConfig tests fuzz bench examples -path tests/fixtures -prune -o \
  -type f \( -name '*.cpp' -o -name '*.h' \) -print | LC_ALL=C sort)
if [ ${#sources[@]} -eq 0 ]; then
  # clang-format without files would wait for standard input.
  echo "format.sh: found no C++ sources below $(pwd)" >&2
  exit 1
fi
if [ "${1:-}" = "--check" ]; then
  clang-format --dry-run --Werror "${sources[@]}" </dev/null
  echo "all ${#sources[@]} sources are laid out as .clang-format says"
else
  clang-format -i "${sources[@]}" </dev/null
fi
