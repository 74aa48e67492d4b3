#!/usr/bin/env bash
# A sweep as a 4-task Slurm job array against the same sweep run locally on as many cores, on
# the single-node cluster of the tests (tests/support/slurm_cluster.sh), timed whole: locally
# from the start of `tolvane sweep --threads 4` to its end, on the cluster from the call of
# tools/slurm-sweep to the end of the merge job (polled every 0.2 s). Each pair's outputs are
# compared byte for byte. Prints one Markdown row a repeat.
#
#   bench/slurm_sweep_bench.sh TOLVANE FILE.toml SCENARIOS.csv [REPEATS] [SWEEP OPTION...]
#
# SLURM_BENCH_DEFAULTS=1 keeps Slurm's own scheduler defaults (a batch job may wait up to 3 s
# before it is scheduled); otherwise the test cluster's, which schedules at once.
set -euo pipefail
(($# >= 3)) || {
  echo "usage: bench/slurm_sweep_bench.sh TOLVANE FILE.toml SCENARIOS.csv [REPEATS] [OPTION...]" >&2
  exit 2
}
tolvane=$(realpath "$1") plan=$(realpath "$2") scenarios=$(realpath "$3")
repeats=${4-3}
shift $(($# >= 4 ? 4 : 3))
source_dir=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck disable=SC2034 # read by slurm_cluster.sh
[ -z "${SLURM_BENCH_DEFAULTS-}" ] || slurm_cluster_scheduler_parameters=
# shellcheck source=../tests/support/slurm_cluster.sh
source "$source_dir/tests/support/slurm_cluster.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/tolvane-slurm-bench.XXXXXX")
chmod 755 "$work"
trap 'slurm_cluster_stop; rm -rf "$work"' EXIT
slurm_cluster_start "$work/cluster"

now() { date +%s.%N; }
echo "| Repeat | Local, 4 threads (s) | Array, 4 tasks x 1 thread (s) | Array / local |" \
  "Same bytes |"
echo "|---|---|---|---|---|"
for ((repeat = 1; repeat <= repeats; repeat++)); do
  mkdir "$work/local-$repeat"
  start=$(now)
  "$tolvane" sweep "$plan" "$scenarios" --threads 4 "$@" --csv "$work/local-$repeat/csv" \
    >"$work/local-$repeat/sweep.txt"
  local_seconds=$(echo "$(now) - $start" | bc)

  start=$(now)
  submitted=$("$source_dir/tools/slurm-sweep" --tolvane "$tolvane" --tasks 4 \
    "$work/array-$repeat" "$plan" "$scenarios" --threads 1 "$@" --csv "$work/array-$repeat/csv")
  merge_job=$(sed -n 's/^merge: job \([0-9]*\).*/\1/p' <<<"$submitted")
  state=$(slurm_job_wait "$merge_job" 3600)
  array_seconds=$(echo "$(now) - $start" | bc)
  [ "$state" = COMPLETED ] || {
    echo "the merge job ended $state" >&2
    exit 1
  }
  same=no
  cmp -s "$work/local-$repeat/sweep.txt" "$work/array-$repeat/sweep.txt" &&
    diff -r "$work/local-$repeat/csv" "$work/array-$repeat/csv" >/dev/null && same=yes
  printf '| %d | %.2f | %.2f | %.2f | %s |\n' "$repeat" "$local_seconds" "$array_seconds" \
    "$(echo "$array_seconds / $local_seconds" | bc -l)" "$same"
done
