// Dictionaries and keyed Collections at scale: a macro fills a Dictionary with n keys (d(k) = v),
// then tests Exists and reads d(k) for each; the keyed Collection is filled and read through the
// element operations the Add statement and c(k) use; removals by key, from the front, and reads by
// position through holes; and Collections nested in Collections, made by a macro and released when
// its run ends: one Collection holding n Collections of one item each, and a chain of n Collections
// each holding the next. Each is timed at n = 10,000, 100,000 and 1,000,000, so that a cost per
// operation that grows with n (a walk of the list) shows as a ratio well above 1.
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
#include <random>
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
      if (!check_collection_budget(state.budgets.max_array_elements, c.size())) std::exit(1);
      if (collection_find_key(c, keys[static_cast<size_t>(i)])) std::exit(1);
      collection_insert(c, c.size(), {keys[static_cast<size_t>(i)], Value::integer(i)});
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

// ns per removal: a keyed Collection and a Dictionary of n entries emptied in a scattered order,
// the Collection by key, the Dictionary through its slot; then an unkeyed Collection emptied from
// the front as a queue is (Remove 1). The scattered order is a stride through the keys, or with
// `shuffled` a random order: a fixed stride through one flat buffer is a pattern the processor's
// prefetcher follows, which a macro's removals seldom are, so the shuffled figures show what the
// tables themselves cost.
struct RemoveFigures {
  double collection_by_key;
  double dictionary;
  double collection_front;
};
RemoveFigures remove_ns(int64_t n, bool shuffled = false) {
  RemoveFigures best{1e300, 1e300, 1e300};
  std::vector<std::string> keys;
  keys.reserve(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) keys.push_back("Key" + std::to_string(i));
  const int64_t stride = 7919;  // prime, so the walk visits every key once
  std::vector<int64_t> order;
  order.reserve(static_cast<size_t>(n));
  for (int64_t i = 0, k = 0; i < n; ++i, k = (k + stride) % n) order.push_back(k);
  if (shuffled) std::shuffle(order.begin(), order.end(), std::mt19937_64(42));
  for (int run = 0; run < kRuns; ++run) {
    CollectionRecord c;
    DictionaryRecord d;
    for (int64_t i = 0; i < n; ++i) {
      collection_insert(c, c.size(), {keys[static_cast<size_t>(i)], Value::integer(i)});
      dictionary_append(d, {"s:" + keys[static_cast<size_t>(i)], Value::integer(i)});
    }
    double start = cpu_seconds();
    for (const int64_t k : order) {
      if (!collection_erase_key(c, keys[static_cast<size_t>(k)])) std::exit(1);
    }
    best.collection_by_key = std::min(best.collection_by_key, cpu_seconds() - start);
    std::string typed;
    start = cpu_seconds();
    for (const int64_t k : order) {
      typed = "s:" + keys[static_cast<size_t>(k)];
      auto slot = dictionary_find(d, typed);
      if (!slot) std::exit(1);
      dictionary_erase(d, *slot);
    }
    best.dictionary = std::min(best.dictionary, cpu_seconds() - start);
    if (!c.empty() || !d.empty()) std::exit(1);
    CollectionRecord q;
    for (int64_t i = 0; i < n; ++i) collection_insert(q, q.size(), {std::nullopt, Value::integer(i)});
    start = cpu_seconds();
    int64_t sum = 0;
    while (!q.empty()) {
      sum += std::get<Value>(q.at(0).item).as_integer();
      collection_erase(q, 0);
    }
    best.collection_front = std::min(best.collection_front, cpu_seconds() - start);
    if (sum != n * (n - 1) / 2) std::exit(1);
  }
  const double per = 1e9 / static_cast<double>(n);
  return {best.collection_by_key * per, best.dictionary * per, best.collection_front * per};
}

// ns per Item(i) of a Collection with holes (every 16th element removed from the middle), all
// positions read in order.
double indexed_ns(int64_t n) {
  double best = 1e300;
  for (int run = 0; run < kRuns; ++run) {
    CollectionRecord c;
    for (int64_t i = 0; i < n; ++i) collection_insert(c, c.size(), {std::nullopt, Value::integer(i)});
    for (int64_t i = n - 2; i > 0; i -= 16) collection_erase(c, static_cast<size_t>(i));
    const size_t count = c.size();
    const double start = cpu_seconds();
    int64_t sum = 0;
    for (size_t i = 0; i < count; ++i) sum += std::get<Value>(c.at(i).item).as_integer();
    best = std::min(best, cpu_seconds() - start);
    if (sum <= 0) std::exit(1);
  }
  return best * 1e9 / static_cast<double>(n);
}

// ns per Collection of the nested macros (made, stored, and released when the run ends).
struct NestedFigures {
  double flat;
  double deep;
};
NestedFigures nested_ns(int64_t n) {
  const std::string count = std::to_string(n);
  const std::string flat = "Sub Main()\nSet c = New Collection\nFor i = 1 To " + count +
                           "\nSet d = New Collection\nd.Add i\nc.Add d\nNext\nEnd Sub\n";
  const std::string deep = "Sub Main()\nSet c = New Collection\nSet t = c\nFor i = 1 To " + count +
                           "\nSet d = New Collection\nt.Add d\nSet t = d\nNext\nEnd Sub\n";
  NestedFigures best{1e300, 1e300};
  for (int run = 0; run < kRuns; ++run) {
    best.flat = std::min(best.flat, run_macro(flat));
    best.deep = std::min(best.deep, run_macro(deep));
  }
  const double per = 1e9 / static_cast<double>(n);
  return {best.flat * per, best.deep * per};
}

}  // namespace

int main() {
  const int64_t sizes[] = {10'000, 100'000, 1'000'000};
  double d[3], c[3], i[3];
  RemoveFigures r[3], shuffled[3];
  NestedFigures nested[3];
  // The two larger sizes first and in this order, as earlier versions of this bench took them, so
  // that their figures compare with those runs (the heap a measure starts from matters at 1M).
  d[1] = dictionary_ns(sizes[1]);
  d[2] = dictionary_ns(sizes[2]);
  c[1] = collection_ns(sizes[1]);
  c[2] = collection_ns(sizes[2]);
  d[0] = dictionary_ns(sizes[0]);
  c[0] = collection_ns(sizes[0]);
  for (int k = 0; k < 3; ++k) {
    r[k] = remove_ns(sizes[k]);
    shuffled[k] = remove_ns(sizes[k], true);
    i[k] = indexed_ns(sizes[k]);
  }
  for (int k = 0; k < 3; ++k) nested[k] = nested_ns(sizes[k]);
  const auto line = [](const char* what, double a, double b, double z) {
    std::printf("%-28s %8.1f ns/op at 10k, %8.1f at 100k, %8.1f at 1M (ratio 1M/10k %.2f)\n", what, a, b, z, z / a);
  };
  line("dictionary macro:", d[0], d[1], d[2]);
  line("keyed collection:", c[0], c[1], c[2]);
  line("collection remove by key:", r[0].collection_by_key, r[1].collection_by_key, r[2].collection_by_key);
  line("dictionary remove:", r[0].dictionary, r[1].dictionary, r[2].dictionary);
  line("remove by key, shuffled:", shuffled[0].collection_by_key, shuffled[1].collection_by_key,
       shuffled[2].collection_by_key);
  line("dictionary remove, shuffled:", shuffled[0].dictionary, shuffled[1].dictionary, shuffled[2].dictionary);
  line("collection remove 1:", r[0].collection_front, r[1].collection_front, r[2].collection_front);
  line("collection item(i), holes:", i[0], i[1], i[2]);
  line("nested collections, flat:", nested[0].flat, nested[1].flat, nested[2].flat);
  line("nested collections, chain:", nested[0].deep, nested[1].deep, nested[2].deep);
  return 0;
}
