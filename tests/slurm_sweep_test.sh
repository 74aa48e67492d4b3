#!/usr/bin/env bash
# tools/slurm-sweep, through CTest:
#
#   slurm_sweep_test.sh refusals SOURCE_DIR TOLVANE   bad arguments, refused before anything is
#                                                     submitted (sbatch here is a stand-in)
#   slurm_sweep_test.sh cluster SOURCE_DIR TOLVANE    a sweep as a job array on a single-node
#                                                     Slurm cluster of the test's own
#
# Status 0 when every check holds, 1 at the first that fails (with what it saw), 77 when the
# cluster cannot run on this machine (the reason on standard error; CTest shows it skipped).
set -euo pipefail
(($# == 3)) || {
  echo "usage: slurm_sweep_test.sh refusals|cluster SOURCE_DIR TOLVANE" >&2
  exit 2
}
mode=$1 source_dir=$2 tolvane=$3
tool="$source_dir/tools/slurm-sweep"
work=$(mktemp -d "${TMPDIR:-/tmp}/tolvane-slurm-test.XXXXXX")
failed() {
  echo "FAILED: $*" >&2
  exit 1
}

# Names no batch script may read as anything but a name: blanks, quotes, a command
# substitution, a glob, sbatch's own file-name pattern and line breaks, one of them last.
hostile="in put 'q\" \$(touch planted) * %a \\
z"
hostile_out="out 'q\" \$(touch planted) * %a %%
z
"

refusals() {
  trap 'rm -rf "$work"' EXIT
  mkdir -p "$work/bin" "$work/$hostile" "$work/busy"
  # sbatch and scancel that only say they were called: no refusal may reach them.
  for program in sbatch scancel; do
    printf '#!/bin/sh\necho called >>"%s/%s.calls"\nexit 1\n' "$work" "$program" \
      >"$work/bin/$program"
    chmod +x "$work/bin/$program"
  done
  : >"$work/$hostile/plan.toml"
  : >"$work/$hostile/scenarios.csv"
  : >"$work/busy/left-over"
  local plan="$work/$hostile/plan.toml" scenarios="$work/$hostile/scenarios.csv"
  # status | what the message must hold | arguments after the tool's name
  local cases=(
    "2|usage:|"
    "2|usage:|$work/out"
    "2|--tasks takes a whole number|--tasks 0 $work/out PLAN SCEN"
    "2|--tasks takes a whole number|--tasks=four $work/out PLAN SCEN"
    "2|unknown option --seed|--seed 1 $work/out PLAN SCEN"
    "2|unknown sweep option --seed|$work/out PLAN SCEN --seed 1"
    "2|--runs takes a whole number|$work/out PLAN SCEN --runs 0"
    "2|--threads needs a value|$work/out PLAN SCEN --threads"
    "2|--slice is given by tools/slurm-sweep|$work/out PLAN SCEN --slice 0/4"
    "2|--part is given by tools/slurm-sweep|$work/out PLAN SCEN --part=p.json"
    "2|--csv takes a folder|$work/out PLAN SCEN --csv -"
    "66|cannot read $work/missing.toml|$work/out $work/missing.toml SCEN"
    "66|cannot read $work|$work/out PLAN $work"
    "66|cannot run $work/bin/nothing|--tolvane $work/bin/nothing $work/out PLAN SCEN"
    "66|cannot read $work/missing.csv|$work/out PLAN SCEN --realisations 3 --sd $work/missing.csv"
    "73|$work/busy is not empty|$work/busy PLAN SCEN"
    "73|holds a backslash|$work/back\\slash PLAN SCEN"
  )
  local case status expected words arguments output got
  for case in "${cases[@]}"; do
    IFS='|' read -r status expected words <<<"$case"
    read -r -a arguments <<<"$words"
    arguments=("${arguments[@]/#PLAN/$plan}")
    arguments=("${arguments[@]/#SCEN/$scenarios}")
    got=0
    output=$(PATH="$work/bin:$PATH" "$tool" --tolvane "$tolvane" "${arguments[@]}" 2>&1) ||
      got=$?
    [ "$got" = "$status" ] && [[ $output == *"$expected"* ]] ||
      failed "slurm-sweep $words: status $got (not $status), said: $output"
    [ ! -e "$work/out" ] || failed "slurm-sweep $words left $work/out behind"
  done
  [ ! -e "$work/sbatch.calls" ] || failed "a refused sweep reached sbatch"
  [ ! -e "$work/busy/jobs" ] || failed "slurm-sweep wrote into a folder that was not empty"

  # sbatch refusing the array: its status, and DIR left as it was, so the command can run again.
  got=0
  output=$(PATH="$work/bin:$PATH" "$tool" --tolvane "$tolvane" "$work/busy/new" "$plan" \
    "$scenarios" 2>&1) || got=$?
  [ "$got" = 1 ] && [[ $output == *"sbatch refused the slices' job array"* ]] ||
    failed "a refused array: status $got, said: $output"
  [ ! -e "$work/busy/new" ] || failed "a refused array left $work/busy/new behind"
  rm "$work/sbatch.calls"

  # The merge refused after the array was taken: the array is cancelled, nothing left queued.
  printf '#!/bin/sh\necho called >>"%s/sbatch.calls"\n%s\n' "$work" \
    '[ "$(wc -l <"${0%/*}/../sbatch.calls")" -eq 1 ] && { echo 41; exit 0; }; exit 1' \
    >"$work/bin/sbatch"
  printf '#!/bin/sh\necho "$@" >>"%s/scancel.calls"\n' "$work" >"$work/bin/scancel"
  got=0
  output=$(PATH="$work/bin:$PATH" "$tool" --tolvane "$tolvane" "$work/out" "$plan" "$scenarios" \
    2>&1) || got=$?
  [ "$got" = 1 ] && [[ $output == *"job array 41 cancelled"* ]] ||
    failed "a refused merge: status $got, said: $output"
  [ "$(cat "$work/scancel.calls")" = 41 ] || failed "the array was not cancelled"
  [ ! -e "$work/out" ] || failed "a refused merge left $work/out behind"
  echo "slurm-sweep refusals: ${#cases[@]} bad arguments, a refused array and a refused merge," \
    "as documented"
}

# The cluster's end, however the test ends: the daemons' logs when it failed, then the
# daemons stopped by their ids and the folder removed.
finish() {
  ((0 == $1 || 77 == $1)) || slurm_cluster_logs
  slurm_cluster_stop
  rm -rf "$work"
  exit "$1"
}

cluster() {
  # shellcheck source=support/slurm_cluster.sh
  source "$source_dir/tests/support/slurm_cluster.sh"
  trap 'finish $?' EXIT
  # munged takes its socket only in folders open to everyone, and the test's own is the first.
  chmod 755 "$work"
  local started=0
  slurm_cluster_start "$work/cluster" || started=$?
  ((started == 0)) || exit "$started"

  # The shipped mine, in a folder with an awkward name, 120 scenarios of it, and the spread of
  # two grades, whose realisations every slice draws.
  local input="$work/$hostile" out="$work/$hostile_out" here="$work/local" row
  mkdir "$input" "$here"
  cp "$source_dir/instances/mina-exemplo/"* "$input/"
  {
    echo "scenario,requested_quantity,seed"
    for ((row = 0; row < 120; row++)); do
      echo "cenario $row,$((40000 + row * 300)),$((row % 7 + 1))"
    done
  } >"$input/cenarios.csv"
  printf 'parameter,sd\nFe,0.5\nSiO2,0.2\n' >"$input/desvios.csv"
  local plan="$input/plan.toml" scenarios="$input/cenarios.csv"
  # The output names the files as the command was given them: the tool gives them absolute.
  timeout 300 "$tolvane" sweep "$plan" "$scenarios" --runs 2 --realisations 5 \
    --sd "$input/desvios.csv" --threads 4 --csv "$here/csv" --report "$here/page.html" \
    >"$here/sweep.txt" || failed "the local sweep ended with $?"

  # The same sweep in 4 array tasks of one thread each, named from the test's folder.
  local submitted merge_job state task
  submitted=$(cd "$work" && "$tool" --tolvane "$tolvane" --tasks 4 "$hostile_out" \
    "$hostile/plan.toml" "$hostile/cenarios.csv" --runs 2 --realisations=5 \
    --sd "$hostile/desvios.csv" --threads 1 \
    --csv "$hostile_out/csv" --report "$hostile_out/page.html")
  merge_job=$(sed -n 's/^merge: job \([0-9]*\).*/\1/p' <<<"$submitted")
  [ -n "$merge_job" ] || failed "no merge job in: $submitted"
  state=$(slurm_job_wait "$merge_job" 450)
  [ "$state" = COMPLETED ] ||
    failed "the merge job did not complete ($state); the jobs' logs end:" \
      "$(tail -n 5 "$out/logs/"*.out 2>&1)"
  cmp "$here/sweep.txt" "$out/sweep.txt" || failed "the merged table is not the local one"
  diff -r "$here/csv" "$out/csv" || failed "the merged CSV folder is not the local one"
  cmp "$here/page.html" "$out/page.html" || failed "the merged page is not the local one"
  for task in 0 1 2 3; do
    [ -s "$out/parts/part-$task.json" ] || failed "no part of task $task"
    [ -e "$out/logs/slice-$task.out" ] || failed "no log of task $task in $out/logs"
  done
  [ ! -e "$work/planted" ] || failed "a name ran as a command"

  # Scenarios every slice refuses: the merge is cancelled, not left waiting, and writes nothing.
  printf 'scenario,nao_existe\nx,1\n' >"$input/recusados.csv"
  submitted=$("$tool" --tolvane "$tolvane" --tasks 4 "$work/refused" "$plan" \
    "$input/recusados.csv")
  merge_job=$(sed -n 's/^merge: job \([0-9]*\).*/\1/p' <<<"$submitted")
  state=$(slurm_job_wait "$merge_job" 120)
  [ "$state" = CANCELLED ] || failed "after refused slices the merge job ended $state"
  [ ! -e "$work/refused/sweep.txt" ] || failed "a cancelled merge left an output"
  grep -q 'recusados.csv:1:2: "nao_existe"' "$work/refused/logs/slice-0.out" ||
    failed "the slice's log does not say why: $(cat "$work/refused/logs/slice-0.out")"
  echo "slurm-sweep on a single-node cluster: 120 scenarios in 4 array tasks, merged to the" \
    "local run's bytes; refused slices cancel the merge"
}

case "$mode" in
  refusals | cluster) "$mode" ;;
  *) failed "no mode $mode" ;;
esac
