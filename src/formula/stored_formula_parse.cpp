#include "formula/stored_formula_parse.h"

#include "formula/formula_failure.h"
#include "formula/formula_parser.h"
#include "types/flat_map.h"
#include "types/stack_guard.h"

#include <sched.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <new>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

namespace vorpane {
namespace {

// Formulas a helper takes at a time: enough to pay for the claim, few enough that a helper which a
// busy machine starts late leaves little for the others to wait on.
constexpr size_t kStoredParseRun = 1024;
// Runs that share one forest: its chunks are filled to the end but for the last, and a tree kept
// after edits have dropped its neighbours holds no more than the forest of a few runs.
constexpr size_t kStoredParseRunsPerForest = 8;
// Helpers beside the caller's thread, at most.
constexpr size_t kStoredParseHelpers = 3;
// Below this many formulas the helpers cost more to start than they save.
constexpr size_t kStoredParseHelpersFrom = 4 * kStoredParseRun;

// The cores this process may run on (a container or `taskset` may allow fewer than the machine has).
size_t stored_parse_cores() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof(allowed), &allowed) == 0) return static_cast<size_t>(CPU_COUNT(&allowed));
  return std::max<size_t>(std::thread::hardware_concurrency(), 1);
}

}  // namespace

StoredFormulaParse::StoredFormulaParse(std::span<const std::string> texts)
    : texts_(texts),
      limits_(current_work_limits()),
      trees_(texts.size()),
      runs_((texts.size() + kStoredParseRun - 1) / kStoredParseRun),
      run_done_(runs_, 0),
      run_failures_(runs_) {
  if (texts.size() < kStoredParseHelpersFrom) return;
  static const size_t cores = stored_parse_cores();
  const size_t helpers = std::min({kStoredParseHelpers, cores > 0 ? cores - 1 : 0, runs_ - 1});
  helpers_.reserve(helpers);
  for (size_t i = 0; i < helpers; ++i) {
    try {
      helpers_.emplace_back([this] {
        std::optional<ScopedWorkLimits> meter;
        if (limits_ != nullptr) meter.emplace(*limits_);
        work();
      });
    } catch (const std::system_error&) {
      break;  // no thread to be had: the caller's parses the rest
    }
  }
}

StoredFormulaParse::~StoredFormulaParse() {
  // A parse left unfinished (the caller failed first) still ends its helpers before the texts go.
  next_run_.store(runs_, std::memory_order_relaxed);
  for (std::thread& helper : helpers_) {
    if (helper.joinable()) helper.join();
  }
}

void StoredFormulaParse::work() noexcept {
  std::shared_ptr<FormulaForest> forest;
  for (size_t served = 1;; ++served) {
    if (stopping_.load(std::memory_order_relaxed)) return;
    const size_t run = next_run_.fetch_add(1, std::memory_order_relaxed);
    if (run >= runs_) return;
    parse_run(run, forest);
    if (served % kStoredParseRunsPerForest == 0) forest.reset();
  }
}

void StoredFormulaParse::parse_run(size_t run, std::shared_ptr<FormulaForest>& forest) noexcept {
  const size_t first = run * kStoredParseRun;
  const size_t last = std::min(first + kStoredParseRun, texts_.size());
  try {
    if (!forest) forest = std::make_shared<FormulaForest>();
    auto& failures = run_failures_[run];
    failures.clear();
    // Text -> its tree and, when it does not parse, the place of its message in `failures`.
    struct SeenParse {
      const FormulaExpr* tree = nullptr;
      size_t failure = SIZE_MAX;
    };
    FlatMap<std::string_view, SeenParse> seen;
    seen.reserve(last - first);
    for (size_t i = first; i < last; ++i) {
      const std::string_view text = texts_[i];
      // A text is read whole at least once (to find it among those seen), and parsed when new.
      if (work_must_stop(text.size() + kWorkUnitsPerCell) || stopping_.load(std::memory_order_relaxed)) [[unlikely]] {
        stopping_.store(true, std::memory_order_relaxed);
        return;  // the run is left unfinished: its trees stay null, and finish reports the stop
      }
      auto [slot, fresh] = seen.try_emplace(text, SeenParse{});
      if (!fresh) {
        if (slot->second.tree != nullptr) trees_[i] = std::shared_ptr<const FormulaExpr>(forest, slot->second.tree);
        if (slot->second.failure != SIZE_MAX) {
          std::string reason = failures[slot->second.failure].second;  // copied before the list may grow
          failures.emplace_back(i, std::move(reason));
        }
        continue;
      }
      const uint64_t stack_low_before = native_stack_low_count();
      Result<const FormulaExpr*> parsed = formula_parse_expr_into(text, *forest);
      if (!parsed && native_stack_low_count() != stack_low_before) continue;  // left for the recalculation
      if (!parsed) {
        slot->second.failure = failures.size();
        failures.emplace_back(i, std::move(parsed.error()));
      }
      const FormulaExpr* tree = parsed ? *parsed : &forest->place(unreadable_formula_stand_in(text));
      slot->second.tree = tree;
      trees_[i] = std::shared_ptr<const FormulaExpr>(forest, tree);
    }
    run_done_[run] = 1;
  } catch (...) {
    // Out of memory: the run's trees so far are dropped, and finish parses it again where a
    // failure reaches the caller.
    for (size_t i = first; i < last; ++i) trees_[i].reset();
    run_failures_[run].clear();
    failed_.store(true, std::memory_order_relaxed);
  }
}

std::vector<std::shared_ptr<const FormulaExpr>> StoredFormulaParse::finish() {
  work();
  for (std::thread& helper : helpers_) helper.join();
  helpers_.clear();
  if (stopping_.load(std::memory_order_relaxed)) {
    // A helper met the stop first: the caller's meter, under the same limits, is made to poll so
    // that it stops too.
    if (!work_stopped()) (void)work_must_stop(uint64_t{kWorkPollUnits});
    return std::move(trees_);
  }
  if (failed_.load(std::memory_order_relaxed)) {
    std::shared_ptr<FormulaForest> forest;
    for (size_t run = 0; run < runs_; ++run) {
      if (run_done_[run]) continue;
      parse_run(run, forest);
      if (!run_done_[run]) throw std::bad_alloc();
    }
  }
  return std::move(trees_);
}

std::vector<std::pair<size_t, std::string>> StoredFormulaParse::take_failures() {
  std::vector<std::pair<size_t, std::string>> out;
  for (auto& run : run_failures_) {
    if (run.empty()) continue;
    if (out.empty()) {
      out = std::move(run);
      continue;
    }
    std::move(run.begin(), run.end(), std::back_inserter(out));
  }
  return out;
}

}  // namespace vorpane
