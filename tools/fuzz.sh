#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, replays the kept regression inputs, then fuzzes each
# target for a bounded time. FUZZ_SECONDS sets the time per target (default 20).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${FUZZ_BUILD_DIR:-build-fuzz}
seconds=${FUZZ_SECONDS:-20}

CXX=clang++-14 cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DHALVANE_SANITIZE=ON -DHALVANE_BUILD_TESTS=OFF -DHALVANE_BUILD_FUZZ=ON >/dev/null
cmake --build "$build" --target fuzz_reader fuzz_config fuzz_pipeline

shopt -s nullglob
artifacts="$build/artifacts"
mkdir -p "$artifacts"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Seeds: the heads of the example scenes, and a few configurations.
mkdir -p "$work/seeds/reader" "$work/seeds/pipeline" "$work/seeds/config"
for scene in examples/*.xyzn; do
    head -c 4000 "$scene" >"$work/seeds/reader/$(basename "$scene")"
    head -n 400 "$scene" >"$work/seeds/pipeline/$(basename "$scene")"
done
printf '[Halvane]\nGridLength=0.5\nAcceptNumber=3\n' >"$work/seeds/config/a.ini"
printf '[Halvane]\nWorkingDir=/data/\nRelativeZ=abc\nWeight=2\n' >"$work/seeds/config/b.ini"

for target in reader config pipeline; do
    regressions=tests/fuzz/regressions/$target
    if compgen -G "$regressions/*" >/dev/null; then
        "$build/tests/fuzz/fuzz_$target" "$regressions"/* >/dev/null 2>&1 ||
            { echo "fuzz_$target fails on a kept regression input" >&2; exit 1; }
    fi
    mkdir -p "$work/corpus/$target"
    echo "fuzzing $target for ${seconds}s" >&2
    "$build/tests/fuzz/fuzz_$target" -max_total_time="$seconds" -max_len=65536 -timeout=10 \
        -rss_limit_mb=4096 -artifact_prefix="$artifacts/" "$work/corpus/$target" \
        "$work/seeds/$target" 2>"$work/$target.log" ||
        { tail -n 40 "$work/$target.log" >&2; echo "crash inputs are in $artifacts" >&2; exit 1; }
    tail -n 1 "$work/$target.log" >&2
done
