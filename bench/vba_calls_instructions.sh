#!/usr/bin/env bash
# Instructions per VBA procedure call, counted under callgrind, for machines where
# bench_vba_calls cannot count them itself (no hardware counter): each program of the benchmark
# runs once under the profiler, and its total is divided by the calls it makes (the run's set-up
# is in the total, a few hundred thousand instructions, under 1 per call).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$top/build"}
command -v valgrind >/dev/null || { echo "valgrind is not installed (apt-get install valgrind)"; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for case in fib:242785 addone:1000000 local:1000000; do
  name=${case%%:*}
  calls=${case##*:}
  valgrind --tool=callgrind --callgrind-out-file="$out/$name.out" "$build/bench_vba_calls" "$name" >/dev/null 2>&1
  total=$(grep -m1 '^summary:' "$out/$name.out" | awk '{print $2}')
  echo "$name: $total instructions, $((total / calls)) per call"
done
