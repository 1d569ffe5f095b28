#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (halvane_core instrumented for coverage as well),
# replays the kept regression inputs, then fuzzes each target for a bounded time from the seeds
# in tests/fuzz/corpus/TARGET and the corpus that earlier runs grew in the build folder.
#   FUZZ_SECONDS  time per target (default 20)
#   FUZZ_JOBS     fuzzing processes per target, run side by side on one corpus (default 1)
#   FUZZ_TARGETS  the targets to run (default: reader config pipeline las laz ply)
#   JOBS          parallel compile jobs (default: all cores)
#   WERROR        ON: warnings are errors in the fuzz build too (default OFF)
# For each target it prints the coverage of the whole corpus after the run (cov: instrumented
# edges reached) and the number of inputs executed. A crash input is left in BUILD/artifacts:
# keep it, reduced, under tests/fuzz/regressions/TARGET/ (as open-NAME until its fault is mended).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$root/${FUZZ_BUILD_DIR:-build-fuzz}
seconds=${FUZZ_SECONDS:-20}
jobs=${FUZZ_JOBS:-1}
targets=${FUZZ_TARGETS:-reader config pipeline las laz ply}

start=$SECONDS
CXX=clang++-14 cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DHALVANE_SANITIZE=ON -DHALVANE_BUILD_TESTS=OFF -DHALVANE_BUILD_FUZZ=ON \
    -DHALVANE_WERROR="${WERROR:-OFF}" >/dev/null
# shellcheck disable=SC2086
cmake --build "$build" -j "${JOBS:-$(nproc)}" $(printf ' --target fuzz_%s' $targets)
echo "fuzz build: $((SECONDS - start)) s" >&2

artifacts=$build/artifacts
mkdir -p "$artifacts"

# The dictionary of tokens for each target's input format.
dictionary()
{
    case $1 in
    reader | pipeline) echo "$root/tests/fuzz/xyzn.dict" ;;
    *) echo "$root/tests/fuzz/$1.dict" ;;
    esac
}

for target in $targets; do
    binary=$build/tests/fuzz/fuzz_$target
    corpus=$build/corpus/$target
    logs=$build/logs/$target
    mkdir -p "$corpus"
    rm -rf "$logs"
    mkdir -p "$logs"

    # Every kept regression input must pass, except those named open-*: faults found and not
    # mended yet, reported here until the fix lands and the name loses its prefix.
    for input in "tests/fuzz/regressions/$target"/*; do
        [ -f "$input" ] || continue
        if "$binary" -timeout=5 -artifact_prefix="$logs/" "$input" >"$logs/replay.log" 2>&1; then
            case $(basename "$input") in
            open-*) echo "fuzz_$target passes $input now: drop its open- prefix" >&2 ;;
            esac
            continue
        fi
        case $(basename "$input") in
        open-*) echo "fuzz_$target: known open fault, $input fails" >&2 ;;
        *)
            tail -n 20 "$logs/replay.log" >&2
            echo "fuzz_$target fails on the kept regression input $input" >&2
            exit 1
            ;;
        esac
    done

    echo "fuzzing $target for ${seconds} s with $jobs process(es)" >&2
    # Each process writes fuzz-N.log in the current folder and shares the corpus folder.
    status=0
    (cd "$logs" && "$binary" -jobs="$jobs" -workers="$jobs" -max_total_time="$seconds" \
        -max_len=65536 -timeout=10 -rss_limit_mb=2048 -dict="$(dictionary "$target")" \
        -artifact_prefix="$artifacts/$target-" "$corpus" "$root/tests/fuzz/corpus/$target" \
        >"$logs/driver.log" 2>&1) || status=$?
    runs=$(cat "$logs"/fuzz-*.log | sed -n 's/^Done \([0-9]*\) runs in.*/\1/p' |
        awk '{ total += $1 } END { print total + 0 }')
    if [ "$status" -ne 0 ]; then
        for log in "$logs"/fuzz-*.log; do
            if ! grep -q '^Done [0-9]* runs' "$log"; then
                tail -n 40 "$log" >&2
            fi
        done
        echo "fuzz_$target failed; crash inputs are in $artifacts:" >&2
        ls "$artifacts" >&2
        exit 1
    fi
    # One pass over the merged corpus gives the coverage all processes reached together.
    coverage=$("$binary" -runs=0 "$corpus" "$root/tests/fuzz/corpus/$target" 2>&1 | sed -n 's/.*INITED cov: \([0-9]*\) ft: \([0-9]*\).*/cov: \1 ft: \2/p')
    echo "fuzz_$target: ${coverage:-cov: ?}, corpus $(find "$corpus" -type f | wc -l) inputs," \
        "$runs executions clean" >&2
done
