#!/bin/bash
# Meshes the tiles of a manifest with GNU parallel, on this machine or over ssh on several hosts
# that see the same folder (the manifest's). Each job runs `halvane tile mesh MANIFEST --tile N`.
#
#   tools/cluster/parallel_tiles.sh MANIFEST [TILES] [parallel options...]
#
# TILES is a list such as 0,3,7 (default: every unfinished tile, from `halvane tile status`).
# Options after it go to parallel, for example:
#   --jobs 8                                 # local, 8 at a time
#   -S 4/h1,4/h2 --ssh 'ssh -F cfg' --wd .   # two hosts, 4 jobs each (same path on both)
#   --retries 2 --filter-hosts               # move jobs off a host that fails or is down
# HALVANE names the executable (default: halvane on PATH, where `make install` puts it; give an
# absolute path for -S); it must be found here too. HALVANE_THREADS is the threads of each job
# (default 1: parallel runs one job per slot).
# The exit status is the number of failed jobs, as parallel's (0: every tile ok), and 255 when
# halvane is not found. The job log
# goes to MANIFEST's folder as parallel.log; rerun with --resume-failed to retry only the failed.
set -euo pipefail
manifest=${1:?usage: parallel_tiles.sh MANIFEST [TILES] [parallel options...]}
shift
halvane=${HALVANE:-halvane}
if ! command -v "$halvane" >/dev/null; then
    echo "parallel_tiles.sh: cannot find ${HALVANE:-halvane on PATH};" \
        "set HALVANE to the halvane executable" >&2
    exit 255
fi
threads=${HALVANE_THREADS:-1}
tiles=""
if [ $# -gt 0 ] && [[ "$1" != -* ]]; then
    tiles=$1
    shift
fi
if [ -z "$tiles" ]; then
    tiles=$("$halvane" -q tile status "$manifest")
fi
[ -z "$tiles" ] && exit 0
manifest=$(realpath "$manifest")
log="$(dirname "$manifest")/parallel.log"
tr ',' '\n' <<<"$tiles" |
    parallel --joblog "$log" "$@" "$halvane" -q -j "$threads" tile mesh "$manifest" --skip-existing \
        --tile {}
