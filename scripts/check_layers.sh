#!/usr/bin/env bash
# Checks that every quoted #include under src/ points down the layer order written in
# ARCHITECTURE.md (the line that starts with "layers:"), and that Python.h is included only in
# src/python. A folder's layer is its first path component under src/; a file may include files
# of its own folder and of lower layers, never of a higher layer or of a sibling on its own layer.
#
# Usage: scripts/check_layers.sh [root]   (root: the directory holding src/ and ARCHITECTURE.md)
set -euo pipefail

root=${1:-"$(cd "$(dirname "$0")/.." && pwd)"}
arch="$root/ARCHITECTURE.md"
[[ -f $arch ]] || { echo "check_layers: $arch not found" >&2; exit 2; }
[[ -d $root/src ]] || { echo "check_layers: $root/src not found" >&2; exit 2; }

order=$(sed -n 's/^[[:space:]]*layers:[[:space:]]*//p' "$arch" | head -n 1)
[[ -n $order ]] || { echo "check_layers: no 'layers:' line in $arch" >&2; exit 2; }

cd "$root"
# file:line:text of every include line; sources only.
includes=$(find src -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.cc' -o -name '*.inc' \) \
             -print0 | sort -z | xargs -0 -r grep -HnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' || true)
folders=$(find src -mindepth 1 -maxdepth 1 -type d -printf '%f\n' | sort)

awk -v order="$order" -v folders="$folders" '
BEGIN {
  # "a → b, c → d": layers split by the arrow, siblings by commas.
  gsub(/→/, ">", order)
  n = split(order, layers, ">")
  for (i = 1; i <= n; ++i) {
    m = split(layers[i], names, ",")
    for (j = 1; j <= m; ++j) {
      name = names[j]; gsub(/[[:space:]`]/, "", name)
      if (name == "") continue
      if (name in rank) { printf "check_layers: folder %s appears twice in the layer order\n", name; bad = 1 }
      rank[name] = i
    }
  }
  split(folders, list, "\n")
  for (k in list) {
    if (list[k] == "") continue
    known[list[k]] = 1
    if (!(list[k] in rank)) { printf "check_layers: src/%s is not in the layer order of ARCHITECTURE.md\n", list[k]; bad = 1 }
  }
}
{
  # file:line:#include "path"
  file = $0; sub(/:.*/, "", file)
  rest = substr($0, length(file) + 2)
  line = rest; sub(/:.*/, "", line)
  text = substr(rest, length(line) + 2)
  split(file, parts, "/"); from = parts[2]
  if (text ~ /<Python\.h>/ && from != "python") {
    printf "%s:%s: includes <Python.h>: only src/python may\n", file, line; bad = 1; next
  }
  if (text !~ /"/) next
  path = text; sub(/^[^"]*"/, "", path); sub(/".*$/, "", path)
  if (path ~ /(^|\/)\.\.(\/|$)/) {
    printf "%s:%s: includes \"%s\": write includes from src/, not with ..\n", file, line, path; bad = 1; next
  }
  top = path; sub(/\/.*/, "", top)
  if (!(path ~ /\// && top in known)) next   # a file beside the includer, or outside src/
  if (top == from) next
  if (!(from in rank) || !(top in rank)) next   # reported above
  if (rank[top] < rank[from]) next
  what = rank[top] == rank[from] ? "a sibling on its own layer" : "a layer above it"
  printf "%s:%s: includes \"%s\": %s may not include %s (%s)\n", file, line, path, from, top, what
  bad = 1
}
END { exit bad ? 1 : 0 }
' <<<"$includes" || { echo "check_layers: includes must point down the order: $order" >&2; exit 1; }
