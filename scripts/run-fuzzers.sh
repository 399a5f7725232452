#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a bounded time, all at once; fails if any fails.
# Each run has a fixed seed and a cap on its inputs as well as its time, so a run explores the
# same inputs in the same order every time (a slower machine stops earlier on the same path):
# a test run passes or fails for the code, not for the luck of the draw. Longer exploration is
# `scripts/run-fuzzers.sh BUILD SECONDS` with FUZZ_RUNS=-1.
set -u
build=$1 seconds=$2
shopt -s nullglob
pids=() names=()
mkdir -p "$build/fuzz-logs"
for exe in "$build"/fuzz/fuzz_*; do
  [ -x "$exe" ] || continue
  name=$(basename "$exe"); name=${name#fuzz_}
  work="$build/fuzz-corpus/$name"; mkdir -p "$work"
  seeds=()
  [ -d "fuzz/corpus/$name" ] && seeds=("fuzz/corpus/$name")
  case "$name" in
    terminal_output) runs=1500 ;;
    help_readers) runs=60000 ;;
    popup_activation) runs=80000 ;;
    terminal_keys) runs=600000 ;;
    *) runs=3000000 ;;
  esac
  "$exe" -seed=1 -runs="${FUZZ_RUNS:-$runs}" -artifact_prefix="$build/fuzz-logs/$name-" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    "$work" "${seeds[@]}" >"$build/fuzz-logs/$name.log" 2>&1 &
  pids+=($!) names+=("$name")
done
status=0
for i in "${!pids[@]}"; do
  if wait "${pids[$i]}"; then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$build/fuzz-logs/${names[$i]}.log" | grep -o '[0-9]*$')
    echo "fuzz ${names[$i]}: ok, ${runs:-?} runs"
  else
    echo "fuzz ${names[$i]}: FAILED"; tail -n 40 "$build/fuzz-logs/${names[$i]}.log"; status=1
  fi
done
exit $status
