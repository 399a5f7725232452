#!/usr/bin/env bash
# Runs the project's benchmarks, then the terminal host against tmux and no host.
set -eu
build=$1
"$build/bench/quorvel_bench" --benchmark_min_time=0.2
if [ -x "$build/quorvel" ] && [ -f ../shared/tools/ptybench.py ]; then
  python3 ../shared/tools/ptybench.py compare direct tmux "quorvel=$build/quorvel" || true
fi
