#!/usr/bin/env bash
# The LAZ decoder side by side: `halvane info` (which decodes every point) on one thread and on
# every core against the WebAssembly decoder of the npm package laz-perf in node, then meshing
# each LAZ against meshing its decompressed LAS. The tools run in turn, ROUNDS times (default 5),
# so that all of them see the same load; each figure is the best of its rounds.
# Usage: tools/bench_laz.sh BUILD_DIR [ROUNDS]
# The files: $HALVANE_LAZ (default ahn3_cropped_1.laz of $HALVANE_REAL_SCANS/laz, else of the
# nearest shared/data/real above the sources) and its decompressed/ LAS; the repository's
# lidarhd_small. laz-perf (0.0.7) is installed with npm into BUILD_DIR/laz-perf once; without node
# and npm that comparison is skipped.
set -euo pipefail
build=$(cd "${1:-build-release}" && pwd)
rounds=${2:-5}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
halvane="$build/halvane"
[ -x "$halvane" ] || { echo "bench_laz: no $halvane (build it first)" >&2; exit 1; }

real=${HALVANE_REAL_SCANS:-}
if [ -z "$real" ]; then
    dir=$source_dir
    while [ "$dir" != / ] && [ ! -d "$dir/shared/data/real" ]; do dir=$(dirname "$dir"); done
    real="$dir/shared/data/real"
fi
laz=${HALVANE_LAZ:-$real/laz/ahn3_cropped_1.laz}
las="$(dirname "$laz")/decompressed/$(basename "${laz%.laz}").las"
if [ ! -f "$laz" ]; then
    echo "bench_laz: no $laz (set HALVANE_LAZ or HALVANE_REAL_SCANS); skipped" >&2
    exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The wall time of one run of the command, in microseconds, its output thrown away.
# Its output and its warnings (an uneven ground, say) are left out of the table.
microseconds() {
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s%N)
    echo $(((end - start) / 1000))
}

# min OLD NEW: the smaller, OLD empty counting as none.
min() { if [ -z "$1" ] || [ "$2" -lt "$1" ]; then echo "$2"; else echo "$1"; fi; }

# microseconds as milliseconds, "12.3"
ms() { awk -v us="$1" 'BEGIN { printf "%.1f", us / 1000 }'; }

points=$("$halvane" info --json "$laz" | awk -F'[:,]' '/"points":/ { gsub(/ /, "", $2); print $2; exit }')
cores=$(nproc)
echo "LAZ decoding: $(basename "$laz"), $points points; $cores cores; best of $rounds rounds"

# laz-perf in node, installed under the build folder.
lazperf=""
if command -v node >/dev/null && command -v npm >/dev/null; then
    lazperf="$build/laz-perf"
    if [ ! -d "$lazperf/node_modules/laz-perf" ]; then
        mkdir -p "$lazperf"
        echo "installing laz-perf 0.0.7 into $lazperf"
        if ! npm install --prefix "$lazperf" --no-audit --no-fund --silent laz-perf@0.0.7 \
            >/dev/null; then
            echo "npm could not install laz-perf: the laz-perf comparison is skipped"
            lazperf=""
        fi
    fi
    # Beside its node_modules, where node resolves the package from.
    [ -z "$lazperf" ] || cp "$source_dir/tools/laz_perf_decode.mjs" "$lazperf/"
else
    echo "node or npm not found: the laz-perf comparison is skipped"
fi

best_node="" best_one="" best_all=""
for ((round = 1; round <= rounds; round++)); do
    if [ -n "$lazperf" ]; then
        # Its own best of three decodes in one process, in microseconds.
        seconds=$(node "$lazperf/laz_perf_decode.mjs" "$laz" 3 | awk '/^best:/ { print $4 }')
        best_node=$(min "$best_node" "$(awk -v s="$seconds" 'BEGIN { printf "%d", s * 1e6 }')")
    fi
    best_one=$(min "$best_one" "$(microseconds "$halvane" info -j 1 "$laz")")
    best_all=$(min "$best_all" "$(microseconds "$halvane" info "$laz")")
done

rate() { awk -v n="$points" -v us="$1" 'BEGIN { printf "%.2f", n / us }'; }
printf '%-44s %10s %14s\n' decoder ms "M points/s"
if [ -n "$lazperf" ]; then
    printf '%-44s %10s %14s\n' "laz-perf 0.0.7 (WebAssembly, node $(node --version))" \
        "$(ms "$best_node")" "$(rate "$best_node")"
fi
printf '%-44s %10s %14s\n' "halvane info -j 1 (whole process)" "$(ms "$best_one")" \
    "$(rate "$best_one")"
printf '%-44s %10s %14s\n' "halvane info, all $cores cores (whole process)" "$(ms "$best_all")" \
    "$(rate "$best_all")"
if [ -n "$lazperf" ]; then
    awk -v node="$best_node" -v one="$best_one" -v all="$best_all" 'BEGIN {
        printf "all cores / laz-perf: %.2fx (target at least 5)\n", node / all;
        printf "one core / laz-perf:  %.2fx (target at least 1)\n", node / one }'
fi

# Meshing each LAZ against its LAS: the same OBJ, and the time of the whole run.
echo
echo "Meshing a LAZ against its decompressed LAS (best of $rounds rounds)"
printf '%-24s %8s %10s %10s %8s\n' input threads "LAZ ms" "LAS ms" LAZ/LAS
status=0
pairs=("$laz" "$las" "$source_dir/tests/data/real/laz/lidarhd_small.laz"
    "$source_dir/tests/data/real/las/lidarhd_small.las")
for ((p = 0; p < ${#pairs[@]}; p += 2)); do
    compressed=${pairs[p]} plain=${pairs[p + 1]}
    if [ ! -f "$plain" ]; then
        echo "no $plain: $(basename "$compressed") skipped"
        continue
    fi
    for threads in "$cores" 1; do
        best_laz="" best_las=""
        for ((round = 1; round <= rounds; round++)); do
            best_laz=$(min "$best_laz" "$(microseconds "$halvane" -q -j "$threads" -o "$work/laz.obj" "$compressed")")
            best_las=$(min "$best_las" "$(microseconds "$halvane" -q -j "$threads" -o "$work/las.obj" "$plain")")
        done
        if ! cmp -s "$work/laz.obj" "$work/las.obj"; then
            echo "$(basename "$compressed"): the meshes of the LAZ and the LAS differ" >&2
            status=1
        fi
        printf '%-24s %8s %10s %10s %8s\n' "$(basename "${compressed%.laz}")" "$threads" \
            "$(ms "$best_laz")" "$(ms "$best_las")" \
            "$(awk -v a="$best_laz" -v b="$best_las" 'BEGIN { printf "%.2f", a / b }')"
    done
done
echo "(target: LAZ/LAS at most 1.3)"
exit $status
