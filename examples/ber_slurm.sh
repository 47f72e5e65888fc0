#!/usr/bin/env bash
# A bit-error-rate campaign on a Slurm cluster.
#
# Submits a job array with one task per share of the campaign's blocks (task
# k runs qarsim_ber(..., 'task', k, 'tasks', N, 'save', file) in octave-cli)
# and a merge job that starts once every task has ended successfully
# (--dependency=afterok:<array job>): it adds the tasks' counts up with
# qarsim_ber_merge, saves the result and plots it. With 'min_errors' Inf the
# merged counts are those of the same campaign run serially on one machine.
#
# Run it on a submit host, from the repository root or anywhere else:
#
#     bash examples/ber_slurm.sh
#
# Adapt the parameters below, or set any of them in the environment for one
# submission, e.g.  QARSIM_TASKS=64 QARSIM_OUT_DIR=$HOME/ber_c bash examples/ber_slurm.sh
# Every path must be the same on the nodes as here (a shared file system).
# Afterwards: squeue -u $USER shows the jobs; OUT_DIR/task_<k>.log and
# OUT_DIR/merge.log hold their output; OUT_DIR/ber.mat holds the merged
# struct r (load it in Octave and call qarsim_ber_plot(r)).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

# --- parameters --------------------------------------------------------------

# Directory holding qarsim.mex (and its help file qarsim.m).
QARSIM_MODULE_DIR=${QARSIM_MODULE_DIR:-$here/../build/octave}
# Directory holding qarsim_ber.m, qarsim_ber_merge.m and qarsim_ber_plot.m.
QARSIM_MFILE_DIR=${QARSIM_MFILE_DIR:-$here/../inst}
# Octave code run first in every job; by default it adds the two directories
# above to the path. With the package installed on the nodes: 'pkg load qarsim'.
QARSIM_OCTAVE_SETUP=${QARSIM_OCTAVE_SETUP:-}
# The campaign: the arguments of qarsim_ber in Octave syntax, without 'task',
# 'tasks' and 'save'. Keep 'seed' fixed: it makes the blocks reproducible.
# With 'calibration', true the tasks keep reliability tables, which the merge
# adds up too (ber.mat then holds cal beside r).
# With 'min_errors' Inf every task computes its full share; with a finite
# 'min_errors' each task stops on its own count, so the merge may hold more
# blocks than a serial run would have needed.
QARSIM_CAMPAIGN=${QARSIM_CAMPAIGN:-"[0.407 0.815 0.407], 0:2:10, 'detector', [0 1 2], 'max_bits', 1e8, 'min_errors', Inf, 'seed', 1"}
# Number of array tasks N (shares of the blocks).
QARSIM_TASKS=${QARSIM_TASKS:-16}
# At most this many tasks at once (empty: as many as the cluster gives).
QARSIM_MAX_RUNNING=${QARSIM_MAX_RUNNING:-}
# Where the tasks' files, the logs, the merged result and the plot go.
QARSIM_OUT_DIR=${QARSIM_OUT_DIR:-$PWD/ber_slurm}
# 1: the merge job also writes OUT_DIR/ber.png; 0: no plot.
QARSIM_PLOT=${QARSIM_PLOT:-1}
# Further sbatch options for every job (partition, account, time limit, ...).
QARSIM_SBATCH_OPTIONS=${QARSIM_SBATCH_OPTIONS:---time=01:00:00}
# The Octave interpreter on the nodes.
OCTAVE=${OCTAVE:-octave-cli}

# --- submission --------------------------------------------------------------

# An Octave single-quoted string literal holding $1.
octave_string() {
  local quote="'"
  printf "'%s'" "${1//$quote/$quote$quote}"
}

if ! [[ $QARSIM_TASKS =~ ^[1-9][0-9]*$ ]]; then
  echo "ber_slurm.sh: QARSIM_TASKS must be a positive integer, not '$QARSIM_TASKS'" >&2
  exit 2
fi
mkdir -p "$QARSIM_OUT_DIR"
out=$(cd "$QARSIM_OUT_DIR" && pwd)
if compgen -G "$out/task_*.mat" > /dev/null; then
  echo "ber_slurm.sh: $out already holds task files of a campaign; choose another QARSIM_OUT_DIR or remove them" >&2
  exit 2
fi
if [ -z "$QARSIM_OCTAVE_SETUP" ]; then
  QARSIM_OCTAVE_SETUP="addpath($(octave_string "$(cd "$QARSIM_MODULE_DIR" && pwd)")); addpath($(octave_string "$(cd "$QARSIM_MFILE_DIR" && pwd)"));"
fi

# The tasks' files, in task order; the merge names them one by one, so a
# missing share is an error rather than a smaller campaign.
task_file="fullfile($(octave_string "$out"), sprintf('task_%04d.mat', k))"
cat > "$out/ber_task.m" <<EOF
% Task k of $QARSIM_TASKS: the k-th share of the campaign's blocks, on the
% CPUs Slurm gives the task (--cpus-per-task; 1 without), continued from its
% save file when the task runs again (requeued or preempted).
$QARSIM_OCTAVE_SETUP
k = str2double(getenv('SLURM_ARRAY_TASK_ID'));
cpus = str2double(getenv('SLURM_CPUS_PER_TASK'));
if isnan(cpus)
  cpus = 1;
end
qarsim_ber($QARSIM_CAMPAIGN, 'task', k, 'tasks', $QARSIM_TASKS, 'save', $task_file, 'workers', cpus, 'resume', true);
EOF
cat > "$out/ber_merge.m" <<EOF
% The campaign's result from the files of its $QARSIM_TASKS tasks.
$QARSIM_OCTAVE_SETUP
files = cell(1, $QARSIM_TASKS);
for k = 1:$QARSIM_TASKS
  files{k} = $task_file;
end
[r, cal] = qarsim_ber_merge(files);
save('-v7', fullfile($(octave_string "$out"), 'ber.mat'), 'r', 'cal');
fprintf('%8s %4s %14s %12s %12s %10s\n', 'Eb/N0 dB', 'det', 'bits', 'errors', 'BER', 'blocks');
for p = 1:numel(r.ebn0_db)
  for d = 1:numel(r.detector)
    fprintf('%8.2f %4d %14d %12d %12.4e %10d\n', r.ebn0_db(p), r.detector(d), r.bits(p, d), ...
            r.errors(p, d), r.ber(p, d), r.blocks(p, d));
  end
end
if $QARSIM_PLOT
  qarsim_ber_plot(r, 'file', fullfile($(octave_string "$out"), 'ber.png'));
end
EOF

octave_command() {
  printf '%q --no-gui --no-window-system --quiet --norc %q' "$OCTAVE" "$1"
}
read -r -a sbatch_options <<< "$QARSIM_SBATCH_OPTIONS"
array_range="1-$QARSIM_TASKS"
if [ -n "$QARSIM_MAX_RUNNING" ]; then array_range="$array_range%$QARSIM_MAX_RUNNING"; fi

array_job=$(sbatch --parsable "${sbatch_options[@]}" --job-name=qarsim_ber --array="$array_range" \
  --ntasks=1 --cpus-per-task=1 --chdir="$out" --output="$out/task_%a.log" \
  --wrap "$(octave_command "$out/ber_task.m")")
array_job=${array_job%%;*}
# The merge is cancelled, not left pending, when a task fails.
merge_job=$(sbatch --parsable "${sbatch_options[@]}" --job-name=qarsim_ber_merge \
  --dependency="afterok:$array_job" --kill-on-invalid-dep=yes \
  --ntasks=1 --cpus-per-task=1 --chdir="$out" --output="$out/merge.log" \
  --wrap "$(octave_command "$out/ber_merge.m")")
merge_job=${merge_job%%;*}

printf 'array_job=%s\nmerge_job=%s\n' "$array_job" "$merge_job" > "$out/jobs"
echo "submitted array job $array_job ($QARSIM_TASKS tasks, logs $out/task_<k>.log)"
echo "submitted merge job $merge_job (after every task succeeded; result $out/ber.mat, log $out/merge.log)"
