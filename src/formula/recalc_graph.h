// The recalculation graph of a workbook: every formula cell linked to the cells and ranges it
// reads, the evaluation order, and the formulas that changed cells can affect.
//
// Built from the formulas alone; the workbook-wide recalculation keeps it (see WorkbookRecalcGraph)
// while the formulas, names and sheets stay as they were. Sheets are held by their sheet
// key; a referenced sheet is keyed like a band of the combined cell space (the qualifier's name
// lower-cased by the mapping of sheet keys). Building is one pass over the formulas and their
// references. A range is not expanded into one edge per formula cell inside it (running sums would
// need n^2/2): it is kept as a rectangle in its sheet's range index, counted into in_degree through
// a sorted cell index, and ordered through the plan order's covers (formula/plan_order.h); only
// ranges of a few cells are linked cell by cell. The work is near-linear in formulas plus references.
//
// Node order, every tie-break: sheet key bytes (a prefix first), then row, then column.
#pragma once

#include "formula/cell_rect_index.h"
#include "formula/formula_ast.h"
#include "formula/formula_node.h"
#include "workbook/cell_sets.h"
#include "workbook/sheet_key.h"

#include "types/flat_map.h"
#include "types/rect_stab_index.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <span>
#include <vector>

namespace vorpane {

// A formula of the graph: its position in the order of adding.
using FormulaId = uint32_t;

class RecalcGraph {
 public:
  // Adds the formula of a cell; a cell added twice keeps the later tree. sheet is a sheet key.
  FormulaId add_formula(std::string_view sheet, uint32_t row, uint32_t col, std::shared_ptr<const FormulaExpr> tree);

  [[nodiscard]] size_t formula_count() const { return formulas_.size(); }
  [[nodiscard]] FormulaNode node(FormulaId id) const;
  [[nodiscard]] const std::string& sheet_of(FormulaId id) const { return sheets_[formulas_[id].sheet]; }
  [[nodiscard]] uint32_t row_of(FormulaId id) const { return formulas_[id].row; }
  [[nodiscard]] uint32_t col_of(FormulaId id) const { return formulas_[id].col; }
  [[nodiscard]] const FormulaExpr& tree(FormulaId id) const { return *formulas_[id].tree; }
  [[nodiscard]] std::optional<FormulaId> find_formula(std::string_view sheet, uint32_t row, uint32_t col) const;

  // After build_recalc_graph: the number of distinct formula cells the formula reads, itself
  // included when it lies in its own references.
  [[nodiscard]] uint32_t in_degree(FormulaId id) const { return in_degree_[id]; }
  // After build_recalc_graph: the formulas that read the cell (directly, or through a range when the
  // cell holds a formula), in node order.
  [[nodiscard]] std::vector<FormulaNode> dependents_of(std::string_view sheet, uint32_t row, uint32_t col) const;

 private:
  friend void build_recalc_graph(RecalcGraph& graph);
  friend std::vector<FormulaId> order_recalc_graph(RecalcGraph& graph, std::vector<bool>* on_cycle);
  friend std::vector<FormulaId> collect_dirty_formula_list(const RecalcGraph& graph,
                                                           const PerSheet<CellSet>& changed,
                                                           std::span<const FormulaId> dirty_too);

  static constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();

  struct CellKey {
    uint32_t sheet;
    uint32_t row;
    uint32_t col;
    friend bool operator==(const CellKey&, const CellKey&) = default;
    template <class H>
    friend H AbslHashValue(H h, const CellKey& k) {
      return H::combine(std::move(h), k.sheet, k.row, k.col);
    }
  };
  struct Formula {
    uint32_t sheet;
    uint32_t row;
    uint32_t col;
    std::shared_ptr<const FormulaExpr> tree;
  };
  struct Edge {
    FormulaId reader;
    uint32_t next;  // the next edge of the same cell, or kNone
  };
  struct RangeDependent {
    CellRect rect;
    FormulaId reader;
  };

  uint32_t intern_sheet(std::string_view key);
  std::optional<uint32_t> find_sheet(std::string_view key) const;
  // The slot of a cell: a formula's slot is its id, any other cell gets one on first use.
  uint32_t slot_of(const CellKey& key);
  std::optional<uint32_t> find_slot(const CellKey& key) const;
  void add_edge(uint32_t slot, FormulaId reader);
  template <class F>
  void for_each_reader(uint32_t slot, F&& f) const {
    if (slot >= slot_head_.size()) return;
    for (uint32_t e = slot_head_[slot]; e != kNone; e = edges_[e].next) f(edges_[e].reader);
  }
  // The readers of the ranges of a sheet that hold the cell (each range once, so a reader may come
  // more than once).
  template <class F>
  void for_each_range_reader(uint32_t sheet, uint32_t row, uint32_t col, F&& f) const {
    if (sheet >= range_dependents_.size() || range_dependents_[sheet].empty()) return;
    const auto& ranges = range_dependents_[sheet];
    range_index_[sheet].visit_containing(row, col, [&](uint32_t i) -> const CellRect& { return ranges[i].rect; },
                                         [&](uint32_t i) { f(ranges[i].reader); });
  }
  // Sheet ranks by key bytes, for node order.
  [[nodiscard]] std::vector<uint32_t> sheet_ranks() const;

  std::vector<std::string> sheets_;
  TextMap<uint32_t> sheet_ids_;
  std::vector<Formula> formulas_;
  FlatMap<CellKey, FormulaId> formula_at_;

  // Filled by build_recalc_graph.
  bool built_ = false;
  FlatMap<CellKey, uint32_t> cell_slots_;  // cells without formula -> slot
  // slot -> first edge: the readers of the cell as a cell; readers through a range are found in
  // range_index_ (ranges are never expanded into edges).
  std::vector<uint32_t> slot_head_;
  std::vector<Edge> edges_;
  std::vector<uint32_t> in_degree_;
  std::vector<std::vector<RangeDependent>> range_dependents_;  // by sheet id
  std::vector<RectStabIndex> range_index_;                     // by sheet id, over range_dependents_
  std::vector<CellRectIndexBothWays<FormulaId>> formulas_by_sheet_;  // by sheet id, while building
};

// Links every formula to what it reads: in_degree (distinct formula cells read, a formula inside
// its own references counting itself), the dependents of every read cell (plain cells included)
// and the range references of every sheet.
void build_recalc_graph(RecalcGraph& graph);

// Every formula exactly once: Kahn's method with a first-in first-out queue, the formulas found
// ready and each formula's dependents taken in node order. The formulas on a cycle (those that
// reach themselves, a formula reading itself included) follow in node order, then everything that
// depends on one, in dependency order. `on_cycle` (indexed by FormulaId), when given, is filled when
// some formula lies on a cycle and left empty otherwise.
std::vector<FormulaId> order_recalc_graph(RecalcGraph& graph, std::vector<bool>* on_cycle = nullptr);

// The formulas to evaluate (indexed by FormulaId): all of them for a full recalculation, else
// those that the changed cells (sheet name -> cells) reach through dependents and ranges. A
// changed cell is not dirty itself unless something it reads changed too.
std::vector<bool> collect_dirty_formulas(const RecalcGraph& graph, const PerSheet<CellSet>& changed,
                                         bool full_recalculation);
// The same formulas as a list, each once, in no particular order. A few changed cells find the
// ranges holding them through each sheet's range index, so the work follows what they reach
// rather than the size of the workbook. `dirty_too`: formulas that are dirty themselves (volatile
// ones), whose dependents are reached as well.
std::vector<FormulaId> collect_dirty_formula_list(const RecalcGraph& graph, const PerSheet<CellSet>& changed,
                                                  std::span<const FormulaId> dirty_too = {});

}  // namespace vorpane
