#!/usr/bin/env bash
# Lays out every C++ source of the project as .clang-format says, or with
# --check only lists what is not laid out so and fails.
#
#   bash scripts/format.sh            reformat in place
#   bash scripts/format.sh --check    change nothing; exit 1 when a file needs it
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh clang-format

mapfile -t sources < <(git ls-files '*.cpp' '*.h' ':!:tests/fixtures/*')
if [ "${1:-}" = "--check" ]; then
  clang-format --dry-run --Werror "${sources[@]}"
  echo "all ${#sources[@]} sources are laid out as .clang-format says"
else
  clang-format -i "${sources[@]}"
fi
