#!/bin/bash
# The driver of a tiled run: split the inputs, mesh every tile on Slurm or GNU parallel, check
# every tile's report, resubmit the tiles that failed or were lost, and merge the meshes.
#
#   tools/cluster/run_tiles.sh [options] OUTDIR INPUT...
#     --engine slurm|parallel   where the tiles run (default parallel)
#     --rounds R                submissions at most, the first included (default 3)
#     --split "ARGS"            extra arguments of `halvane tile split` (--tile-size 1000, -s ...)
#     --sbatch "ARGS"           extra arguments of sbatch (--partition, --time, --mem, ...)
#     --parallel "ARGS"         extra arguments of parallel (--jobs 8, -S hosts, ...)
#     --split-parts N           split in N processes at once (each a share of the inputs; needs
#                               -s GridOrigin=X,Y in --split), then join the parts
#     --merge FILE              join the tiles into FILE at the end
#     --no-split                OUTDIR holds a split already: mesh what is unfinished
# HALVANE names the executable (default: halvane on PATH, where `make install` puts it); the
# tasks run that same file, by its absolute path. Exit status 0 when every tile is
# finished (and merged), 1 when tiles are still unfinished after the last round, 2 on a usage or
# split error.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
halvane=$(command -v "${HALVANE:-halvane}" || true)
engine=parallel rounds=3 split_args="" sbatch_args="" parallel_args="" merge="" do_split=1 parts=1
while [ $# -gt 0 ]; do
    case $1 in
    --engine) engine=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --split) split_args=$2; shift 2 ;;
    --sbatch) sbatch_args=$2; shift 2 ;;
    --parallel) parallel_args=$2; shift 2 ;;
    --merge) merge=$2; shift 2 ;;
    --split-parts) parts=$2; shift 2 ;;
    --no-split) do_split=0; shift ;;
    -*) echo "run_tiles.sh: unknown option $1" >&2; exit 2 ;;
    *) break ;;
    esac
done
outdir=${1:?usage: run_tiles.sh [options] OUTDIR INPUT...}
shift
if [ -z "$halvane" ]; then
    echo "run_tiles.sh: cannot find ${HALVANE:-halvane on PATH};" \
        "set HALVANE to the halvane executable" >&2
    exit 2
fi
halvane=$(realpath "$halvane")
manifest=$(realpath -m "$outdir/tiles.json")

if [ $do_split = 1 ] && [ "$parts" -gt 1 ]; then
    pids=()
    for part in $(seq 0 $((parts - 1))); do
        # shellcheck disable=SC2086
        "$halvane" -q tile split "$@" -d "$outdir" --part "$part/$parts" $split_args &
        pids+=($!)
    done
    for pid in "${pids[@]}"; do wait "$pid" || exit 2; done
    "$halvane" -q tile join "$outdir" || exit 2
elif [ $do_split = 1 ]; then
    # shellcheck disable=SC2086
    "$halvane" -q tile split "$@" -d "$outdir" $split_args || exit 2
fi

# Waits until no task of job $1 is pending or running.
wait_slurm() {
    while [ -n "$(squeue -h -j "$1" 2>/dev/null)" ]; do sleep 1; done
}

for round in $(seq 1 "$rounds"); do
    todo=$("$halvane" -q tile status "$manifest") || exit 2
    [ -z "$todo" ] && break
    echo "round $round: tiles $todo" >&2
    case $engine in
    slurm)
        mkdir -p "$outdir/logs"
        # shellcheck disable=SC2086
        job=$(sbatch --parsable --array="$todo" -o "$outdir/logs/%A_%a.out" \
            --export=ALL,HALVANE="$halvane",MANIFEST="$manifest" $sbatch_args \
            "$here/slurm_tiles.sbatch") || exit 2
        echo "submitted job $job" >&2
        wait_slurm "${job%%;*}"
        ;;
    parallel)
        # shellcheck disable=SC2086
        HALVANE=$halvane "$here/parallel_tiles.sh" "$manifest" "$todo" $parallel_args
        ;;
    *) echo "run_tiles.sh: unknown engine $engine" >&2; exit 2 ;;
    esac
done

todo=$("$halvane" -q tile status "$manifest") || exit 2
if [ -n "$todo" ]; then
    echo "unfinished after $rounds rounds: tiles $todo (see their reports and logs)" >&2
    exit 1
fi
if [ -n "$merge" ]; then
    "$halvane" -q merge "$manifest" -o "$merge" || exit 2
fi
exit 0
