#!/bin/bash
# A two-node Slurm on this machine (loopback only), for tests of the job-array script:
#   tools/cluster/local_slurm.sh start DIR   # prints the SLURM_CONF to export
#   tools/cluster/local_slurm.sh stop DIR
# DIR is a scratch folder that holds the configuration, the state and the logs; the daemons run
# in the background and are stopped by their pids. No authentication (auth/none): for tests only.
# The ports come from SLURM_TEST_PORT (default 16817; the nodes use the next two).
set -euo pipefail
action=${1:?usage: local_slurm.sh start|stop DIR}
dir=$(realpath -m "${2:?usage: local_slurm.sh start|stop DIR}")
port=${SLURM_TEST_PORT:-16817}

case $action in
start)
    mkdir -p "$dir/ctld" "$dir/d" "$dir/log"
    cpus=${SLURM_TEST_CPUS:-2}
    cat >"$dir/slurm.conf" <<CONF
ClusterName=halvanetest
SlurmctldHost=localhost
SlurmctldPort=$port
SlurmdPort=$((port + 1))
SlurmUser=root
SlurmdUser=root
AuthType=auth/none
CredType=cred/none
StateSaveLocation=$dir/ctld
SlurmdSpoolDir=$dir/d/spool-%n
SlurmctldPidFile=$dir/ctld/slurmctld.pid
SlurmdPidFile=$dir/d/slurmd-%n.pid
SlurmctldLogFile=$dir/log/slurmctld.log
SlurmdLogFile=$dir/log/slurmd-%n.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
SchedulerType=sched/backfill
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
ReturnToService=2
MinJobAge=3600
MpiDefault=none
SwitchType=switch/none
NodeName=n1 NodeHostname=localhost NodeAddr=127.0.0.1 Port=$((port + 1)) CPUs=$cpus RealMemory=4000 State=UNKNOWN
NodeName=n2 NodeHostname=localhost NodeAddr=127.0.0.1 Port=$((port + 2)) CPUs=$cpus RealMemory=4000 State=UNKNOWN
PartitionName=debug Nodes=n1,n2 Default=YES MaxTime=INFINITE State=UP
CONF
    export SLURM_CONF=$dir/slurm.conf
    slurmctld -f "$SLURM_CONF"
    slurmd -f "$SLURM_CONF" -N n1
    slurmd -f "$SLURM_CONF" -N n2
    for _ in $(seq 1 150); do
        [ "$(sinfo -h -N -o %T 2>/dev/null | grep -cx idle)" = 2 ] && { echo "$SLURM_CONF"; exit 0; }
        sleep 0.2
    done
    echo "local_slurm.sh: the nodes did not come up; see $dir/log" >&2
    exit 1
    ;;
stop)
    pids=""
    for f in "$dir"/ctld/slurmctld.pid "$dir"/d/slurmd-*.pid; do
        [ -f "$f" ] && pids="$pids $(cat "$f")"
    done
    [ -n "$pids" ] && kill $pids 2>/dev/null || true
    for p in $pids; do
        for _ in $(seq 1 100); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
    done
    ;;
*) echo "usage: local_slurm.sh start|stop DIR" >&2; exit 2 ;;
esac
