#!/usr/bin/env bash
# Builds GembrokeConfig and converts the shipped 2.1 sample configuration to
# format 2.2 in build/sample-out/, showing the program's own console output.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh cmake g++ make
cmake -S . -B build -DGEMBROKE_BUILD_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)" >/dev/null
out=build/sample-out
rm -rf "$out" && mkdir -p "$out"
cp examples/v22-target/Gembroke.ini "$out/Gembroke.ini"
set +e
./build/GembrokeConfig/GembrokeConfig -inVersion 2.1 -outVersion 2.2 \
  -inPath examples/v21 -outPath "$out"
code=$?
set -e
echo
echo "Converted file: $out/Gembroke.ini (backup of the previous target: $out/Gembroke_2_1.ini)"
exit $code
