#!/usr/bin/env bash
# The check that compiles each source file on its own: a file that builds only beside a neighbour
# of its unity batch is named, its neighbours are not, and a time budget leaves files unreached
# instead of failing them.
set -uo pipefail

top="$(cd "$(dirname "$0")/../.." && pwd)"
py="$top/.deps/py314/bin/python3.14"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# A small project built in one unity batch: b.cpp uses std::vector and a helper that only a.cpp,
# first in the batch, brings in.
make_tree() {
  rm -rf "$work/t" "$work/b"
  mkdir -p "$work/t"
  cat >"$work/t/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.25)
project(units LANGUAGES CXX)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
if(VORPANE_UNITY)
  set(CMAKE_UNITY_BUILD ON)
endif()
add_library(units STATIC a.cpp b.cpp c.cpp)
EOF
  printf '#include <vector>\nnamespace { int helper() { return 1; } }\nint a() { return helper(); }\n' >"$work/t/a.cpp"
  printf 'int b() { std::vector<int> v{helper()}; return v[0]; }\n' >"$work/t/b.cpp"
  printf 'int c() { return 3; }\n' >"$work/t/c.cpp"
}

# expect <name> <status> <text the output must hold> <text it must not hold, or empty> [options...]
expect() {
  local name=$1 want=$2 text=$3 absent=$4 out status
  shift 4
  out=$("$py" "$top/scripts/check_units.py" --source "$work/t" --build "$work/b" --jobs 2 "$@" 2>&1); status=$?
  if [[ $status -ne $want || $out != *"$text"* ]] || [[ -n $absent && $out == *"$absent"* ]]; then
    echo "FAIL: $name (status $status, wanted $want)"; echo "$out" | sed 's/^/  | /'
    failures=$((failures + 1))
  else
    echo "ok: $name"
  fi
}

make_tree
expect "a file leaning on its batch neighbour is named" 1 \
  "check_units: b.cpp does not compile on its own" "a.cpp does not compile"
expect "the count names the files checked" 1 "2 of 3 files compile on their own" ""
expect "a path limits the check" 0 "1 of 1 files compile on their own" "" c.cpp

printf '#include <vector>\nint helper();\n' | cat - "$work/t/b.cpp" >"$work/t/b2.cpp" && mv "$work/t/b2.cpp" "$work/t/b.cpp"
expect "the file with its own includes passes" 0 "3 of 3 files compile on their own" ""

make_tree
expect "a spent budget leaves files unreached, not failed" 0 "3 older files not reached" "" --budget 0.000001

exit $((failures > 0))
