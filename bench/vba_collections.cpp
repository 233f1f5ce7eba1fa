// Dictionaries and keyed Collections at scale: a macro fills a Dictionary with n keys (d(k) = v),
// then tests Exists and reads d(k) for each; the keyed Collection is filled and read through the
// element operations the Add statement and c(k) use. Both are timed at n = 100,000 and 1,000,000,
// so that a cost per operation that grows with n (a walk of the list) shows as a ratio well above 1.
// Times are the thread's CPU time; the best of a few runs is kept.
#include "bench_support.h"
#include "parser/tokenize.h"
#include "vm/engine/run_driver.h"
#include "vm/objects/collection_items.h"
#include "vm/objects/collection_tables.h"
#include "vm/vm_state.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

using namespace vorpane;

namespace {

constexpr int kRuns = 3;

double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double run_macro(const std::string& source) {
  auto parsed = tokenize(source);
  if (!parsed) {
    std::fprintf(stderr, "parse failed: %s\n", parsed.error().c_str());
    std::exit(1);
  }
  auto module = std::make_shared<const ParsedModule>(std::move(*parsed));
  VmState state = new_vm_state();
  state.budgets.max_instructions.reset();
  state.budgets.max_array_elements.reset();
  const double start = cpu_seconds();
  auto r = run_macro_in_vm(state, module, "Main");
  const double seconds = cpu_seconds() - start;
  if (!r) {
    std::fprintf(stderr, "run failed: %s\n", r.error().c_str());
    std::exit(1);
  }
  return seconds;
}

// ns per operation of the Dictionary macro (3 operations per key: store, Exists, read), less the
// same loops without the Dictionary.
double dictionary_ns(int64_t n) {
  const std::string count = std::to_string(n);
  const std::string with = "Sub Main()\ns = 0\nSet d = New Scripting.Dictionary\nFor i = 1 To " + count +
                           ": d(\"k\" & i) = i: Next\nFor i = 1 To " + count +
                           ": If d.Exists(\"k\" & i) Then s = s + d(\"k\" & i)\nNext\nEnd Sub\n";
  const std::string without = "Sub Main()\ns = 0\nFor i = 1 To " + count + ": t = \"k\" & i: Next\nFor i = 1 To " + count +
                              ": t = \"k\" & i: u = \"k\" & i: s = s + i\nNext\nEnd Sub\n";
  double best = 1e300;
  for (int run = 0; run < kRuns; ++run) best = std::min(best, run_macro(with) - run_macro(without));
  return best * 1e9 / static_cast<double>(3 * n);
}

// ns per operation of a keyed Collection: insert n keyed elements, then find each by a key
// written in another case.
double collection_ns(int64_t n) {
  double best = 1e300;
  for (int run = 0; run < kRuns; ++run) {
    VmState state = new_vm_state();
    std::vector<std::string> keys;
    keys.reserve(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i) keys.push_back("Key" + std::to_string(i));
    const double start = cpu_seconds();
    CollectionRecord& c = state.run.objects.collections[1];
    for (int64_t i = 0; i < n; ++i) {
      if (!check_collection_budget(state.budgets.max_array_elements, c.elements.size())) std::exit(1);
      if (collection_find_key(c, keys[static_cast<size_t>(i)])) std::exit(1);
      collection_insert(c, c.elements.size(), {keys[static_cast<size_t>(i)], Value::integer(i)});
    }
    int64_t sum = 0;
    for (int64_t i = 0; i < n; ++i) {
      std::string key = keys[static_cast<size_t>(i)];
      key[0] = 'k';
      auto item = require_object_for_set(state, 1, Value::str(key));
      if (!item) std::exit(1);
      sum += item->as_integer();
    }
    const double seconds = cpu_seconds() - start;
    if (sum != n * (n - 1) / 2) std::exit(1);
    best = std::min(best, seconds);
  }
  return best * 1e9 / static_cast<double>(2 * n);
}

}  // namespace

int main() {
  const double d_small = dictionary_ns(100'000);
  const double d_large = dictionary_ns(1'000'000);
  std::printf("dictionary macro: %.1f ns/op at 100k keys, %.1f ns/op at 1M keys (ratio %.2f)\n", d_small, d_large,
              d_large / d_small);
  const double c_small = collection_ns(100'000);
  const double c_large = collection_ns(1'000'000);
  std::printf("keyed collection: %.1f ns/op at 100k keys, %.1f ns/op at 1M keys (ratio %.2f)\n", c_small, c_large,
              c_large / c_small);
  return 0;
}
