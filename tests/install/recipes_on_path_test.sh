#!/bin/bash
# The cluster recipes run the halvane they find on PATH when HALVANE is not set, and say what to
# set when there is none: a split of an example scene meshed by the Slurm task script (its
# array index given by hand), then the driver and the GNU parallel recipe, which find nothing
# left to do.
#   tests/install/recipes_on_path_test.sh BIN_DIR SOURCE_DIR SCRATCH_DIR
# BIN_DIR holds the installed halvane (the Install test puts it there).
set -euo pipefail
bin=$1 source=$2 scratch=$3
cluster=$source/tools/cluster
fail() { echo "recipes_on_path_test.sh: $*" >&2; exit 1; }
rm -rf "$scratch"
mkdir -p "$scratch"
cd "$scratch"
unset HALVANE
bare=/usr/bin:/bin
if PATH=$bare command -v halvane >/dev/null; then
    fail "a halvane outside BIN_DIR is on $bare"
fi
export PATH=$bin:$bare

halvane -q tile split "$source/examples/mixed.xyzn" -d split --tile-size 12
count=$(grep -c '"index"' split/tiles.json)
for ((tile = 0; tile < count; ++tile)); do
    SLURM_ARRAY_TASK_ID=$tile MANIFEST=$PWD/split/tiles.json bash "$cluster/slurm_tiles.sbatch" ||
        fail "slurm_tiles.sbatch failed on tile $tile"
done
[ -z "$(halvane -q tile status split/tiles.json)" ] || fail "unfinished tiles after the tasks"
bash "$cluster/run_tiles.sh" --no-split split || fail "run_tiles.sh did not find halvane"
bash "$cluster/parallel_tiles.sh" split/tiles.json || fail "parallel_tiles.sh did not find halvane"

# Without halvane on PATH, or with HALVANE naming nothing, each script stops and says so.
expect_refusal() { # STATUS WHAT SCRIPT ARGS...
    local status=$1 what=$2 script=$3 code=0
    shift 3
    MANIFEST=$PWD/split/tiles.json bash "$cluster/$script" "$@" 2>err || code=$?
    [ "$code" = "$status" ] || fail "$script exited with $code, not $status"
    grep -qF "$script: cannot find $what; set HALVANE to the halvane executable" err ||
        fail "$script said: $(cat err)"
}
for script in slurm_tiles.sbatch run_tiles.sh parallel_tiles.sh; do
    status=2
    [ $script = parallel_tiles.sh ] && status=255
    args=(--no-split split)
    [ $script = parallel_tiles.sh ] && args=(split/tiles.json)
    PATH=$bare expect_refusal $status "halvane on PATH" $script "${args[@]}"
    HALVANE=$scratch/none expect_refusal $status "$scratch/none" $script "${args[@]}"
done
