#!/usr/bin/env bash
# The layering check: passes on a tree whose includes point down, and fails, naming the file and
# the include, on each way an include can point the wrong way.
set -uo pipefail

check="$(cd "$(dirname "$0")/../.." && pwd)/scripts/check_layers.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# A small tree: types → parser, workbook → formula → vm → python.
make_tree() {
  rm -rf "$work/t"
  mkdir -p "$work/t/src"/{types,parser,workbook,formula/functions,vm/engine,python}
  printf 'Notes.\n\n    layers: `types` → `parser`, `workbook` → `formula` → `vm` → `python`\n' >"$work/t/ARCHITECTURE.md"
  printf '#pragma once\n' >"$work/t/src/types/value.h"
  printf '#include "types/value.h"\n' >"$work/t/src/parser/lexer.cpp"
  printf '#include "types/value.h"\n#include <vector>\n' >"$work/t/src/workbook/cells.h"
  printf '#include "workbook/cells.h"\n#include "formula/functions/table.h"\n#include "local.inc"\n' \
    >"$work/t/src/formula/eval.cpp"
  printf '#include "formula/eval.h"\n' >"$work/t/src/formula/functions/table.h"
  printf '#include "formula/eval.h"\n#include "parser/lexer.h"\n' >"$work/t/src/vm/engine/run.cpp"
  printf '#include <Python.h>\n#include "vm/engine/run.h"\n' >"$work/t/src/python/module.cpp"
}

# expect <name> <status> <text the output must hold, or empty>
expect() {
  local name=$1 want=$2 text=$3 out status
  out=$("$check" "$work/t" 2>&1); status=$?
  if [[ $status -ne $want ]] || [[ -n $text && $out != *"$text"* ]]; then
    echo "FAIL: $name (status $status, wanted $want)"; echo "$out" | sed 's/^/  | /'
    failures=$((failures + 1))
  else
    echo "ok: $name"
  fi
}

make_tree
expect "includes that point down pass" 0 ""

make_tree
printf '#include "vm/engine/run.h"\n' >>"$work/t/src/formula/functions/table.h"
expect "an upward include fails" 1 \
  'src/formula/functions/table.h:2: includes "vm/engine/run.h": formula may not include vm (a layer above it)'

make_tree
printf '#include "parser/lexer.h"\n' >>"$work/t/src/workbook/cells.h"
expect "a sibling on the same layer fails" 1 \
  'src/workbook/cells.h:3: includes "parser/lexer.h": workbook may not include parser (a sibling on its own layer)'

make_tree
printf '  #  include "python/module.h"  // spaced\n' >>"$work/t/src/types/value.h"
expect "a spaced include directive is read too" 1 'src/types/value.h:2: includes "python/module.h"'

make_tree
printf '#include "../vm/engine/run.h"\n' >>"$work/t/src/workbook/cells.h"
expect "a relative include that climbs out fails" 1 'src/workbook/cells.h:3: includes "../vm/engine/run.h"'

make_tree
printf '#include <Python.h>\n' >>"$work/t/src/vm/engine/run.cpp"
expect "Python.h outside src/python fails" 1 'src/vm/engine/run.cpp:3: includes <Python.h>'

make_tree
mkdir -p "$work/t/src/stream"
expect "a folder missing from the order fails" 1 'src/stream is not in the layer order'

make_tree
printf 'No order here.\n' >"$work/t/ARCHITECTURE.md"
expect "no order written down fails" 2 "no 'layers:' line"

exit $((failures > 0))
