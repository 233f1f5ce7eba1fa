#!/usr/bin/env bash
# Runs every benchmark: the C++ ones built from bench/*.cpp, then the Python ones in bench/*.py.
# Each prints its figures next to a reference measured in the same run.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$top/build"}
for exe in "$build"/bench_*; do
  [ -x "$exe" ] || continue
  echo "== $(basename "$exe")"
  "$exe"
done
for py in "$top"/bench/*.py; do
  [ -f "$py" ] || continue
  echo "== $(basename "$py")"
  "$top/scripts/py" "$py"
done
