#!/usr/bin/env bash
# Runs the project's benchmarks (the shadow's alone among them), then the terminal host against
# tmux and no host, in one run (throughput of coloured output, hot key to the panel drawn,
# resident memory), the throughput of output with a colour change on every character (beside a
# bare relay, which shows what a second pseudo-terminal costs by itself), the echo
# of a typed key against no host, and the pop-up closed by a lone Esc; then the copy resident in
# a tmux server: a key's echo in a pane with and without it, and Alt-C to the panel's last byte
# beside tmux's own empty pop-up.
set -eu
build=$(cd "$1" && pwd)
if [ -x "$build/bench/quorvel_bench" ]; then
  "$build/bench/quorvel_bench" --benchmark_min_time=0.2
fi
if [ -x "$build/bench/shadow_bench" ]; then
  "$build/bench/shadow_bench" --benchmark_min_time=0.2
fi
ptybench="$(dirname "$0")/../../shared/tools/ptybench.py"
if [ -x "$build/quorvel" ] && [ -f "$ptybench" ]; then
  python3 "$ptybench" compare direct tmux "quorvel=$build/quorvel" || true
  # Throughput again with a colour change on every character, beside a bare relay (the cost of
  # a second pseudo-terminal alone), with enough runs for the medians to settle.
  colours=$(python3 "$(dirname "$0")/../bench/colour_file.py" 20)
  relay=()
  [ -x "$build/bench/bare_relay" ] && relay=("relay=$build/bench/bare_relay")
  python3 "$ptybench" compare direct tmux "${relay[@]}" "quorvel=$build/quorvel" --tests throughput --file "$colours" \
    --runs 7 || true
  # A typed key's echo: x typed, x seen, Backspace to take it away again.
  python3 "$ptybench" compare "nohost=bash --norc --noprofile" "quorvel=$build/quorvel" \
    --tests latency --trigger x --marker x --close '\x7f' || true
fi
if [ -x "$build/quorvel" ]; then
  python3 "$(dirname "$0")/../bench/popup_close.py" "$build/quorvel" || true
  python3 "$(dirname "$0")/../bench/tmux_resident.py" "$build/quorvel" || true
fi
