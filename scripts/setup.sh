#!/usr/bin/env bash
# Prepares this machine for building and testing vorpane. Idempotent: a second run does nothing.
#
# 1. Host build tools and libraries from the system's Debian suite (needs root when any is missing).
# 2. A private CPython 3.14 root unpacked from Debian's unstable suite into .deps/py314. The host
#    has an older Python and glibc, so the interpreter runs through that root's own loader (see
#    scripts/py), while the extension itself is compiled by the host g++ against the root's headers.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
deps="$top/.deps"
root="$deps/py314/root"
stamp="$deps/py314/.complete"

host_packages=(cmake ninja-build ccache g++ make pkg-config libzip-dev zlib1g-dev libdeflate-dev libre2-dev
               libabsl-dev libfmt-dev libgtest-dev libboost-dev)
py_packages=(python3.14 python3.14-dev python3-pytest python3-pandas)

# --- 1. host packages ---------------------------------------------------------------------------
missing=()
for p in "${host_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
fi

# --- 2. private Python 3.14 root -----------------------------------------------------------------
[ -f "$stamp" ] && [ -x "$root/usr/bin/python3.14" ] && exit 0

echo "setup: preparing the private Python 3.14 root in $deps/py314"
work="$deps/py314/apt"
rm -rf "$work" "$root"
mkdir -p "$work/etc/sources.list.d" "$work/state/lists/partial" "$work/cache/archives/partial" "$root"
: >"$work/state/status"

# The mirror and keyring the system itself uses for its main Debian suite.
read -r mirror keyring < <({
  {
    # deb822 .sources files
    for f in /etc/apt/sources.list.d/*.sources; do [ -f "$f" ] && cat "$f" && echo; done
  } | awk '
    function flush() {
      plain = 0; n = split(suites, ss, " ")
      for (i = 1; i <= n; i++) if (ss[i] !~ /-/) plain = 1
      if (uris != "" && plain && uris ~ /debian/ && !done) {
        split(uris, u, " "); print u[1], (key == "" ? "-" : key); done = 1
      }
      uris = ""; suites = ""; key = ""
    }
    /^[[:space:]]*$/ { flush(); next }
    /^URIs:/      { sub(/^URIs:[[:space:]]*/, ""); uris = $0 }
    /^Suites:/    { sub(/^Suites:[[:space:]]*/, ""); suites = $0 }
    /^Signed-By:/ { sub(/^Signed-By:[[:space:]]*/, ""); key = $0 }
    END { flush() }'
  # one-line sources.list
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    awk '$1 == "deb" {
           key = "-"; uri = ""
           for (i = 2; i <= NF; i++) {
             if ($i ~ /^\[/) { s = $0; if (match(s, /signed-by=[^] ]+/)) key = substr(s, RSTART + 10, RLENGTH - 10); while ($i !~ /\]$/) i++; continue }
             uri = $i; suite = $(i + 1); break
           }
           if (uri ~ /debian/ && suite !~ /-/) print uri, key
         }' "$f"
  done
} | head -n 1)
[ -n "${mirror:-}" ] || { echo "setup: no Debian mirror found in the system's apt sources" >&2; exit 1; }
[ "$keyring" = "-" ] && keyring=/usr/share/keyrings/debian-archive-keyring.gpg

apt_opts=(-o "Dir::Etc::SourceList=$work/etc/sources.list" -o "Dir::Etc::SourceParts=$work/etc/sources.list.d"
          -o "Dir::State=$work/state" -o "Dir::State::status=$work/state/status" -o "Dir::Cache=$work/cache"
          -o "APT::Architecture=amd64" -o "Debug::NoLocking=1" -o "APT::Install-Recommends=false"
          -o "APT::Sandbox::User=root" -qq)

resolved=""
for suite in sid forky; do
  echo "deb [signed-by=$keyring] $mirror $suite main" >"$work/etc/sources.list"
  apt-get "${apt_opts[@]}" update >/dev/null 2>&1 || continue
  if list=$(apt-get "${apt_opts[@]}" -s install "${py_packages[@]}" 2>/dev/null); then
    resolved=$(echo "$list" | awk '/^Inst /{print $2}')
    [ -n "$resolved" ] && break
  fi
done
[ -n "$resolved" ] || { echo "setup: could not resolve ${py_packages[*]} from $mirror (sid, forky)" >&2; exit 1; }

# The C library's own development packages must not mix their headers with the host compiler's;
# the compilers and binutils the closure drags in are not needed either.
keep=()
for p in $resolved; do
  case "$p" in
    libpython3.14-dev|python3.14-dev|python3-numpy-dev) keep+=("$p") ;;
    *-dev|libc-dev-bin|gcc*|g++*|cpp*|binutils*) ;;
    *) keep+=("$p") ;;
  esac
done

(cd "$work/cache/archives" && apt-get "${apt_opts[@]}" download "${keep[@]}" >/dev/null)
for deb in "$work"/cache/archives/*.deb; do dpkg-deb -x "$deb" "$root"; done

lib="$root/usr/lib/x86_64-linux-gnu"
[ -e "$lib/ld-linux-x86-64.so.2" ] || { echo "setup: the root has no loader" >&2; exit 1; }

# The interpreter runs through the root's own loader. --library-path, unlike LD_LIBRARY_PATH, is not
# inherited by child processes, so host programs started from Python keep the host's libraries.
# The wrapper lives in the root's bin folder so that Python finds its prefix beside it; the symlink
# in .deps/py314/bin is the path everything else uses, and becomes sys.executable.
cat >"$root/usr/bin/python3.14-vorpane" <<'WRAP'
#!/bin/sh
here=$(dirname "$(readlink -f "$0")")
lib="$here/../lib/x86_64-linux-gnu"
exec "$lib/ld-linux-x86-64.so.2" --library-path "$lib" --argv0 "$0" "$here/python3.14" "$@"
WRAP
chmod +x "$root/usr/bin/python3.14-vorpane"
mkdir -p "$deps/py314/bin"
ln -sfn ../root/usr/bin/python3.14-vorpane "$deps/py314/bin/python3.14"

# Debian's pyconfig.h only forwards to the multiarch one; put the real one where one -I finds it.
inc="$root/usr/include/python3.14"
cp "$root/usr/include/x86_64-linux-gnu/python3.14/pyconfig.h" "$inc/pyconfig.h"

# Maintainer scripts do not run, so the BLAS/LAPACK alternatives numpy needs are linked by hand.
for l in blas/libblas.so.3 lapack/liblapack.so.3; do
  [ -e "$lib/$l" ] && ln -sf "$l" "$lib/$(basename "$l")"
done

rm -rf "$work"
date -u +%FT%TZ >"$stamp"
echo "setup: $("$top/scripts/py" -c 'import sys; print("Python", sys.version.split()[0])') ready"
