#!/usr/bin/env bash
# Measures how long a cold build takes, so the figures can be taken again after a change to the
# build or the headers. Run by hand (not by CI or `make test`):
#
#   scripts/build_times.sh [build-folder] [jobs]
#
# Two builds from an empty folder with ccache disabled: first only the extension module (what
# `make demo` compiles), then everything (`make test` and `make bench`: tests, benchmarks). For
# each it prints the wall time and the CPU time of the compiler and linker processes, then the ten
# slowest units of the full build. The folder (default build-times) is removed before each build.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-"$top/build-times"}
jobs=${2:-$(nproc)}
py="$top/.deps/py314/bin/python3.14"

bash "$top/scripts/setup.sh"
export CCACHE_DISABLE=1

# Prints "<label>: wall W s, CPU C s (C/60 min)" for one build of the given targets from nothing.
timed_build() {
  local label=$1; shift
  rm -rf "$dir"
  cmake -S "$top" -B "$dir" -G Ninja -DPython3_EXECUTABLE="$py" >/dev/null
  local out
  out=$( { /usr/bin/time -f '%e %U %S' cmake --build "$dir" "$@" -- -j"$jobs" >/dev/null; } 2>&1 | tail -n 1)
  read -r wall user sys <<<"$out"
  awk -v l="$label" -v w="$wall" -v u="$user" -v s="$sys" 'BEGIN {
    printf "%-22s wall %7.1f s   CPU %8.1f s (%5.1f min)\n", l ":", w, u + s, (u + s) / 60 }'
}

echo "cores: $(nproc), jobs: $jobs, compiler: $(c++ --version | head -n 1)"
timed_build "module (make demo)" --target vorpane
timed_build "full build" --target all

# The ten slowest units of the full build, from ninja's own log (start and end in milliseconds).
echo "slowest units of the full build:"
awk -F'\t' '!/^#/ { printf "%8.1f s  %s\n", ($2 - $1) / 1000, $4 }' "$dir/.ninja_log" |
  sort -rn | head -n 10
