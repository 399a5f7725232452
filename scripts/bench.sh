#!/usr/bin/env bash
# Runs the project's benchmarks, then the terminal host against tmux and no host, in one run
# (throughput of coloured output, hot key to the panel drawn, resident memory).
set -eu
build=$(cd "$1" && pwd)
if [ -x "$build/bench/quorvel_bench" ]; then
  "$build/bench/quorvel_bench" --benchmark_min_time=0.2
fi
ptybench="$(dirname "$0")/../../shared/tools/ptybench.py"
if [ -x "$build/quorvel" ] && [ -f "$ptybench" ]; then
  python3 "$ptybench" compare direct tmux "quorvel=$build/quorvel" || true
fi
