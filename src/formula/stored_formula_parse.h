// Parsing a loaded sheet's formula texts all at once, so that its first recalculation finds every
// parse made: on helper threads while the caller stores the sheet's cells, then on the caller's
// thread for whatever no helper has taken.
//
// The trees are kept in forests (FormulaForest), one per thread taking part, and handed out through
// shared pointers that alias the forest's: no allocation, header or count of its own per tree. Within
// a run, formulas with the same text (a filled block whose references are all absolute, a formula
// copied down unchanged) share one tree.
#pragma once

#include "formula/formula_ast.h"
#include "types/work_meter.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vorpane {

class StoredFormulaParse {
 public:
  // Starts the helpers (none for a short list). `texts` must stay unchanged until finish().
  explicit StoredFormulaParse(std::span<const std::string> texts);
  ~StoredFormulaParse();
  StoredFormulaParse(const StoredFormulaParse&) = delete;
  StoredFormulaParse& operator=(const StoredFormulaParse&) = delete;

  // Parses what no helper has taken, waits for the helpers and gives the tree of each text, in the
  // order of the texts: a text that does not parse has the error literal a recalculation gives it
  // (unreadable_formula_stand_in); null only where a parse ran out of stack, which says nothing of
  // the text, so the recalculation parses it again. The parses are charged, a byte of text a unit,
  // to the caller's work meter (the helpers' to the same limits): once it stops, every thread
  // leaves its run, the trees not made stay null and the caller's meter is stopped on return
  // (work_stopped()), whichever thread met the stop.
  std::vector<std::shared_ptr<const FormulaExpr>> finish();

  // After finish(): each text that does not parse, by its index in the texts (ascending), with
  // the parser's message, which names what the formula language leaves out. Empty in the usual
  // case, so a load of supported formulas pays nothing for it.
  std::vector<std::pair<size_t, std::string>> take_failures();

 private:
  // Claims and parses runs until none is left or the work stops.
  void work() noexcept;
  // Parses the run into `forest` (made on first use).
  void parse_run(size_t run, std::shared_ptr<FormulaForest>& forest) noexcept;

  std::span<const std::string> texts_;
  const WorkLimits* limits_;           // the caller's, installed on each helper
  std::atomic<bool> stopping_{false};  // a thread's meter stopped: every thread leaves its run
  std::vector<std::shared_ptr<const FormulaExpr>> trees_;
  std::atomic<size_t> next_run_{0};
  size_t runs_ = 0;
  std::vector<std::thread> helpers_;
  std::atomic<bool> failed_{false};  // a run could not allocate: finish parses it again
  std::vector<char> run_done_;       // written by the thread that parsed the run
  // Per run, its texts that do not parse (index, message); written by the thread parsing the run.
  std::vector<std::vector<std::pair<size_t, std::string>>> run_failures_;
};

}  // namespace vorpane
