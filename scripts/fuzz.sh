#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a while, side by side, and sums up.
#
#   scripts/fuzz.sh BUILD_DIR SECONDS [PARALLEL] [TARGET...]
#
# Each target starts from its seeds under tests/fuzz/corpus/<kind> plus what earlier runs kept in
# BUILD_DIR/fuzz/corpus-<target>, where new inputs go. An input that crashes, leaks, hangs past the
# timeout or runs out of memory is saved as BUILD_DIR/fuzz/findings/<target>-<kind>-<hash>, and the
# target starts again for the rest of its time. The log of each target is BUILD_DIR/fuzz/<target>.log.
# At most PARALLEL targets (default 3) run at once. Replay a finding with `BUILD_DIR/tests/fuzz/<target> FILE`;
# when running a target by hand, name a folder of its own first: libFuzzer writes new inputs there.
set -euo pipefail

build=${1:?build directory}
seconds=${2:?seconds per target}
parallel=${3:-3}
shift $(( $# < 3 ? $# : 3 ))
root=$(cd "$(dirname "$0")/.." && pwd)

# target, seed folder, dictionary
targets=(
  "fuzz_xml xml xml.dict"
  "fuzz_vba_tokenize vba vba.dict"
  "fuzz_vba_run vba vba.dict"
  "fuzz_formula formula formula.dict"
  "fuzz_package package package.dict"
  "fuzz_part_patch part_patch xml.dict"
  "fuzz_save save package.dict"
  "fuzz_ods ods xml.dict"
  "fuzz_stream stream package.dict"
)
if (( $# > 0 )); then
  wanted=" $* "
  chosen=()
  for t in "${targets[@]}"; do [[ $wanted == *" ${t%% *} "* ]] && chosen+=("$t"); done
  targets=("${chosen[@]}")
fi

out="$build/fuzz"
mkdir -p "$out/findings"

run_target() {
  local name=$1 seeds=$2 dict=$3
  local corpus="$out/corpus-$name" log="$out/$name.log" summary="$out/$name.summary"
  mkdir -p "$corpus"
  : >"$log"
  local start=$SECONDS runs=0 restarts=0
  while :; do
    local left=$(( seconds - (SECONDS - start) ))
    (( left > 0 && restarts <= 20 )) || break
    # Sanitizer reports go to the log; a failed run is a finding, not a failure of this script.
    "$build/tests/fuzz/$name" -max_total_time="$left" -timeout=25 -rss_limit_mb=2560 -print_final_stats=1 \
      -dict="$root/tests/fuzz/$dict" -artifact_prefix="$out/findings/$name-" \
      "$corpus" "$root/tests/fuzz/corpus/$seeds" >>"$log" 2>&1 || restarts=$((restarts + 1))
    runs=$(grep -a 'stat::number_of_executed_units' "$log" | awk '{s += $2} END {print s + 0}')
  done
  local elapsed=$(( SECONDS - start ))
  local found
  found=$(find "$out/findings" -name "$name-*" | wc -l)
  printf '%-20s %8d s %12d runs %8d runs/s %3d restarts %3d findings\n' \
    "$name" "$elapsed" "$runs" $(( runs / (elapsed > 0 ? elapsed : 1) )) "$restarts" "$found" >"$summary"
}

for t in "${targets[@]}"; do
  while (( $(jobs -rp | wc -l) >= parallel )); do wait -n || true; done
  # shellcheck disable=SC2086
  run_target $t &
done
wait
for t in "${targets[@]}"; do cat "$out/${t%% *}.summary"; done
ls "$out/findings"
