#!/usr/bin/env bash
# Runs each benchmark in its own process (so that its peak resident memory is its own) and prints
# one table: stage, time per run, throughput, peak resident memory.
# Usage: tools/bench.sh BUILD_DIR [FILTER-REGEX]
set -euo pipefail
build=${1:-build-release}
only=${2:-}
bench="$build/bench/halvane_bench"

cases=(
    "BM_ReadPointCloud/1000000"
    "BM_BinPoints/1000000"
    "BM_SampleHeightField/1000000"
    "BM_BuildQuadtree/1000000"
    "BM_GeneratePolygons/1000000"
    "BM_WholePipeline/100000"
    "BM_WholePipeline/1000000"
    "BM_WholePipeline/10000000/iterations:1"
    "BM_RealScan/0/iterations:1" # delft_medium
    "BM_RealScan/1/iterations:1" # delft_large
    # delft_large with -j 1, 2, 4, 8 and every core (0)
    "BM_RealScanThreads/1/1/iterations:1"
    "BM_RealScanThreads/1/2/iterations:1"
    "BM_RealScanThreads/1/4/iterations:1"
    "BM_RealScanThreads/1/8/iterations:1"
    "BM_RealScanThreads/1/0/iterations:1"
)

printf '%-40s %12s %22s %12s %10s\n' stage "ms/run" throughput "peak MB" "B/point"
status=0
for name in "${cases[@]}"; do
    if [ -n "$only" ] && ! [[ "$name" =~ $only ]]; then continue; fi
    # A benchmark that fails gets its own row; the others still run.
    if ! csv=$("$bench" --benchmark_filter="^${name}\$" --benchmark_format=csv 2>/dev/null); then
        printf '%-40s %12s\n' "$name" failed
        status=1
        continue
    fi
    # Columns are found by their header names (counters are quoted there: "peak_MB").
    printf '%s\n' "$csv" |
        awk -F, -v name="$name" '
            NR == 1 { for (i = 1; i <= NF; i++) column[$i] = i; next }
            /^"/ {
                time = $(column["real_time"]);
                bytes = $(column["bytes_per_second"]);
                items = $(column["items_per_second"]);
                peak = ("\"peak_MB\"" in column) ? $(column["\"peak_MB\""]) : "";
                perPoint = ("\"bytes_per_point\"" in column) ? $(column["\"bytes_per_point\""]) : "";
                if (bytes != "") rate = sprintf("%.0f MB/s %.2f M/s", bytes / 1e6, items / 1e6);
                else rate = sprintf("%.3f M items/s", items / 1e6);
                printf "%-40s %12.1f %22s %12.1f %10.1f\n", name, time, rate, peak, perPoint;
            }'
done
exit $status
