# shellcheck shell=bash
# A single-node Slurm cluster of the test's own, sourced by the tests that submit jobs:
# a generated munge key and slurm.conf in a folder the test gives, munged, slurmctld and slurmd
# on loopback at free ports other than Slurm's defaults, every state, spool, log and pid file in
# that folder. The daemons run as the current user (root in CI), in the foreground of
# background jobs, so that their process ids are known and they are stopped by them. Nothing
# reads or writes the machine's /etc/slurm or speaks to a cluster already running: every Slurm
# command of the test finds this cluster through SLURM_CONF.
#
#   slurm_cluster_start FOLDER   FOLDER new, the folders above it open to everyone (munged
#                                asks it of its socket's); 0 when the node is idle and takes
#                                jobs, 77 when the daemons cannot run here (the reason on
#                                standard error), 1 otherwise
#   slurm_cluster_stop           cancels the jobs, stops the daemons by their ids
#   slurm_job_wait JOB SECONDS   waits for JOB to end; prints its state (COMPLETED, FAILED,
#                                CANCELLED, TIMEOUT...) or "timeout" when it did not end in time
#   slurm_cluster_logs           the tail of each daemon's log, for a failure's report

# Slurm may hold a batch job back up to 3 s before it schedules it (batch_sched_delay, for
# sites that take jobs at a high rate); here the array and then its merge are scheduled at
# once. Set empty before slurm_cluster_start, the cluster keeps Slurm's own defaults.
slurm_cluster_scheduler_parameters=${slurm_cluster_scheduler_parameters-batch_sched_delay=0}
slurm_cluster_folder=
slurm_cluster_pids=()
# Each daemon runs under timeout(1): a test killed before its trap could run (by CTest's own
# timeout, say) leaves no daemon behind for longer than this many seconds.
slurm_cluster_lifetime=${slurm_cluster_lifetime-3600}
readonly slurm_cluster_node=tolvane-node

slurm_cluster_note() { echo "slurm_cluster: $*" >&2; }

# Two free TCP ports on loopback, one after the other, far from Slurm's 6817 and 6818: none
# that the kernel's tables show listening (state 0A, the port in hexadecimal).
slurm_cluster_free_ports() {
  local listening port address state
  listening=$(while read -r _ address _ state _; do
    [ "$state" != 0A ] || echo "$((16#${address##*:}))"
  done < <(cat /proc/net/tcp /proc/net/tcp6 2>/dev/null))
  for ((port = 20000 + RANDOM % 20000; ; port += 2)); do
    grep -qx -e "$port" -e "$((port + 1))" <<<"$listening" || break
  done
  echo "$port $((port + 1))"
}

# Starts a daemon in the foreground of a background job, its output in LOG.
slurm_cluster_daemon() {
  local log=$1
  shift
  timeout --kill-after=10 "$slurm_cluster_lifetime" "$@" >"$log" 2>&1 &
  slurm_cluster_pids+=($!)
}

# Waits up to SECONDS for COMMAND to succeed, while the daemon of PID lives.
slurm_cluster_until() {
  local seconds=$1 pid=$2 deadline
  shift 2
  deadline=$((SECONDS + seconds))
  until "$@" >/dev/null 2>&1; do
    kill -0 "$pid" 2>/dev/null || return 1
    ((SECONDS < deadline)) || return 1
    sleep 0.2
  done
}

slurm_cluster_start() {
  local folder=$1 program user ports inherited
  for program in mungekey munged slurmctld slurmd sbatch scontrol scancel sinfo squeue timeout \
    pkill; do
    command -v "$program" >/dev/null || {
      slurm_cluster_note "skipped: no $program here (slurm-wlm and munge: tools/install-deps all)"
      return 77
    }
  done
  # munged serves its socket only from folders that everyone may pass through.
  local above
  above=$(dirname "$folder")
  while :; do
    [ "$(($(stat -c %#a "$above") & 1))" -eq 1 ] || {
      slurm_cluster_note "skipped: munged needs $above open to everyone, for its socket" \
        "below it (give a TMPDIR that is)"
      return 77
    }
    [ "$above" != / ] || break
    above=$(dirname "$above")
  done
  # A Slurm job inherits the environment; none of an outer job's or user's settings may leak in.
  mapfile -t inherited < <(compgen -e |
    grep -E '^(SLURM|SBATCH|SALLOC|SRUN|SQUEUE|SINFO|SCONTROL)_')
  ((${#inherited[@]} == 0)) || unset "${inherited[@]}"
  slurm_cluster_folder=$folder
  user=$(id -un)
  read -r -a ports <<<"$(slurm_cluster_free_ports)"
  # munged requires its socket's folder to be open to everyone and its key closed to them.
  # (The caller's set -e does not reach in here when it tests the status: each step checks.)
  mkdir -p "$folder" && chmod 755 "$folder" &&
    mkdir -m 700 "$folder/key" "$folder/log" "$folder/state" "$folder/spool" &&
    mkdir -m 755 "$folder/run" &&
    mungekey --create --keyfile="$folder/key/munge.key" &&
    chmod 600 "$folder/key/munge.key" || return 1
  cat >"$folder/slurm.conf" <<EOF || return 1
ClusterName=tolvane-test
SlurmctldHost=localhost
SlurmctldPort=${ports[0]}
SlurmdPort=${ports[1]}
SlurmUser=$user
SlurmdUser=$user
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$folder/run/munge.socket
StateSaveLocation=$folder/state
SlurmdSpoolDir=$folder/spool
SlurmctldPidFile=$folder/run/slurmctld.pid
SlurmdPidFile=$folder/run/slurmd.pid
SlurmctldLogFile=$folder/log/slurmctld.log
SlurmdLogFile=$folder/log/slurmd.log
PlugStackConfig=$folder/plugstack.conf
MailProg=/bin/true
ProctrackType=proctrack/pgid
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
SwitchType=switch/none
ReturnToService=2
${slurm_cluster_scheduler_parameters:+SchedulerParameters=$slurm_cluster_scheduler_parameters}
SlurmdTimeout=60
NodeName=$slurm_cluster_node NodeHostname=localhost NodeAddr=127.0.0.1 CPUs=$(nproc) State=UNKNOWN
PartitionName=tolvane Nodes=$slurm_cluster_node Default=YES MaxTime=INFINITE State=UP
EOF
  : >"$folder/plugstack.conf" || return 1
  export SLURM_CONF="$folder/slurm.conf"

  slurm_cluster_daemon "$folder/log/munged.out" munged --foreground \
    --socket="$folder/run/munge.socket" --key-file="$folder/key/munge.key" \
    --pid-file="$folder/run/munged.pid" --seed-file="$folder/key/munged.seed" \
    --log-file="$folder/log/munged.log"
  slurm_cluster_until 10 "$!" test -S "$folder/run/munge.socket" ||
    slurm_cluster_refused munged "$folder/log/munged.out" || return

  slurm_cluster_daemon "$folder/log/slurmctld.out" slurmctld -D -i -f "$SLURM_CONF"
  slurm_cluster_until 30 "$!" scontrol ping ||
    slurm_cluster_refused slurmctld "$folder/log/slurmctld.log" || return

  slurm_cluster_daemon "$folder/log/slurmd.out" slurmd -D -N "$slurm_cluster_node" -f "$SLURM_CONF"
  slurm_cluster_until 30 "$!" slurm_cluster_node_idle ||
    slurm_cluster_refused slurmd "$folder/log/slurmd.log" || return
}

slurm_cluster_node_idle() {
  [ "$(sinfo -h -n "$slurm_cluster_node" -o %T)" = idle ]
}

# A daemon that would not start: skipped where it cannot run as this user, a failure as root.
slurm_cluster_refused() {
  local daemon=$1 log=$2
  if [ "$(id -u)" -ne 0 ]; then
    slurm_cluster_note "skipped: $daemon does not start as $(id -un) here; its log ends:"
    tail -n 5 "$log" >&2 || true
    return 77
  fi
  slurm_cluster_note "$daemon did not start; its log ends:"
  tail -n 20 "$log" >&2 || true
  return 1
}

slurm_cluster_stop() {
  local i pid deadline
  ((${#slurm_cluster_pids[@]})) || return 0
  # Jobs still queued or running are cancelled first, and their steps given time to end, so
  # that no job of this cluster outlives it.
  if [ -n "${SLURM_CONF-}" ] && kill -0 "${slurm_cluster_pids[1]-0}" 2>/dev/null; then
    scancel --user="$(id -un)" >/dev/null 2>&1 || true
    deadline=$((SECONDS + 15))
    while [ -n "$(squeue -h -o %i 2>/dev/null)" ] && ((SECONDS < deadline)); do sleep 0.2; done
  fi
  for ((i = ${#slurm_cluster_pids[@]} - 1; i >= 0; i--)); do
    pid=${slurm_cluster_pids[i]}
    # timeout(1) hands the TERM on to its daemon and ends with it; a daemon that does not end
    # in time is killed by its parent's id, then its timeout.
    kill -TERM "$pid" 2>/dev/null || continue
    deadline=$((SECONDS + 15))
    while kill -0 "$pid" 2>/dev/null && ((SECONDS < deadline)); do sleep 0.1; done
    if kill -0 "$pid" 2>/dev/null; then
      pkill -KILL -P "$pid" || true
      kill -KILL "$pid" 2>/dev/null || true
    fi
    wait "$pid" 2>/dev/null || true
  done
  slurm_cluster_pids=()
}

slurm_job_wait() {
  local job=$1 deadline=$((SECONDS + $2)) state
  while ((SECONDS < deadline)); do
    state=$(scontrol -o show job "$job" 2>/dev/null | grep -o 'JobState=[A-Z_]*' | head -n 1)
    state=${state#JobState=}
    case "$state" in
      '' | PENDING | CONFIGURING | RUNNING | COMPLETING | SUSPENDED | REQUEUED | RESIZING) ;;
      *)
        echo "$state"
        return 0
        ;;
    esac
    sleep 0.2
  done
  echo timeout
}

slurm_cluster_logs() {
  local log
  for log in "$slurm_cluster_folder"/log/*; do
    [ -s "$log" ] || continue
    echo "--- ${log##*/} (last lines)"
    tail -n 15 "$log"
  done >&2
}
