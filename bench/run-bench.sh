#!/usr/bin/env bash
# Measures whole-process conversions against the cost of writing the same
# bytes with the same durability (dd conv=fsync), and how the time grows with
# the amount of unknown content a target holds. Prints a table and writes it
# to <build>/bench/results.md.
#
# Usage: bench/run-bench.sh [build-folder]   (default: build-bench, Release)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${1:-build-bench}
runs=${BENCH_RUNS:-30}

bash scripts/install-deps.sh cmake g++ make python3 hyperfine time
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DGEMBROKE_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
prog=$root/$build/GembrokeConfig/GembrokeConfig

work=$root/$build/bench
rm -rf "$work" && mkdir -p "$work"
python3 examples/generate_examples.py --out "$work/x1"
python3 examples/generate_examples.py --out "$work/x10" --extra "${BENCH_EXTRA_10:-2400}"
python3 examples/generate_examples.py --out "$work/x100" --extra "${BENCH_EXTRA_100:-24000}"

export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DOCUMENTS_DIR=$work/home/Documents
mkdir -p "$HOME"

results=$work/rows.txt
: > "$results"

# measure NAME WRITTEN_FILES PREPARE COMMAND
#   Runs COMMAND after PREPARE, then the floor: one dd conv=fsync into the
#   target folder of each file in WRITTEN_FILES (as they are after a run).
measure() {
  local name=$1 written=$2
  local out=$work/out-$name
  local prepare=${3//@OUT@/$out} command=${4//@OUT@/$out}
  mkdir -p "$out"
  (cd "$out" && eval "$prepare" && eval "$command" >/dev/null) || { echo "run failed: $name"; exit 1; }
  local floor="" i=0 f
  mkdir -p "$out/floor"
  for f in $written; do
    cp "$out/$f" "$out/floor/src$i"
    floor+="dd if=$out/floor/src$i of=$out/floor/dst$i conv=fsync status=none; "
    i=$((i + 1))
  done
  floor+="rm -f $out/floor/dst*"
  (cd "$out" && hyperfine --style none --runs "$runs" --warmup 3 --export-json "$work/$name.json" \
      --prepare "cd $out && $prepare" "cd $out && $command" "$floor" >/dev/null)
  local kb
  kb=$(cd "$out" && eval "$prepare" && /usr/bin/time -f "%M" bash -c "$command" 2>&1 >/dev/null | tail -n 1)
  python3 - "$work/$name.json" "$name" "$kb" "$(stat -c %s "$out/${written%% *}")" >>"$results" <<'PY'
import json, sys
data = json.load(open(sys.argv[1]))["results"]
conv, floor = data[0]["median"], data[1]["median"]
print("%s|%.2f|%.2f|%.1f|%.1f|%d" % (sys.argv[2], conv * 1000, floor * 1000, conv / floor,
                                      int(sys.argv[3]) / 1024, int(sys.argv[4]) // 1024))
PY
}

v21="$prog -inVersion 2.1 -outVersion 2.2 -inPath $work/x1/v21 -outPath @OUT@"
measure "2.1-new-target" "Gembroke.ini" "rm -f Gembroke*.ini" "$v21"
measure "2.1-existing-target" "Gembroke.ini Gembroke_2_1.ini" \
  "rm -f Gembroke*.ini && cp $work/x1/v22-target/Gembroke.ini ." "$v21"
measure "2.0-registry-mirror" "Gembroke.ini" \
  "rm -f Gembroke*.ini && cp $work/x1/v20/HKEY_CURRENT_USER.reg hkcu.reg" \
  "GEMBROKE_REGISTRY=./hkcu.reg $prog -inVersion 2.0 -outVersion 2.2 -outPath @OUT@"
measure "2.2-default-pass" "Gembroke.ini Gembroke_2_2.ini" \
  "rm -f Gembroke*.ini && cp $work/x1/v22-target/Gembroke.ini ." \
  "$prog -inVersion 2.2 -outVersion 2.2 -inPath @OUT@ -outPath @OUT@ || [ \$? -eq 1 ]"
for scale in 10 100; do
  measure "2.1-target-x$scale" "Gembroke.ini Gembroke_2_1.ini" \
    "rm -f Gembroke*.ini && cp $work/x$scale/v22-target/Gembroke.ini ." "$v21"
done

{
  echo "| conversion | median ms | floor ms | ratio | peak MiB | target KiB |"
  echo "|---|---:|---:|---:|---:|---:|"
  awk -F'|' '{ printf "| %s | %s | %s | %s | %s | %s |\n", $1, $2, $3, $4, $5, $6 }' "$results"
} > "$work/results.md"
cat "$work/results.md"
echo
echo "Table written to $work/results.md"
