// The records the workbook keeps beside the cells for its formulas: parsed formulas, the
// recalculation plan of a sheet, pending and changed cells, and dynamic-array spill blocks. The cell
// writers keep them in step with the cells, the recalculations read and reset them, and every edit
// snapshot captures them whole. They hold parsed trees without knowing their shape, so the model
// stays beneath the formula engine.
#pragma once

#include "types/address.h"
#include "types/rect_stab_index.h"
#include "types/result.h"
#include "types/value.h"
#include "workbook/cell_sets.h"
#include "workbook/cow.h"
#include "workbook/sheet_key.h"

#include "types/flat_map.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorpane {

// The formula syntax tree, defined by the formula parser. Parsed trees are immutable once built and
// shared between the records that hold them.
struct FormulaExpr;
using FormulaExprPtr = std::shared_ptr<const FormulaExpr>;

// The text a parse was made from, held the way a cell holds its formula text: a short text in place,
// a long one in storage that a copy of the cell's own text shares instead of copying it.
class FormulaParseText {
 public:
  FormulaParseText() : value_(Value::str({})) {}
  FormulaParseText(std::string_view text) : value_(Value::str(text)) {}  // NOLINT: a text stands for itself
  FormulaParseText(const std::string& text) : FormulaParseText(std::string_view(text)) {}  // NOLINT
  FormulaParseText(const char* text) : FormulaParseText(std::string_view(text)) {}  // NOLINT
  // The cell's own text (a Str value), shared.
  explicit FormulaParseText(const Value& cell_text) : value_(cell_text) {}

  [[nodiscard]] std::string_view view() const { return value_.as_str(); }
  friend bool operator==(const FormulaParseText& a, std::string_view b) { return a.view() == b; }

 private:
  Value value_;
};

// One formula's parse, valid while the cell's formula text equals `text` byte for byte.
struct FormulaParseEntry {
  FormulaParseText text;
  // The recalculations store an error literal for a text that does not parse (#NAME?, or #REF! for a
  // text holding one); null only where none has looked at the text yet.
  FormulaExprPtr expr;
};

// A stored formula whose text the formula language does not read (written by another program with
// the ^ operator, a whole-column reference, an array constant, ...), which a recalculation gives its
// error literal: the text it was found in and the parser's message, which names the construct. It
// holds while its cell still holds that text.
struct UnreadableFormula {
  FormulaParseText text;
  std::string reason;
};

struct RecalcNode {
  uint32_t row = 0;
  uint32_t col = 0;
  FormulaExprPtr expr;
};

// A range reference of a node, its corners normalised (first <= last).
struct RangeDependent {
  CellRect rect;
  size_t node = 0;
};

// The node of each formula cell: the plan's nodes are sorted by row then column, so the node of a
// cell is its position among their cell keys, found by binary search.
class CellNodeIndex {
 public:
  static constexpr size_t npos = static_cast<size_t>(-1);
  CellNodeIndex() = default;
  // keys: the cell keys of the nodes, strictly ascending.
  explicit CellNodeIndex(std::vector<uint64_t> keys) : keys_(std::move(keys)) {}
  [[nodiscard]] size_t find(uint64_t key) const {
    auto it = std::lower_bound(keys_.begin(), keys_.end(), key);
    return it != keys_.end() && *it == key ? static_cast<size_t>(it - keys_.begin()) : npos;
  }
  [[nodiscard]] bool contains(uint64_t key) const { return find(key) != npos; }
  [[nodiscard]] bool empty() const { return keys_.empty(); }
  [[nodiscard]] std::span<const uint64_t> keys() const { return keys_; }
  [[nodiscard]] size_t bytes() const { return keys_.capacity() * sizeof(uint64_t); }

 private:
  std::vector<uint64_t> keys_;
};

// The nodes that read each single cell, in one contiguous array: the cells read, ascending by key,
// and for cell k its readers readers[begin[k] .. begin[k + 1]), ascending and each once.
struct CellReaders {
  std::vector<uint64_t> keys;
  std::vector<uint32_t> begin;  // keys.size() + 1 entries once built
  std::vector<uint32_t> readers;

  // The readers of the cell, empty when no node reads it.
  [[nodiscard]] std::span<const uint32_t> of(uint64_t key) const {
    auto it = std::lower_bound(keys.begin(), keys.end(), key);
    if (it == keys.end() || *it != key) return {};
    const auto k = static_cast<size_t>(it - keys.begin());
    return std::span<const uint32_t>(readers).subspan(begin[k], begin[k + 1] - begin[k]);
  }
  // Builds the arrays from (cell key, reader) pairs, in any order and with repeats (consumed).
  void build(std::vector<std::pair<uint64_t, uint32_t>>& reads);
  [[nodiscard]] size_t bytes() const {
    return keys.capacity() * sizeof(uint64_t) + (begin.capacity() + readers.capacity()) * sizeof(uint32_t);
  }
};

// A sheet's recalculation plan as the cell writes use it. Built whole and never changed afterwards: it is replaced or
// dropped as a unit, so it is held by shared pointer.
struct RecalcPlan {
  std::vector<RecalcNode> nodes;  // sorted by row, then column
  std::vector<size_t> order;      // node indexes, the evaluation order
  // Node -> it lies on a reference cycle (itself included): it is not evaluated but holds 0. Empty
  // when no node does.
  std::vector<bool> on_cycle;
  std::vector<RangeDependent> range_dependents;
  CellNodeIndex node_by_cell;     // cell key -> node
  CellReaders dependents_by_cell; // cell key -> the nodes that read it as a single cell
  // The rectangles of range_dependents, so that the ranges holding a cell are found by lookup
  // (index_range_dependents builds it).
  RectStabIndex range_index;
  // Some node may change value although nothing it references changed (a clock, random numbers, a
  // reference computed at evaluation): its dependents are not all found through the plan's edges.
  bool has_volatile = false;
  // Node -> it is volatile or depends on a volatile node: it runs on every recalculation, after
  // the nodes that are not. Empty when no node is volatile.
  std::vector<bool> volatile_closure;
  // Where those nodes start in `order` (its size when there are none).
  size_t volatile_from = 0;
  // Some of those nodes read cells through references computed at evaluation (INDIRECT, OFFSET):
  // they are ordered again as those reads become known (ComputedReadOrder).
  bool tail_computes_references = false;
  // Node -> its place in `order`, so that the few nodes an edit reaches are put in order by
  // sorting them instead of walking the whole order.
  std::vector<uint32_t> place;
};
using RecalcPlanPtr = std::shared_ptr<const RecalcPlan>;

// Anchor cell key -> the spill block anchored there.
using SpillAnchorMap = FlatMap<uint64_t, SpillRect>;

// The five per-sheet maps, keyed by SheetKey; a sheet without an entry has no such record.
// What a workbook-wide recalculation saw when it found no formula that names a sheet or uses a
// name: the formula stamps of the sheets that hold formulas (SheetCells::formula_stamp) and the
// names it was given. While all of them are the same, it would decline again, so it need not look.
struct WorkbookPathDecline {
  std::vector<std::pair<SheetKey, uint64_t>> formula_stamps;  // sorted by key
  TextMap<std::string> names;
  PerSheet<TextMap<std::string>> local_names;
  TextMap<std::string> structured_references;
  friend bool operator==(const WorkbookPathDecline&, const WorkbookPathDecline&) = default;
};

// The graph a workbook-wide recalculation built (parsed formulas, order, bands), defined by the
// formula engine. It checks itself against the formulas, names and sheets before it is used again.
struct WorkbookRecalcGraph;

// The combined cell view of the last workbook-wide recalculation with the sheets as it took them
// (defined by the formula engine), kept so that the next one brings it up to date with what changed
// instead of building it again. It belongs to one workbook state and is changed in place, so a copy
// of the records (an undo point, a fork, a rollback guard) starts without it.
struct CombinedViewRecord;
class KeptCombinedView {
 public:
  KeptCombinedView() = default;
  KeptCombinedView(const KeptCombinedView&) noexcept {}
  KeptCombinedView& operator=(const KeptCombinedView& other) noexcept {
    if (this != &other) record.reset();
    return *this;
  }
  KeptCombinedView(KeptCombinedView&&) noexcept = default;
  KeptCombinedView& operator=(KeptCombinedView&&) noexcept = default;

  std::shared_ptr<CombinedViewRecord> record;
};

class SheetCells;

struct FormulaRecords {
  PerSheet<CellMap<FormulaParseEntry>> parse_cache;
  PerSheet<RecalcPlanPtr> recalc_plans;
  PerSheet<CellSet> pending_recalc;
  PerSheet<CellSet> changed_cells;
  PerSheet<Cow<SpillAnchorMap>> spill_anchors;
  // Anchor cell key -> the block an Array result needs but cannot have (a cell of it is in use, or
  // it leaves the sheet): the anchor shows #SPILL! until a write into the block frees it.
  PerSheet<Cow<SpillAnchorMap>> blocked_spills;
  // Anchor cell key -> the fixed block of an array formula that never spills: a formula entered the
  // legacy way (one cell, which shows the first element of an Array result) or a file's array
  // formula over its range (the block shows the result, #N/A where it has no element).
  PerSheet<Cow<SpillAnchorMap>> array_formulas;
  // The formula cells a recalculation evaluated to an Array, or that anchor a spill, a blocked spill
  // or an array formula, since the spill pass last looked: the cells it spreads or clears.
  PerSheet<CellSet> spill_candidates;
  // The value each cell a recalculation gave an Array held before (its first evaluation's, when the
  // cell runs again within the recalculation), until the spill pass spreads the Array: a
  // recalculation that fails before then puts them back (put_back_unspilled_arrays), so that no
  // cell keeps an array that no spill will spread, nor the memory it holds.
  PerSheet<CellMap<Value>> unspilled_previous;
  // Shared, never changed once stored: copies of the records share it.
  std::shared_ptr<const WorkbookPathDecline> workbook_path_declined;
  // The graph of the last workbook-wide recalculation, kept for the next one; null when there was
  // none. Shared, never changed once stored.
  std::shared_ptr<const WorkbookRecalcGraph> workbook_graph;
  KeptCombinedView combined_view;
  // The formula cells the last recalculation found on a cycle through references computed at
  // evaluation (INDIRECT, OFFSET), which the formula texts alone do not show: they hold 0.
  PerSheet<CellSet> computed_cycles;
  // Cell key -> the formula found unreadable there, noted where stored formulas are parsed (the
  // load, the recalculations). Empty unless a formula is outside the language; an entry whose cell
  // no longer holds its text is skipped by its readers (workbook/unreadable_formulas.h).
  PerSheet<FlatMap<uint64_t, UnreadableFormula>> unreadable;
  // row_visibility_mark of the workbook when the last recalculation ended: hiding or filtering
  // rows writes no cell, so a change of it is what makes the next one evaluate every formula.
  uint64_t row_visibility_mark = 0;
};

// Notes a formula cell a recalculation just evaluated to `value` for the spill pass when the value
// is an Array or the cell anchors a spill, a blocked spill or an array formula. Costs a lookup only
// on sheets that have any of those. An Array counts, until the spill pass spreads it, against the
// memory bound of the array budget installed on the thread (types/array_budget.h): past it, the
// budget's failure, which ends the recalculation before more cells build and hold arrays.
// `cells`: the sheet whose cell is about to take `value`, given by a recalculation (not by a formula
// entered into a cell): what the cell holds is kept in unspilled_previous when `value` is an Array.
[[nodiscard]] Result<void> note_spill_candidate(FormulaRecords& records, std::string_view sheet_key, uint32_t row,
                                                uint32_t col, const Value& value, const SheetCells* cells = nullptr);

struct WorkbookState;

// Adds to the sheet's pending set every formula cell of its plan that depends, directly or through
// other formula cells, on one of the written cells. Nothing happens when the sheet has no plan.
void mark_dependents_pending(WorkbookState& wb, std::string_view sheet_key, std::span<const CellAddress> written);

// Builds the plan's range index from its range dependents; call after the last one is added.
void index_range_dependents(RecalcPlan& plan);

// Drops the sheet's plan and pending cells, so the next recalculation rebuilds them.
void drop_recalc_plan(WorkbookState& wb, std::string_view sheet_key);

}  // namespace vorpane
