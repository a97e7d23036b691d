#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs each one in turn for a bounded time.
#
#   fuzz/run-fuzzers.sh [seconds-per-target] [target...]
#
# Default: 60 seconds for every target. Targets: ini_read ini_write regedit
# base64 version number_list motion_regions.
#
# Each target starts from its seeds in fuzz/corpus/<target>/ plus whatever
# earlier runs found in <build>/fuzz-corpus/<target>/ (new inputs go there,
# the seeds stay as they are). An input that crashes or breaks a checked
# property is kept in <build>/fuzz-findings/<target>/ and ends that target's
# run; the whole output of a run is in <build>/fuzz-logs/<target>.log.
# To keep a finding as a regression case, copy it to
# tests/fixtures/fuzz-regressions/<target>/ (tests/fuzz_regression_test.cpp
# and tests/posix_fuzz_regression_test.cpp replay that folder).
#
# Environment: GEMBROKE_FUZZ_BUILD (default <repo>/build-fuzz),
# CXX (default clang++), GEMBROKE_FUZZ_JOBS (build jobs, default 2).
#
# Exit status: 0 when no target found anything, 1 when one did, 2 when the
# build failed or the arguments are wrong.
set -u -o pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${GEMBROKE_FUZZ_BUILD:-$root/build-fuzz}
jobs=${GEMBROKE_FUZZ_JOBS:-2}
all_targets=(ini_read ini_write regedit base64 version number_list motion_regions)

seconds=${1:-60}
if ! [[ $seconds =~ ^[1-9][0-9]*$ ]]; then
    echo "usage: $0 [seconds-per-target] [target...]" >&2
    exit 2
fi
shift $(( $# > 0 ? 1 : 0 ))
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=("${all_targets[@]}")

# Longest input per target: about the size of the texts the program reads
# (a section of an INI file or of the registry mirror, a packed user list,
# a command-line argument, a list field, a channel's fields).
max_len_of() {
    case $1 in
        ini_read|ini_write|regedit) echo 8192 ;;
        base64|motion_regions) echo 4096 ;;
        number_list) echo 1024 ;;
        version) echo 64 ;;
        *) return 1 ;;
    esac
}
for target in "${targets[@]}"; do
    if ! max_len_of "$target" >/dev/null; then
        echo "unknown target '$target'; known: ${all_targets[*]}" >&2
        exit 2
    fi
done

echo "== configuring and building in $build"
if ! cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER="${CXX:-clang++}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DGEMBROKE_FUZZ=ON -DGEMBROKE_BUILD_TESTS=OFF >"$build.configure.log" 2>&1; then
    cat "$build.configure.log" >&2
    echo "configuration failed" >&2
    exit 2
fi
rm -f "$build.configure.log"
if ! cmake --build "$build" --target gembroke_fuzzers -j "$jobs"; then
    echo "build failed" >&2
    exit 2
fi

# The INI reader check writes each input to a file: keep those in memory and
# remove them afterwards.
scratch=$(mktemp -d /dev/shm/gembroke-fuzz.XXXXXX 2>/dev/null || mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export GEMBROKE_FUZZ_SCRATCH=$scratch
# Stop at the first report of either sanitizer, with a stack; a smaller
# quarantine keeps the memory in use (and page faults) down.
export ASAN_OPTIONS=${ASAN_OPTIONS:-halt_on_error=1:abort_on_error=1:detect_leaks=1:quarantine_size_mb=32}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:abort_on_error=1:print_stacktrace=1}

mkdir -p "$build/fuzz-logs"
found_any=0
summary=()
for target in "${targets[@]}"; do
    corpus=$build/fuzz-corpus/$target
    findings=$build/fuzz-findings/$target
    log=$build/fuzz-logs/$target.log
    mkdir -p "$corpus" "$findings"
    before=$(find "$findings" -type f | wc -l)

    echo "== $target: ${seconds}s, inputs up to $(max_len_of "$target") bytes"
    "$build/fuzz/fuzz_$target" "$corpus" "$root/fuzz/corpus/$target" \
        -max_total_time="$seconds" -max_len="$(max_len_of "$target")" -timeout=10 \
        -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$findings/" >"$log" 2>&1
    status=$?

    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    coverage=$(grep -Eo 'cov: [0-9]+' "$log" | tail -n 1)
    after=$(find "$findings" -type f | wc -l)
    if [ "$status" -ne 0 ] || [ "$after" -gt "$before" ]; then
        found_any=1
        line="$target: FINDING (exit $status) after ${runs:-?} runs"
        echo "$line"
        grep -E '==gembroke-fuzz==|ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error|SUMMARY' "$log" | head -n 5
        ls -1t "$findings" | head -n 3 | sed "s|^|   kept: $findings/|"
        echo "   log: $log"
    else
        line="$target: clean, ${runs:-?} runs, ${coverage:-cov: ?}"
        echo "$line"
    fi
    summary+=("$line")
done

echo "== summary"
printf '%s\n' "${summary[@]}"
exit "$found_any"
