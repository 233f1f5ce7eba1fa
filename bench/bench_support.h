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
#include <map>
#include <optional>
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

// The "name seconds" lines a Python script of bench/ prints (scripts/py runs it); empty when the
// interpreter, or a package the script needs, cannot be started.
inline std::map<std::string, double> python_measures(const std::string& script) {
  std::map<std::string, double> out;
  const std::string command = top_dir() + "/scripts/py " + top_dir() + "/bench/" + script + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char name[64];
  double seconds = 0;
  while (std::fscanf(pipe, "%63s %lf", name, &seconds) == 2) out[name] = seconds;
  pclose(pipe);
  return out;
}

// The one number a shell command prints; nothing when it fails or prints none.
inline std::optional<double> command_number(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  double value = 0;
  const bool read = std::fscanf(pipe, "%lf", &value) == 1;
  if (pclose(pipe) != 0 || !read) return std::nullopt;
  return value;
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
