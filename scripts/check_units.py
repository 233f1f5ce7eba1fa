"""Compiles every source file of the project on its own, as the sanitizer and fuzz builds do.

The everyday build compiles neighbouring files together in batches and shares one precompiled
header, so a file that forgets an include, or calls a helper another file of its batch defines,
still builds there and breaks only the builds that compile file by file (`make test-asan`,
`make fuzz`). This check configures a build folder without batches or precompiled header, takes
each compile command CMake records there (library, module, tests, benchmarks, fuzz harnesses) and
runs it with -fsyntax-only (templates are still instantiated; no code is generated), side by side,
and names every file that does not compile. The fuzz harnesses are recorded with the flags a fuzz
build gives them (VORPANE_FUZZ_CHECK: no libFuzzer runtime is needed to check them), so a harness
that no longer compiles against the library shows here, not at the next `make fuzz`.

    .deps/py314/bin/python3.14 scripts/check_units.py [--build DIR] [--jobs N] [--budget S] [PATH...]

PATH limits the check to the files under those paths (relative to the project, e.g. src/vm).
Files go newest first: uncommitted changes, then by their last commit. With --budget no file is
started after S seconds, and those left over are counted, not failed: on a machine with few cores
the check then covers what changed lately, where a missing include is new, within a bounded time.
Exit status 1 when a file fails.
"""

from __future__ import annotations

import argparse
import concurrent.futures
import json
import os
import resource
import shlex
import subprocess
import sys
import time
from pathlib import Path

TOP = Path(__file__).resolve().parent.parent
PY = TOP / ".deps" / "py314" / "bin" / "python3.14"


def configure(source: Path, build: Path) -> None:
    # Debug, as the sanitizer build: code under assert() is compiled too.
    subprocess.run(
        ["cmake", "-S", str(source), "-B", str(build), "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Debug",
         "-DVORPANE_UNITY=OFF", "-DVORPANE_PCH=OFF", "-DVORPANE_MODULE=ON", "-DVORPANE_FUZZ=OFF",
         "-DVORPANE_FUZZ_CHECK=ON",
         f"-DPython3_EXECUTABLE={PY}"],
        check=True, stdout=subprocess.DEVNULL)


def syntax_only(command: str) -> list[str]:
    """The compile command without its object and dependency outputs, made to check only."""
    out: list[str] = []
    skip = False
    for a in shlex.split(command):
        if skip:
            skip = False
        elif a in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
        elif a not in ("-c", "-MD", "-MMD"):
            out.append(a)
    return out + ["-fsyntax-only"]


def recency(source: Path) -> dict[Path, int]:
    """Rank of each file by its last change: 0 for uncommitted changes, then commit by commit."""
    def git(*args: str) -> list[str]:
        r = subprocess.run(["git", "-C", str(source), *args], capture_output=True, text=True)
        return r.stdout.splitlines() if r.returncode == 0 else []

    rank: dict[Path, int] = {}
    for line in git("status", "--porcelain", "--untracked-files=all"):
        rank.setdefault((source / line[3:].split(" -> ")[-1]).resolve(), 0)
    commit = 0
    for line in git("log", "--format=%x00", "--name-only", "--no-renames"):
        if line.startswith("\0"):
            commit += 1
        elif line:
            rank.setdefault((source / line).resolve(), commit)
    return rank


def wanted(path: Path, roots: list[Path]) -> bool:
    return not roots or any(path == r or r in path.parents for r in roots)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--source", type=Path, default=TOP, help=argparse.SUPPRESS)
    parser.add_argument("--build", type=Path, default=TOP / "build-units")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    parser.add_argument("--budget", type=float, default=0, help="seconds after which no file starts (0: none)")
    parser.add_argument("paths", nargs="*")
    opts = parser.parse_args()
    source = opts.source.resolve()
    roots = [(source / p).resolve() for p in opts.paths]

    configure(source, opts.build)
    entries = json.loads((opts.build / "compile_commands.json").read_text())
    units = [(Path(e["file"]).resolve(), syntax_only(e["command"]), e["directory"]) for e in entries]
    units = [u for u in units if wanted(u[0], roots)]
    if not units:
        print("check_units: no source file under the paths given", file=sys.stderr)
        return 2
    rank = recency(source)
    units.sort(key=lambda u: (rank.get(u[0], sys.maxsize), str(u[0])))

    start = time.monotonic()
    deadline = start + opts.budget if opts.budget > 0 else float("inf")

    def check(unit: tuple[Path, list[str], str]) -> tuple[Path, int | None, str]:
        path, command, directory = unit
        if time.monotonic() > deadline:
            return path, None, ""
        r = subprocess.run(command, cwd=directory, capture_output=True, text=True)
        return path, r.returncode, r.stderr

    failed: list[Path] = []
    left = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, opts.jobs)) as pool:
        for path, status, errors in pool.map(check, units):
            if status is None:
                left += 1
            elif status != 0:
                failed.append(path)
                sys.stdout.write(errors)
    took = time.monotonic() - start
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = usage.ru_utime + usage.ru_stime
    for path in failed:
        print(f"check_units: {path.relative_to(source)} does not compile on its own")
    done = len(units) - left
    print(f"check_units: {done - len(failed)} of {done} files compile on their own "
          f"({took:.0f} s, {cpu:.0f} s of CPU, {opts.jobs} jobs)"
          + (f"; {left} older files not reached within {opts.budget:.0f} s" if left else ""))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
