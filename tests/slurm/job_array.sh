#!/usr/bin/env bash
# A BER campaign as a Slurm job array on a one-node cluster started here.
#
#   job_array.sh OCTAVE MODULE_DIR MFILE_DIR
#
# Starts munged (a key of its own), slurmctld and slurmd on localhost with a
# configuration in a scratch directory (no cgroups, no accounting, daemons
# as root, free ports), submits the campaign with examples/ber_slurm.sh
# (array tasks and the dependent merge job), waits for it with a time limit,
# runs the same campaign serially and checks that the merged counts equal the
# serial ones count for count. Whatever happens, the daemons it started and
# every process they started are stopped on exit. Exits 77 (skipped) when
# Slurm or munge is not installed or the user is not root.
#
# QARSIM_SLURM_KEEP=1 keeps the scratch directory (logs, configuration);
# QARSIM_SLURM_START_LIMIT and QARSIM_SLURM_JOBS_LIMIT change the time limits
# (seconds) for the daemons to come up and for the jobs; QARSIM_SLURM_TASKS
# and QARSIM_SLURM_CAMPAIGN (qarsim_ber's arguments, 'min_errors' Inf) run
# another campaign, e.g. a larger one to time the cluster against the serial run.
set -euo pipefail

octave=$1
module_dir=$(cd "$2" && pwd)
mfile_dir=$(cd "$3" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
example=$here/../../examples/ber_slurm.sh

# The campaign: a 3-tap channel with a spectral null, all three detectors.
# The blocks do not divide evenly into the tasks, so the shares differ in size.
tasks=${QARSIM_SLURM_TASKS:-4}
campaign=${QARSIM_SLURM_CAMPAIGN:-"[0.407 0.815 0.407], [0 4 8], 'detector', [0 1 2], 'block', 500, 'max_bits', 11500, 'min_errors', Inf, 'seed', 20261224, 'calibration', true"}
# Seconds allowed for the daemons to come up, and for the jobs to finish.
start_limit=${QARSIM_SLURM_START_LIMIT:-60}
jobs_limit=${QARSIM_SLURM_JOBS_LIMIT:-360}

# The daemons live in sbin, which a plain user's PATH may lack.
export PATH="$PATH:/usr/sbin:/sbin"
for tool in munged mungekey munge unmunge slurmctld slurmd sbatch squeue scontrol scancel sinfo; do
  if ! command -v "$tool" > /dev/null; then
    echo "SKIP: $tool not found (Debian packages slurm-wlm and munge; scripts/setup.sh installs them)"
    exit 77
  fi
done
if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: the one-node cluster runs its daemons as root"
  exit 77
fi

seconds_now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$(seconds_now)" 'BEGIN { printf "%.1f", b - a }'; }
t_begin=$(seconds_now)

run=$(mktemp -d /tmp/qarsim_slurm.XXXXXX)
# Every process this test starts, directly or through the daemons, carries
# this variable in its environment: that is how leftovers are found.
export QARSIM_SLURM_TEST_RUN=$run
export SLURM_CONF=$run/slurm.conf
munge_pid=""
slurmctld_pid=""
slurmd_pid=""
serial_pid=""

# PIDs of live processes (other than this shell) whose environment holds
# QARSIM_SLURM_TEST_RUN=$run. Pure bash: no helper process of its own.
marked_processes() {
  local dir pid entry
  for dir in /proc/[0-9]*; do
    pid=${dir#/proc/}
    [ "$pid" = "$$" ] && continue
    [ -r "$dir/environ" ] || continue
    while IFS= read -r -d '' entry; do
      if [ "$entry" = "QARSIM_SLURM_TEST_RUN=$run" ]; then
        echo "$pid"
        break
      fi
    done 2> /dev/null < "$dir/environ" || true
  done
}

# Sends TERM to the process $1 (a child of this shell) and waits up to $2
# seconds for it to end, then KILL.
stop_child() {
  local pid=$1 limit=$2 i
  [ -n "$pid" ] || return 0
  kill -TERM "$pid" 2> /dev/null || return 0
  for ((i = 0; i < limit * 10; i++)); do
    kill -0 "$pid" 2> /dev/null || break
    sleep 0.1
  done
  kill -KILL "$pid" 2> /dev/null || true
  wait "$pid" 2> /dev/null || true
}

show_logs() {
  local file
  for file in "$run"/log/*.log "$run"/out/*.log; do
    [ -f "$file" ] || continue
    echo "---- $file (last 40 lines)"
    tail -n 40 "$file"
  done
}

cleanup() {
  local status=$? i
  local -a left
  set +e
  trap - EXIT INT TERM HUP
  if [ -n "$slurmctld_pid" ] && kill -0 "$slurmctld_pid" 2> /dev/null; then
    scancel --user=root --quiet 2> /dev/null
    for ((i = 0; i < 100; i++)); do
      [ -z "$(squeue --noheader 2> /dev/null)" ] && break
      sleep 0.2
    done
  fi
  stop_child "$serial_pid" 5
  stop_child "$slurmd_pid" 20
  stop_child "$slurmctld_pid" 20
  stop_child "$munge_pid" 10
  # Job steps outlive slurmd: give them a few seconds to end by themselves,
  # then end whatever is left of ours, by PID.
  for ((i = 0; i < 50; i++)); do
    [ -z "$(marked_processes)" ] && break
    sleep 0.1
  done
  for ((i = 0; i < 3; i++)); do
    mapfile -t left < <(marked_processes)
    [ ${#left[@]} -eq 0 ] && break
    echo "stopping leftover processes: ${left[*]}"
    kill -TERM "${left[@]}" 2> /dev/null
    sleep 1
    mapfile -t left < <(marked_processes)
    [ ${#left[@]} -gt 0 ] && kill -KILL "${left[@]}" 2> /dev/null
    sleep 0.5
  done
  mapfile -t left < <(marked_processes)
  if [ ${#left[@]} -gt 0 ]; then
    echo "FAIL: processes left behind: ${left[*]}"
    status=1
  fi
  if [ "$status" -ne 0 ]; then show_logs; fi
  if [ "${QARSIM_SLURM_KEEP:-0}" = 1 ]; then
    echo "kept $run"
  else
    rm -rf "$run"
  fi
  echo "slurm.job_array: $(elapsed "$t_begin") s in all, exit status $status"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

fail() {
  echo "FAIL: $*"
  exit 1
}

# --- munge: a key and a daemon of their own ---------------------------------
# munged insists that every directory on its socket's path is searchable by
# all and writable by its owner only.
chmod 755 "$run"
mkdir -m 755 "$run/munge" "$run/log" "$run/out"
mkdir -m 700 "$run/munge/key" "$run/ctld" "$run/spool"
# Octave leaves files in its working directory (octave-workspace): keep them
# in the scratch directory too.
cd "$run"
mungekey --create --keyfile="$run/munge/key/munge.key"
munge_socket=$run/munge/munge.socket
munged --foreground --key-file="$run/munge/key/munge.key" --socket="$munge_socket" \
  --pid-file="$run/munge/munged.pid" --seed-file="$run/munge/key/munged.seed" \
  --log-file="$run/log/munged.log" --origin=127.0.0.1 > "$run/log/munged.out" 2>&1 &
munge_pid=$!

deadline=$((SECONDS + start_limit))
until munge --socket="$munge_socket" --no-input 2> /dev/null | unmunge --socket="$munge_socket" > /dev/null 2>&1; do
  kill -0 "$munge_pid" 2> /dev/null || fail "munged ended at start"
  ((SECONDS < deadline)) || fail "munged did not answer within $start_limit s"
  sleep 0.2
done

# --- slurm.conf --------------------------------------------------------------
# Two free TCP ports for slurmctld and slurmd.
port_free() { ! (exec 3<> "/dev/tcp/127.0.0.1/$1") 2> /dev/null; }
port=$((20000 + $$ % 20000))
until port_free "$port" && port_free $((port + 1)); do
  port=$((port + 2))
  ((port < 65000)) || port=20000
done

node=$(hostname -s)
# The node as slurmd sees the hardware (CPUs, sockets, cores, threads,
# memory), so that it registers without complaint.
hardware=$(slurmd -C 2> /dev/null | sed -n "s/^NodeName=[^ ]* \(CPUs=.*RealMemory=[0-9]*\).*/\1/p" | head -n 1)
if [ -z "$hardware" ]; then hardware="CPUs=$(nproc)"; fi

cat > "$SLURM_CONF" <<EOF
# One node on localhost: the controller and the node daemon on this machine.
ClusterName=qarsimtest
SlurmctldHost=$node(127.0.0.1)
SlurmctldPort=$port
SlurmdPort=$((port + 1))
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$munge_socket
StateSaveLocation=$run/ctld
SlurmdSpoolDir=$run/spool
SlurmctldPidFile=$run/slurmctld.pid
SlurmdPidFile=$run/slurmd.pid
SlurmctldLogFile=$run/log/slurmctld.log
SlurmdLogFile=$run/log/slurmd.log
SlurmctldDebug=info
SlurmdDebug=info
# No cgroups, no accounting.
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
# Every CPU of the node a job slot of its own.
SchedulerType=sched/backfill
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
ReturnToService=2
MailProg=/bin/true
NodeName=$node NodeAddr=127.0.0.1 $hardware State=UNKNOWN
PartitionName=test Nodes=$node Default=YES MaxTime=INFINITE State=UP
EOF

slurmctld -D -c -f "$SLURM_CONF" > "$run/log/slurmctld.out" 2>&1 &
slurmctld_pid=$!
slurmd -D -f "$SLURM_CONF" > "$run/log/slurmd.out" 2>&1 &
slurmd_pid=$!

until [ "$(sinfo --noheader --nodes="$node" --format=%T 2> /dev/null)" = idle ]; do
  kill -0 "$slurmctld_pid" 2> /dev/null || fail "slurmctld ended at start"
  kill -0 "$slurmd_pid" 2> /dev/null || fail "slurmd ended at start"
  ((SECONDS < deadline)) || fail "node $node not idle within $start_limit s: $(sinfo --noheader 2>&1)"
  sleep 0.5
done
echo "cluster up: node $node ($hardware), ports $port/$((port + 1)), after $(elapsed "$t_begin") s"

# --- the campaign, on the cluster and serially ------------------------------
t_submit=$(seconds_now)
QARSIM_MODULE_DIR=$module_dir QARSIM_MFILE_DIR=$mfile_dir OCTAVE=$octave \
  QARSIM_CAMPAIGN=$campaign QARSIM_TASKS=$tasks QARSIM_OUT_DIR=$run/out QARSIM_PLOT=1 \
  QARSIM_SBATCH_OPTIONS="--time=00:10:00" bash "$example"
array_job=$(sed -n "s/^array_job=//p" "$run/out/jobs")
merge_job=$(sed -n "s/^merge_job=//p" "$run/out/jobs")
if [ -z "$array_job" ] || [ -z "$merge_job" ]; then fail "the example script submitted no jobs"; fi

job_state() {
  scontrol --oneliner show job "$1" 2> /dev/null | sed -n 's/.*JobState=\([A-Z_]*\).*/\1/p' | head -n 1
}
deadline=$((SECONDS + jobs_limit))
while :; do
  state=$(job_state "$merge_job")
  case "$state" in
    COMPLETED) break ;;
    PENDING | CONFIGURING | RUNNING | COMPLETING | "") ;;
    *)
      scontrol --oneliner show job "$array_job" 2> /dev/null | sed -n 's/.*\(JobId=[0-9]* ArrayJobId=[0-9]* ArrayTaskId=[0-9]*\).*\(JobState=[A-Z_]*\).*\(ExitCode=[0-9:]*\).*/\1 \2 \3/p'
      fail "merge job $merge_job ended $state"
      ;;
  esac
  ((SECONDS < deadline)) || fail "the jobs did not finish within $jobs_limit s: $(squeue 2>&1)"
  sleep 0.5
done
echo "array job $array_job ($tasks tasks) and merge job $merge_job done $(elapsed "$t_submit") s after submission"

# The same campaign serially, once the cluster is idle, in this shell's own
# process tree.
t_serial=$(seconds_now)
"$octave" --no-gui --no-window-system --quiet --norc --eval \
  "addpath('$module_dir'); addpath('$mfile_dir'); qarsim_ber($campaign, 'progress', false, 'save', '$run/serial.mat');" \
  > "$run/log/serial.log" 2>&1 &
serial_pid=$!
wait "$serial_pid" || { cat "$run/log/serial.log"; fail "the serial run failed"; }
serial_pid=""
echo "serial run of the same campaign done in $(elapsed "$t_serial") s"

# Every task saved its share.
for ((k = 1; k <= tasks; k++)); do
  [ -s "$run/out/task_$(printf %04d "$k").mat" ] || fail "no file of task $k"
done
[ -s "$run/out/ber.png" ] || fail "the merge job wrote no plot"

"$octave" --no-gui --no-window-system --quiet --norc --eval \
  "addpath('$module_dir'); addpath('$mfile_dir'); addpath('$here'); compare_campaigns('$run/out/ber.mat', '$run/serial.mat', '$run/out', $tasks)" \
  || fail "the merged campaign differs from the serial one"
echo "PASS"
