#!/bin/bash
# One Slurm job-array task per tile: the array index is the tile index of the manifest, which
# `halvane tile mesh` reads from SLURM_ARRAY_TASK_ID. Submit from anywhere:
#
#   sbatch --array=0-$((N - 1)) --export=ALL,MANIFEST=/data/tiles/tiles.json \
#          -o 'logs/%A_%a.out' tools/cluster/slurm_tiles.sbatch
#
# The task runs halvane as found on its PATH (as exported with ALL; `make install` puts it in
# /usr/local/bin), or HALVANE when given (--export=ALL,HALVANE=/path/to/halvane,MANIFEST=...).
# N is the tile count (`halvane -q tile status MANIFEST` lists the unfinished ones, in the form
# --array takes). A task that ran to its end left tile_X_Y.obj and, last, tile_X_Y.report.json
# beside the manifest; --skip-existing makes a requeued or resubmitted task of a finished tile
# end at once. The task uses the CPUs Slurm gave it (--cpus-per-task, default 1) as threads;
# every thread count gives the same mesh.
#SBATCH --job-name=halvane-tiles
#SBATCH --ntasks=1
#SBATCH --cpus-per-task=1
set -euo pipefail
halvane=$(command -v "${HALVANE:-halvane}" || true)
if [ -z "$halvane" ]; then
    echo "slurm_tiles.sbatch: cannot find ${HALVANE:-halvane on PATH};" \
        "set HALVANE to the halvane executable" >&2
    exit 2
fi
: "${MANIFEST:?set MANIFEST to the tiles.json of the split}"
exec "$halvane" -q -j "${SLURM_CPUS_PER_TASK:-1}" tile mesh "$MANIFEST" --skip-existing
