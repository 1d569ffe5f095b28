#!/bin/bash
# The tiled run on a batch scheduler, end to end (make test-cluster): a two-node Slurm on
# loopback meshes a generated scene of POINTS points (default 16M) in 16 tiles through the
# job-array script; one task is cancelled while it runs; the driver's next round redoes it; the
# merged mesh has the very faces of one whole run with the same grid. Then, when sshd and GNU
# parallel are installed, the GNU parallel recipe meshes the same tiles again over ssh on two
# loopback hosts (127.0.0.1 and 127.0.0.2), with the same result.
#   tests/tiles/cluster_test.sh BUILD_DIR
set -euo pipefail
build=$(realpath "${1:?usage: cluster_test.sh BUILD_DIR}")
here=$(cd "$(dirname "$0")/../.." && pwd)
points=${POINTS:-16000000}
for tool in slurmctld slurmd sbatch squeue scancel; do
    command -v $tool >/dev/null || { echo "SKIP: $tool is not installed (apt-get install slurm-wlm)"; exit 0; }
done
scratch=$(mktemp -d)
export SLURM_TEST_PORT=$((20000 + ($$ % 2000) * 3))
cleanup() {
    "$here/tools/cluster/local_slurm.sh" stop "$scratch/slurm" || true
    [ -f "$scratch/ssh/sshd.pid" ] && kill "$(cat "$scratch/ssh/sshd.pid")" 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

cd "$scratch"
"$build/halvane_scene" --scene block --points "$points" --output scene.xyzn >/dev/null
side=$(sed -n 's/.*ground \([0-9.]*\) x .*/\1/p' scene.xyzn | head -1)
# 4 x 4 tiles of whole 32-cell blocks over the scene.
blocks=$(awk -v s="$side" 'BEGIN { b = int((s + 1) / 4 / 32) + 1; print b }')
grid="-s GridOrigin=0,0 -s MaxLevel=5"
export SLURM_CONF
SLURM_CONF=$("$here/tools/cluster/local_slurm.sh" start "$scratch/slurm")
echo "slurm up ($SLURM_CONF); scene of $(grep -c -v '^#' scene.xyzn) points, $side m; tiles of $blocks blocks"

start=$(date +%s.%N)
HALVANE=$build/halvane "$here/tools/cluster/run_tiles.sh" --engine slurm --rounds 3 \
    --split "--tile-blocks $blocks $grid" --merge merged.obj tiles scene.xyzn 2>driver.log &
driver=$!
# Cancel the first task seen running: it leaves no report, so the driver must submit it again.
killed=""
for _ in $(seq 1 600); do
    killed=$(squeue -h -r -t R -o %i 2>/dev/null | head -1)
    [ -n "$killed" ] && break
    kill -0 $driver 2>/dev/null || break
    sleep 0.1
done
[ -n "$killed" ] || fail "no task was seen running"
scancel --signal=KILL "$killed"
echo "cancelled task $killed while it ran"
status=0
wait $driver || status=$?
end=$(date +%s.%N)
cat driver.log
[ $status = 0 ] || fail "the driver exited with $status"
tiles=$(grep -c '"index"' tiles/tiles.json)
[ "$tiles" = 16 ] || fail "$tiles tiles, not 16"
grep -q '^round 2: tiles ' driver.log || fail "no second round resubmitted the cancelled task"

"$build/halvane" -q scene.xyzn -o whole.obj $grid
# The faces by the text of their corners, each turned to start at its least corner, sorted.
faces() {
    awk '/^v /{v[++n]=$2" "$3" "$4} /^f /{a=v[$2]; b=v[$3]; c=v[$4];
         if (b < a && b < c) { t=a; a=b; b=c; c=t } else if (c < a && c < b) { t=a; a=c; c=b; b=t }
         print a"|"b"|"c}' "$1" | LC_ALL=C sort
}
faces whole.obj >whole.faces
faces merged.obj >merged.faces
[ -s whole.faces ] || fail "the whole run has no faces"
cmp -s whole.faces merged.faces || fail "the merged tiles differ from the whole run ($(wc -l <whole.faces) faces whole, $(wc -l <merged.faces) merged)"
echo "PASS: $tiles tiles, $(wc -l <merged.faces) faces equal to the whole run; tiled run $(awk -v a=$start -v b=$end 'BEGIN{printf "%.1f", b-a}') s"

# GNU parallel over ssh: two loopback hosts with throwaway keys, sharing this folder.
sshd=$(command -v sshd || echo /usr/sbin/sshd)
if [ ! -x "$sshd" ] || ! command -v parallel >/dev/null; then
    echo "SKIP (ssh part): sshd or GNU parallel is not installed"
    exit 0
fi
K=$scratch/ssh
mkdir -p "$K" && chmod 700 "$K"
ssh-keygen -q -t ed25519 -N '' -f "$K/host_ed25519"
ssh-keygen -q -t ed25519 -N '' -f "$K/id_ed25519" && cp "$K/id_ed25519.pub" "$K/authorized_keys"
port=$((SLURM_TEST_PORT + 5000))
cat >"$K/sshd_config" <<CONF
ListenAddress 127.0.0.1:$port
ListenAddress 127.0.0.2:$port
HostKey $K/host_ed25519
PidFile $K/sshd.pid
AuthorizedKeysFile $K/authorized_keys
PermitRootLogin prohibit-password
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
CONF
cat >"$K/ssh_config" <<CONF
Host h1
  HostName 127.0.0.1
Host h2
  HostName 127.0.0.2
Host h1 h2
  Port $port
  User $(id -un)
  IdentityFile $K/id_ed25519
  IdentitiesOnly yes
  UserKnownHostsFile $K/known_hosts
  StrictHostKeyChecking accept-new
  BatchMode yes
CONF
mkdir -p /run/sshd 2>/dev/null || true
# In the foreground, in the background: this machine's sshd cannot detach itself.
"$sshd" -D -f "$K/sshd_config" -E "$K/sshd.log" &
for _ in $(seq 1 50); do ssh -F "$K/ssh_config" h2 true 2>/dev/null && break; sleep 0.1; done
ssh -F "$K/ssh_config" h2 true || fail "no ssh to the loopback hosts (see $K/sshd.log)"
rm -f tiles/*.report.json tiles/*.obj
HALVANE=$build/halvane "$here/tools/cluster/parallel_tiles.sh" tiles/tiles.json \
    -S 2/h1,2/h2 --ssh "ssh -F $K/ssh_config" --wd . || fail "the GNU parallel recipe failed"
hosts=$(awk 'NR > 1 { print $2 }' tiles/parallel.log | sort -u | paste -sd,)
[ "$hosts" = "h1,h2" ] || fail "the tiles ran on $hosts, not on both hosts"
"$build/halvane" -q merge tiles/tiles.json -o merged_ssh.obj
faces merged_ssh.obj >merged_ssh.faces
cmp -s whole.faces merged_ssh.faces || fail "the tiles meshed over ssh differ from the whole run"
echo "PASS: GNU parallel over ssh on h1 and h2, merged equal to the whole run"
