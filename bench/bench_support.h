// What the interpreter benchmarks share: a count of every heap allocation of the process, the
// source tree the benchmark was built from (to start CPython through scripts/py), and parsing the
// module a benchmark runs. Included by the one source file of a benchmark, which then owns the
// replaced allocation functions.
#pragma once

#include "parser/tokenize.h"

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

namespace bench {
inline std::atomic<uint64_t> g_allocations{0};

// The number of allocations made so far.
inline uint64_t allocations() { return g_allocations.load(std::memory_order_relaxed); }

// The parent of the build directory that holds this executable.
inline std::string top_dir() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (n <= 0) return ".";
  std::string exe(path, static_cast<size_t>(n));
  exe = exe.substr(0, exe.rfind('/'));   // the build directory
  return exe.substr(0, exe.rfind('/'));  // its parent, the source tree
}

// The module a benchmark runs; one that does not parse ends the benchmark.
inline std::shared_ptr<const vorpane::ParsedModule> parse_module(const std::string& source) {
  auto parsed = vorpane::tokenize(source);
  if (!parsed) {
    std::fprintf(stderr, "parse failed: %s\n", parsed.error().c_str());
    std::exit(1);
  }
  return std::make_shared<const vorpane::ParsedModule>(std::move(*parsed));
}
}  // namespace bench

// Every allocation of the process passes here, so a loop's count can be read around a run.
void* operator new(size_t size) {
  bench::g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
