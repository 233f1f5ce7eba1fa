#include "vm/workbook_ops/vm_recalc.h"

#include "vm/workbook_ops/calculation_marks.h"

#include "formula/formula_cell_place.h"
#include "formula/formula_eval.h"
#include "formula/formula_failure.h"
#include "formula/formula_parser.h"
#include "formula/formula_precedents.h"
#include "formula/plan_order.h"
#include "formula/plan_references.h"
#include "formula/reference_sheets.h"
#include "formula/workbook_recalc.h"
#include "types/array_budget.h"
#include "types/serial_date.h"
#include "types/stack_guard.h"
#include "types/work_meter.h"
#include "vm/workbook_ops/defined_names.h"
#include "vm/workbook_ops/memory_recovery.h"
#include "vm/workbook_ops/spill_recalc.h"
#include "vm/workbook_ops/table_references.h"
#include "workbook/cell_grid.h"
#include "workbook/row_visibility.h"
#include "workbook/sheet_registry.h"
#include "workbook/tile_cache.h"
#include "workbook/unreadable_formulas.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vorpane {
namespace {

// A formula cell of the sheet; the text is the sheet's own, valid while the sheet is unchanged.
struct FormulaCell {
  uint64_t key;  // cell_grid::cell_key: ordered by row, then column
  uint32_t row;
  uint32_t col;
  std::string_view text;
};

// Sorts the cells by key (row, then column; keys are distinct). A sheet's keys differ in few of
// their 64 bits, so a radix sort over the bytes that differ (usually three or four) costs less than
// comparing 100,000 cells; small lists are compared. T: anything with a `key`, cheap to copy.
template <class T>
void sort_by_key(std::vector<T>& cells) {
  const size_t n = cells.size();
  if (n < 1024) {
    std::sort(cells.begin(), cells.end(), [](const T& a, const T& b) { return a.key < b.key; });
    return;
  }
  std::array<std::array<uint32_t, 256>, 8> counts{};
  for (const T& c : cells) {
    for (size_t d = 0; d < 8; ++d) ++counts[d][(c.key >> (8 * d)) & 0xFF];
  }
  std::vector<T> other(n);
  for (size_t d = 0; d < 8; ++d) {
    auto& count = counts[d];
    if (count[(cells.front().key >> (8 * d)) & 0xFF] == n) continue;  // every key has this byte
    uint32_t start = 0;
    for (uint32_t& c : count) {
      const uint32_t here = c;
      c = start;
      start += here;
    }
    for (const T& c : cells) other[count[(c.key >> (8 * d)) & 0xFF]++] = c;
    cells.swap(other);
  }
}

bool by_cell(const RecalcNode& a, const RecalcNode& b) { return a.row != b.row ? a.row < b.row : a.col < b.col; }

// A sheet's formulas come block by block (32x32 cells), each block's in row-then-column order. The
// rows of a band of blocks are then put together from the blocks in the order of their columns,
// one move per node and no sort; `from[i]` is the former place of the node now at i. False, with
// the nodes untouched, when they do not come that way.
bool interleave_block_runs(std::vector<RecalcNode>& nodes, std::vector<uint32_t>& from) {
  struct Run {
    uint64_t block;  // cell_grid::block_key: ordered by block row, then block column
    size_t next;
    size_t end;
  };
  std::vector<Run> runs;
  for (size_t i = 0; i < nodes.size(); ++i) {
    const uint64_t block = cell_grid::block_key(nodes[i].row, nodes[i].col);
    if (runs.empty() || runs.back().block != block) {
      runs.push_back(Run{block, i, i + 1});
    } else {
      if (!by_cell(nodes[i - 1], nodes[i])) return false;
      runs.back().end = i + 1;
    }
  }
  std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.block < b.block; });
  for (size_t k = 1; k < runs.size(); ++k) {
    if (runs[k].block == runs[k - 1].block) return false;  // a block in two pieces
  }
  std::vector<RecalcNode> out;
  out.reserve(nodes.size());
  from.clear();
  from.reserve(nodes.size());
  for (size_t first = 0; first < runs.size();) {
    const auto band = static_cast<uint32_t>(runs[first].block >> 32);
    size_t last = first;
    while (last < runs.size() && static_cast<uint32_t>(runs[last].block >> 32) == band) ++last;
    for (;;) {
      uint32_t row = UINT32_MAX;
      for (size_t k = first; k < last; ++k) {
        if (runs[k].next < runs[k].end) row = std::min(row, nodes[runs[k].next].row);
      }
      if (row == UINT32_MAX) break;
      for (size_t k = first; k < last; ++k) {
        Run& r = runs[k];
        while (r.next < r.end && nodes[r.next].row == row) {
          from.push_back(static_cast<uint32_t>(r.next));
          out.push_back(std::move(nodes[r.next++]));
        }
      }
    }
    first = last;
  }
  nodes.swap(out);
  return true;
}

// The nodes in row-then-column order, by a sort of their keys and one move of each node; `from` as
// for interleave_block_runs.
void sort_nodes_by_cell(std::vector<RecalcNode>& nodes, std::vector<uint32_t>& from) {
  struct Keyed {
    uint64_t key;
    uint32_t index;
  };
  std::vector<Keyed> keyed(nodes.size());
  for (size_t i = 0; i < nodes.size(); ++i) keyed[i] = {cell_grid::cell_key(nodes[i].row, nodes[i].col), static_cast<uint32_t>(i)};
  sort_by_key(keyed);
  std::vector<RecalcNode> sorted;
  sorted.reserve(nodes.size());
  from.clear();
  from.reserve(nodes.size());
  for (const Keyed& k : keyed) {
    from.push_back(k.index);
    sorted.push_back(std::move(nodes[k.index]));
  }
  nodes.swap(sorted);
}

// A cell's parse through the sheet's cache: the node of the formula (a text that does not parse
// has its error literal for a tree, unreadable_formula_stand_in), or nothing when it names a sheet
// (the workbook path evaluates those). A parse that ran out of stack fails the recalculation and is
// not cached. `look` false: the cache is known to hold nothing for the cell. A text found outside
// the formula language is noted in `records` under `key`.
Result<std::optional<RecalcNode>> recalc_parse_formula_cached(const FormulaCell& cell, CellMap<FormulaParseEntry>& cache,
                                                              bool look, FormulaRecords& records, const SheetKey& key) {
  FormulaExprPtr expr;
  const FormulaParseEntry* entry = look ? cache.find(cell.row, cell.col) : nullptr;
  if (entry != nullptr && entry->text == cell.text && entry->expr) {
    expr = entry->expr;
  } else {
    const uint64_t stack_low_before = native_stack_low_count();
    auto parsed = formula_parse_expr(cell.text);
    if (!parsed && native_stack_low_count() != stack_low_before) return fail(std::move(parsed.error()));
    // A table reference is read by the workbook-wide recalculation, on its expanded text, which
    // notes the formula if that text is outside the language too.
    if (!parsed && !formula_parse_error_is_structured_reference(parsed.error()) &&
        first_table_reference(cell.text).text.empty()) {
      note_unreadable_formula(records, key, cell.row, cell.col, FormulaParseText(cell.text), parsed.error());
    }
    expr = std::make_shared<const FormulaExpr>(parsed ? std::move(*parsed) : unreadable_formula_stand_in(cell.text));
    cache.insert_or_assign(cell.row, cell.col, FormulaParseEntry{cell.text, expr});
  }
  if (formula_expr_has_sheet_prefix(*expr)) return std::nullopt;
  return std::optional<RecalcNode>(RecalcNode{cell.row, cell.col, std::move(expr)});
}

// The spill blocks of the sheet (rows and columns above 0), in anchor order.
struct SpillBlock {
  CellRect rect;
  uint64_t anchor;
};
std::vector<SpillBlock> spill_blocks_of(const VmState& state, std::string_view sheet_key) {
  std::vector<SpillBlock> out;
  const auto& anchors = state.workbook.formula.spill_anchors;
  auto it = anchors.find(sheet_key);
  if (it == anchors.end() || !it->second) return out;
  for (const auto& [anchor, spill] : *it->second) {
    if (spill.rows == 0 || spill.cols == 0) continue;
    const uint64_t last_row = std::min<uint64_t>(uint64_t{spill.anchor_row} + spill.rows - 1, UINT32_MAX);
    const uint64_t last_col = std::min<uint64_t>(uint64_t{spill.anchor_col} + spill.cols - 1, UINT32_MAX);
    out.push_back({CellRect{spill.anchor_row, spill.anchor_col, static_cast<uint32_t>(last_row),
                            static_cast<uint32_t>(last_col)},
                   anchor});
  }
  std::sort(out.begin(), out.end(), [](const SpillBlock& a, const SpillBlock& b) { return a.anchor < b.anchor; });
  return out;
}

bool rect_contains(const CellRect& r, uint32_t row, uint32_t col) {
  return row >= r.first_row && row <= r.last_row && col >= r.first_col && col <= r.last_col;
}
// Marks the plan's volatile nodes and every node that depends on one, directly or through other
// nodes (a node reading a cell of a spill block depends on its anchor), and moves them to the end
// of the order, each part keeping its own order. What a volatile node reads is known only as it is
// evaluated, so it runs after every node that does not depend on it: an INDIRECT then reads the
// fresh value of the cell it names. No node outside the marked ones depends on one inside, so the
// order stays a valid one.
void order_volatile_nodes_last(RecalcPlan& plan, const std::vector<SpillBlock>& spills) {
  const size_t n = plan.nodes.size();
  std::vector<bool> marked(n, false);
  std::vector<uint32_t> work;
  const auto reach = [&](uint32_t node) {
    if (marked[node]) return;
    marked[node] = true;
    work.push_back(node);
  };
  for (size_t i = 0; i < n; ++i) {
    if (!formula_calls_volatile(*plan.nodes[i].expr)) continue;
    reach(static_cast<uint32_t>(i));
    if (!plan.tail_computes_references && formula_computes_references(*plan.nodes[i].expr)) {
      plan.tail_computes_references = true;
    }
  }
  const auto rect_of = [&](uint32_t i) -> const CellRect& { return plan.range_dependents[i].rect; };
  const auto readers_of_cell = [&](uint32_t row, uint32_t col) {
    for (uint32_t reader : plan.dependents_by_cell.of(cell_grid::cell_key(row, col))) reach(reader);
    plan.range_index.visit_containing(row, col, rect_of, [&](uint32_t i) { reach(static_cast<uint32_t>(plan.range_dependents[i].node)); });
  };
  for (size_t k = 0; k < work.size(); ++k) {
    const RecalcNode& node = plan.nodes[work[k]];
    readers_of_cell(node.row, node.col);
    const uint64_t anchor = cell_grid::cell_key(node.row, node.col);
    for (const SpillBlock& s : spills) {
      if (s.anchor != anchor) continue;
      const auto& keys = plan.dependents_by_cell.keys;
      for (size_t c = 0; c < keys.size(); ++c) {
        const uint32_t row = cell_grid::cell_key_row(keys[c]);
        const uint32_t col = cell_grid::cell_key_col(keys[c]);
        if (rect_contains(s.rect, row, col)) {
          for (uint32_t reader : plan.dependents_by_cell.of(keys[c])) reach(reader);
        }
      }
      for (const RangeDependent& r : plan.range_dependents) {
        if (rects_share_a_cell(s.rect, r.rect)) reach(static_cast<uint32_t>(r.node));
      }
    }
  }
  const auto tail = std::stable_partition(plan.order.begin(), plan.order.end(), [&](size_t node) { return !marked[node]; });
  plan.volatile_from = static_cast<size_t>(tail - plan.order.begin());
  plan.volatile_closure = std::move(marked);
}

// The plan of the nodes: what each reads, by cell and by range, and the evaluation order. A node
// waits for the node of every cell it reads (a cell inside a spill block stands for the block's
// anchor), for every node inside a range it reads and the anchor of every spill block the range
// meets; a node that reads itself lies on a cycle.
//
// `gathered`, when given, holds what each node reads, gathered as it was parsed: node i's are
// formula from[i] of it (the nodes come sorted then).
std::shared_ptr<RecalcPlan> build_plan(const VmState& state, const SheetKey& key, std::vector<RecalcNode> nodes,
                                       const PlanReferences* gathered = nullptr,
                                       std::span<const uint32_t> from = {}) {
  auto plan = std::make_shared<RecalcPlan>();
  if (!std::is_sorted(nodes.begin(), nodes.end(), by_cell)) {
    std::sort(nodes.begin(), nodes.end(), by_cell);
    gathered = nullptr;
  }
  if (gathered != nullptr && (from.size() != nodes.size() || gathered->size() != nodes.size())) gathered = nullptr;
  plan->nodes = std::move(nodes);
  const size_t n = plan->nodes.size();
  std::vector<uint64_t> node_keys(n);
  for (size_t i = 0; i < n; ++i) node_keys[i] = cell_grid::cell_key(plan->nodes[i].row, plan->nodes[i].col);

  std::vector<std::pair<uint64_t, uint32_t>> reads;
  reads.reserve(n * 2);
  if (gathered != nullptr) {
    for (size_t i = 0; i < n; ++i) {
      for (const uint64_t cell : gathered->cells_of(from[i])) reads.emplace_back(cell, static_cast<uint32_t>(i));
      for (const CellRect& rect : gathered->ranges_of(from[i])) plan->range_dependents.push_back(RangeDependent{rect, i});
    }
    plan->has_volatile = gathered->has_volatile;
  } else {
    for (size_t i = 0; i < n; ++i) {
      collect_formula_references(
          *plan->nodes[i].expr,
          [&](uint32_t row, uint32_t col) { reads.emplace_back(cell_grid::cell_key(row, col), static_cast<uint32_t>(i)); },
          [&](const CellRect& rect) { plan->range_dependents.push_back(RangeDependent{rect, i}); }, plan->has_volatile);
    }
  }
  plan->dependents_by_cell.build(reads);
  const CellReaders& cells = plan->dependents_by_cell;

  // The node each read cell stands for: its own, or the anchor of the first spill block holding it.
  const std::vector<SpillBlock> spills = spill_blocks_of(state, key);
  const auto node_at = [&](uint64_t cell) {
    auto it = std::lower_bound(node_keys.begin(), node_keys.end(), cell);
    return it != node_keys.end() && *it == cell ? static_cast<uint32_t>(it - node_keys.begin()) : kNoPlanNode;
  };
  std::vector<uint32_t> source(cells.keys.size(), kNoPlanNode);
  size_t next = 0;
  for (size_t c = 0; c < cells.keys.size(); ++c) {
    const uint64_t cell = cells.keys[c];
    const SpillBlock* spill = nullptr;
    for (const SpillBlock& s : spills) {
      if (rect_contains(s.rect, cell_grid::cell_key_row(cell), cell_grid::cell_key_col(cell))) {
        spill = &s;
        break;
      }
    }
    if (spill != nullptr) {
      source[c] = node_at(spill->anchor);
      continue;
    }
    while (next < n && node_keys[next] < cell) ++next;
    if (next < n && node_keys[next] == cell) source[c] = static_cast<uint32_t>(next);
  }
  std::vector<std::pair<uint32_t, uint32_t>> spill_edges;
  for (const SpillBlock& s : spills) {
    const uint32_t anchor = node_at(s.anchor);
    if (anchor == kNoPlanNode) continue;
    for (const RangeDependent& r : plan->range_dependents) {
      if (rects_share_a_cell(s.rect, r.rect) && r.node != anchor) spill_edges.emplace_back(anchor, static_cast<uint32_t>(r.node));
    }
  }

  PlanOrderInputs order_inputs{node_keys, &cells, source, spill_edges, plan->range_dependents};
  order_inputs.self_reads_wait = true;
  plan->order = order_plan_nodes(order_inputs, &plan->on_cycle);
  plan->node_by_cell = CellNodeIndex(std::move(node_keys));
  index_range_dependents(*plan);
  plan->volatile_from = plan->order.size();
  if (plan->has_volatile) order_volatile_nodes_last(*plan, spills);
  plan->place.resize(plan->order.size());
  for (size_t i = 0; i < plan->order.size(); ++i) plan->place[plan->order[i]] = static_cast<uint32_t>(i);
  return plan;
}

// Evaluates one node against its sheet's cells and stores the value in its cell there (a missing
// cell drops the value); a node on a cycle is not evaluated and holds 0. A problem of the formula
// is its error value; only a failure that ends the recalculation is returned. The cell is noted for
// the spill pass when its value is an Array or it anchors a spill.
Result<bool> evaluate_node(FormulaRecords& records, const SheetKey& key, SheetCells& cells, const RecalcNode& node,
                           bool on_cycle, size_t position, size_t count) {
  if (on_cycle) {
    if (auto noted = note_spill_candidate(records, key, node.row, node.col, Value()); !noted) return fail(noted.error());
    return cells.replace_value(node.row, node.col, Value::integer(0));
  }
  // A plan takes no node naming a sheet (recalc_parse_formula_cached keeps them out).
  const FormulaCellScope at_cell(node.row, node.col, &cells);
  auto value = eval_unqualified_with_sheet_position(position, count, *node.expr, cells);
  if (!value) return fail(std::move(value.error()));
  if (auto noted = note_spill_candidate(records, key, node.row, node.col, *value, &cells); !noted) {
    return fail(noted.error());
  }
  return cells.replace_value(node.row, node.col, std::move(*value));
}

// One pass over the volatile tail of a plan some of whose nodes read through computed references:
// the members (tail nodes), each node's member, their order and what the node being run read.
struct TailPass {
  std::span<const size_t> members;  // member -> node
  std::vector<uint32_t> member_of;   // node -> member, or kNoPlanNode
  ComputedReadOrder order;
  ComputedReadLog log;
  std::vector<uint8_t> listed;  // one flag per member, for tail_members_read
};

// The members inside the rectangles a node read through computed references on its own sheet
// (reads of other sheets do not order this sheet's nodes), each listed once however many reads
// cover it (`listed`: one flag per member, all clear between calls); the walk is work.
Result<std::vector<uint32_t>> tail_members_read(const RecalcPlan& plan, const TailPass& tail, const SheetCells& own,
                                                std::vector<uint8_t>& listed) {
  std::vector<uint32_t> out;
  const auto list = [&](uint32_t m) {
    if (listed[m] == 0) {
      listed[m] = 1;
      out.push_back(m);
    }
  };
  for (const ComputedRead& read : tail.log.reads) {
    if (read.cells != &own) continue;
    const CellRect& r = read.rect;
    const uint64_t area = (uint64_t{r.last_row} - r.first_row + 1) * (uint64_t{r.last_col} - r.first_col + 1);
    if (work_must_stop(std::min<uint64_t>(area, tail.members.size()) * kWorkUnitsPerCell)) {
      for (const uint32_t m : out) listed[m] = 0;
      return fail(work_stop_message());
    }
    if (area <= tail.members.size()) {
      for (uint32_t row = r.first_row; row <= r.last_row; ++row) {
        for (uint32_t col = r.first_col; col <= r.last_col; ++col) {
          const size_t node = plan.node_by_cell.find(cell_grid::cell_key(row, col));
          if (node != CellNodeIndex::npos && tail.member_of[node] != kNoPlanNode) list(tail.member_of[node]);
        }
      }
      continue;
    }
    for (uint32_t m = 0; m < tail.members.size(); ++m) {
      const RecalcNode& node = plan.nodes[tail.members[m]];
      if (rect_contains(r, node.row, node.col)) list(m);
    }
  }
  for (const uint32_t m : out) listed[m] = 0;
  return out;
}

// Evaluates the nodes `order` lists (node indexes, in evaluation order), checking the cancellation
// handle before every step. Drops the sheet's tiles when something was written, and marks the
// occupancy indexes stale as well when the walk fails after a write. `tail`: the pass over the
// volatile tail the nodes are, which notes what each read and holds the members on a cycle at 0.
template <class Order>
Result<void> run_plan(VmState& state, const SheetKey& key, const RecalcPlan& plan, const Order& order,
                      TailPass* tail = nullptr) {
  const size_t position = sheet_position(state.workbook, key).value_or(1);
  const size_t count = state.workbook.sheet_order.size();
  // Evaluation reads the workbook without changing which sheets exist: the sheet is looked up once.
  auto target_it = state.workbook.sheets.find(key);
  if (target_it == state.workbook.sheets.end()) return fail(kMsgActiveSheetMissing);
  SheetCells& target = target_it->second;
  const HiddenRowsView hidden_rows(state.workbook);
  const ReferenceSheetsScope reference_sheets(ReferenceSheets{&state.workbook.sheets, nullptr, key, &hidden_rows});
  const bool has_cycle = !plan.on_cycle.empty();
  bool wrote = false;
  Result<void> outcome;
  for (const size_t node : order) {
    if (recalc_canceled(state)) {
      outcome = fail(kMsgRecalcCanceled);
      break;
    }
    // Each formula is work of its own (its parse and bookkeeping), so that a recalculation of
    // many small formulas started by a macro stops near the run's deadline too.
    if (work_must_stop(8 * kWorkUnitsPerCell)) {
      outcome = fail(work_stop_message());
      break;
    }
    bool on_cycle = has_cycle && plan.on_cycle[node];
    uint32_t member = kNoPlanNode;
    if (tail != nullptr) {
      member = tail->member_of[node];
      on_cycle = on_cycle || tail->order.on_cycle(member);
      tail->log.clear();
    }
    Result<bool> written;
    if (tail != nullptr && !on_cycle && tail->order.degraded()) {
      // Nothing is noted any more: the pass runs again until no value changes.
      const RecalcNode& at = plan.nodes[node];
      const Value* held = target.find_value(at.row, at.col);
      const Value before = held != nullptr ? *held : Value();
      written = evaluate_node(state.workbook.formula, key, target, at, false, position, count);
      if (written) {
        const Value* after = target.find_value(at.row, at.col);
        if (!value_eq(before, after != nullptr ? *after : Value())) tail->order.note_changed();
      }
    } else if (tail != nullptr && !on_cycle) {
      {
        const ComputedReadScope noting(&tail->log);
        written = evaluate_node(state.workbook.formula, key, target, plan.nodes[node], false, position, count);
      }
      if (written && tail->log.overflowed) {
        tail->order.set_reads_unknown();
      } else if (written) {
        auto read = tail_members_read(plan, *tail, target, tail->listed);
        if (read) {
          tail->order.set_reads(member, std::move(*read));
        } else {
          written = fail(std::move(read.error()));
        }
      }
    } else {
      written = evaluate_node(state.workbook.formula, key, target, plan.nodes[node], on_cycle, position, count);
    }
    if (!written) {
      outcome = fail(std::move(written.error()));
      break;
    }
    wrote = wrote || *written;
  }
  if (wrote) {
    if (!outcome) state.flags.occupancy_index_stale = true;
    if (auto r = drop_sheet_tiles(state.workbook, key); !r && outcome) return r;
  }
  return outcome;
}

// Runs the plan's volatile tail (`tail`, in the plan's order). When some of its nodes read through
// computed references, it runs again in the order those reads ask for until every node ran after
// the nodes it read; nodes reading each other in a circle hold 0 and are noted as the sheet's
// computed cycles.
Result<void> run_tail(VmState& state, const SheetKey& key, const RecalcPlan& plan, std::span<const size_t> tail) {
  PerSheet<CellSet>& cycles = state.workbook.formula.computed_cycles;
  if (!plan.tail_computes_references || tail.empty()) {
    if (!cycles.empty()) cycles.erase(key);
    return run_plan(state, key, plan, tail);
  }
  TailPass pass{tail, std::vector<uint32_t>(plan.nodes.size(), kNoPlanNode),
                ComputedReadOrder(static_cast<uint32_t>(tail.size())), {}, std::vector<uint8_t>(tail.size(), 0)};
  for (size_t m = 0; m < tail.size(); ++m) pass.member_of[tail[m]] = static_cast<uint32_t>(m);
  const auto rect_of = [&](uint32_t i) -> const CellRect& { return plan.range_dependents[i].rect; };
  const auto fixed_readers = [&](uint32_t member, auto&& push) {
    const RecalcNode& node = plan.nodes[tail[member]];
    const auto reader = [&](size_t n) {
      if (pass.member_of[n] != kNoPlanNode) push(pass.member_of[n]);
    };
    for (const uint32_t n : plan.dependents_by_cell.of(cell_grid::cell_key(node.row, node.col))) reader(n);
    plan.range_index.visit_containing(node.row, node.col, rect_of,
                                      [&](uint32_t i) { reader(plan.range_dependents[i].node); });
  };
  std::vector<size_t> run(tail.size());
  for (int k = 1;; ++k) {
    const std::span<const uint32_t> order = pass.order.order();
    for (size_t i = 0; i < order.size(); ++i) run[i] = tail[order[i]];
    if (auto r = run_plan(state, key, plan, run, &pass); !r) return r;
    if (pass.order.settle(fixed_readers) || k >= ComputedReadOrder::kMaxPasses) break;
  }
  CellSet on_cycle;
  for (const uint32_t m : pass.order.cycle_members()) on_cycle.insert(plan.nodes[tail[m]].row, plan.nodes[tail[m]].col);
  if (on_cycle.empty()) {
    cycles.erase(key);
  } else {
    cycles.insert_or_assign(key, std::move(on_cycle));
  }
  return {};
}

// The plan is still good when the sheet holds exactly its formulas with the same parses.
bool plan_matches_cells(const RecalcPlan& plan, const SheetCells& cells, const CellMap<FormulaParseEntry>* cache) {
  if (cells.formula_count() != plan.nodes.size()) return false;
  for (const RecalcNode& node : plan.nodes) {
    const auto text = cells.formula_at(node.row, node.col);
    if (!text) return false;
    if (cache != nullptr) {
      if (const FormulaParseEntry* entry = cache->find(node.row, node.col); entry != nullptr && entry->text == *text) {
        if (!entry->expr) return false;
        if (entry->expr == node.expr || *entry->expr == *node.expr) continue;
        return false;
      }
    }
    auto parsed = formula_parse_expr(*text);
    if (!parsed || !(*parsed == *node.expr)) return false;
  }
  return true;
}

// Evaluates the formulas the writes since the last run made pending, and the volatile ones with
// what depends on them: only those, picked by their places in the order, so that an edit costs what
// it reaches, not what the sheet holds.
// `changed_only`: the pending formulas alone, without the volatile tail (a pass following up the
// cells a spill wrote).
Result<void> incremental_run(VmState& state, const SheetKey& key, const RecalcPlanPtr& plan, bool changed_only) {
  FormulaRecords& records = state.workbook.formula;
  auto pending_it = records.pending_recalc.find(key);
  // Volatile nodes and what depends on them run on every recalculation: the tail of the order.
  const size_t volatile_from =
      plan->volatile_closure.empty() ? plan->order.size() : plan->volatile_from;
  const size_t run_to = changed_only ? volatile_from : plan->order.size();
  if (pending_it == records.pending_recalc.end() && volatile_from == run_to) return {};
  CellSet pending;
  if (pending_it != records.pending_recalc.end()) {
    pending = std::move(pending_it->second);
    records.pending_recalc.erase(pending_it);
  }
  // The places in the order of the pending formulas outside that tail, then the tail. A follow-up
  // pass runs no tail, so its pending formulas inside the tail (readers of a volatile formula's
  // spill) run by their places like the others.
  const size_t pending_below = changed_only ? plan->order.size() : volatile_from;
  std::vector<uint32_t> places;
  places.reserve(pending.size());
  pending.for_each([&](uint32_t row, uint32_t col) {
    if (const size_t node = plan->node_by_cell.find(cell_grid::cell_key(row, col)); node != CellNodeIndex::npos) {
      if (const uint32_t place = plan->place[node]; place < pending_below) places.push_back(place);
    }
  });
  // Nothing the writes reached is a formula of the sheet: nothing to walk.
  if (places.empty() && volatile_from == run_to) return {};
  std::sort(places.begin(), places.end());
  places.erase(std::unique(places.begin(), places.end()), places.end());
  std::vector<size_t> run;
  run.reserve(places.size() + (run_to - volatile_from));
  for (const uint32_t place : places) run.push_back(plan->order[place]);
  const std::span<const size_t> tail =
      std::span<const size_t>(plan->order).subspan(volatile_from, run_to - volatile_from);
  if (plan->tail_computes_references) {
    if (auto r = run_plan(state, key, *plan, run); !r) return r;
    if (auto r = run_tail(state, key, *plan, tail); !r) return r;
    state.flags.occupancy_index_stale = true;
    return {};
  }
  run.insert(run.end(), tail.begin(), tail.end());
  auto outcome = run_plan(state, key, *plan, run);
  if (!outcome) return outcome;
  state.flags.occupancy_index_stale = true;
  return {};
}

// `handed`: the parses the workbook-wide check made of this sheet's formulas as it declined, with
// what they read (each formula cell has its cache entry then), or null to parse through the cache
// here.
Result<void> full_run(VmState& state, const SheetKey& key, DeclinedSheetParses* handed) {
  auto sheet_it = state.workbook.sheets.find(key);
  if (sheet_it == state.workbook.sheets.end()) return fail(kMsgActiveSheetMissing);
  const SheetCells& sheet = sheet_it->second;
  const size_t formula_count = sheet.formula_count();

  // The cache keeps the parses of the cells that still hold a formula.
  CellMap<FormulaParseEntry>& cache = state.workbook.formula.parse_cache[key];
  const auto drop_stale_parses = [&] {
    cache.retain_if([&](uint32_t row, uint32_t col, const FormulaParseEntry&) { return sheet.has_formula(row, col); });
  };
  if (formula_count == 0) cache.clear();
  std::vector<RecalcNode> nodes;
  std::vector<uint32_t> from;
  if (handed != nullptr) {
    nodes = std::move(handed->nodes);
    // The cell map has no order of its own; rows then columns make the node order repeatable.
    if (!interleave_block_runs(nodes, from)) sort_nodes_by_cell(nodes, from);
  } else {
    std::vector<FormulaCell> formulas;
    formulas.reserve(formula_count);
    sheet.for_each_formula([&](uint32_t row, uint32_t col, std::string_view text) {
      formulas.push_back(FormulaCell{cell_grid::cell_key(row, col), row, col, text});
    });
    sort_by_key(formulas);
    // Each cell comes once: a cache empty before the first entry holds nothing for the later ones.
    const bool look = !cache.empty();
    nodes.reserve(formulas.size());
    for (const FormulaCell& cell : formulas) {
      auto node = recalc_parse_formula_cached(cell, cache, look, state.workbook.formula, key);
      if (!node) {
        drop_stale_parses();
        return fail(std::move(node.error()));
      }
      if (*node) nodes.push_back(std::move(**node));
    }
  }
  // Every formula cell has its entry now: any more belong to cells that lost their formula.
  if (cache.size() > formula_count) drop_stale_parses();

  RecalcPlanPtr plan = handed != nullptr ? build_plan(state, key, std::move(nodes), &handed->references, from)
                                          : build_plan(state, key, std::move(nodes));
  state.workbook.formula.recalc_plans.insert_or_assign(key, plan);
  Result<void> outcome;
  if (plan->tail_computes_references) {
    const std::span<const size_t> order(plan->order);
    outcome = run_plan(state, key, *plan, order.first(plan->volatile_from));
    if (outcome) outcome = run_tail(state, key, *plan, order.subspan(plan->volatile_from));
  } else {
    if (!state.workbook.formula.computed_cycles.empty()) state.workbook.formula.computed_cycles.erase(key);
    outcome = run_plan(state, key, *plan, plan->order);
  }
  if (!outcome) return outcome;
  if (!plan->nodes.empty()) state.flags.occupancy_index_stale = true;
  state.workbook.formula.pending_recalc.erase(key);
  return {};
}

// One sheet on the sheet-by-sheet path: incrementally through its plan while the plan still fits
// the sheet's formulas, else a full run that builds one. `handed` as for full_run.
Result<void> recalculate_sheet(VmState& state, const SheetKey& key, DeclinedSheetParses* handed, bool changed_only) {
  FormulaRecords& records = state.workbook.formula;
  state.workbook.append_cursor.erase(key);
  if (!state.flags.recalc_maps_in_step) {
    if (auto it = records.recalc_plans.find(key); it != records.recalc_plans.end()) {
      const SheetCells* cells = find_sheet_cells(state.workbook, key);
      const CellMap<FormulaParseEntry>* cache = nullptr;
      if (auto c = records.parse_cache.find(key); c != records.parse_cache.end()) cache = &c->second;
      if (it->second == nullptr || cells == nullptr || !plan_matches_cells(*it->second, *cells, cache)) {
        drop_recalc_plan(state.workbook, key);
      }
    }
  }
  if (auto it = records.recalc_plans.find(key); it != records.recalc_plans.end() && it->second) {
    const RecalcPlanPtr plan = it->second;
    return incremental_run(state, key, plan, changed_only);
  }
  return full_run(state, key, handed);
}

// After the workbook path wrote values, no cached tile of any sheet may serve the old ones.
Result<void> drop_all_tiles(VmState& state) {
  for (const auto& entry : state.workbook.sheets) {
    if (auto r = drop_sheet_tiles(state.workbook, entry.first); !r) return r;
  }
  return {};
}

// A defined name's formula may use table references (Sales[Qty]); it is read on its expanded
// text as a cell's formula is. A current-row form has no row of its own there: #VALUE!.
// The references are put in as the ranges they stand for, since a name's text naming another
// (internal) name is not read further.
void expand_table_references_in_names(NameMap& names, const TableReferenceMaps& tables) {
  if (tables.references.empty()) return;
  const StructuredReferenceMap direct = table_reference_ranges(tables);
  const StructuredReferenceList list = prepare_structured_references(direct);
  for (auto& [name, text] : names) {
    if (text.find('[') == std::string::npos) continue;
    text = expand_structured_references(text, std::string_view(), 0, list);
  }
}

// The formula stamps and names that decide whether the workbook path is needed.
WorkbookPathDecline workbook_path_inputs(const VmState& state, NameMap names, const TableReferenceMaps& tables) {
  WorkbookPathDecline out;
  for (const auto& [key, cells] : state.workbook.sheets) {
    if (cells.formula_count() != 0) out.formula_stamps.emplace_back(key, cells.formula_stamp());
  }
  std::sort(out.formula_stamps.begin(), out.formula_stamps.end());
  out.names = std::move(names);
  out.local_names = state.workbook.sheet_names;
  for (auto& [sheet, local] : out.local_names) expand_table_references_in_names(local, tables);
  out.structured_references = tables.references;
  return out;
}

}  // namespace

std::vector<size_t> entered_formulas_order(const VmState& state, const SheetKey& key, std::vector<RecalcNode> nodes) {
  return build_plan(state, key, std::move(nodes))->order;
}

bool recalc_canceled(const VmState& state) {
  return state.run.cancellation && state.run.cancellation->is_cancelled();
}

namespace {

// One recalculation pass over both paths; `changed_only` as for incremental_run.
Result<void> recalculate_pass(VmState& state, bool changed_only) {
  if (recalc_canceled(state)) return fail(kMsgRecalcCanceled);
  // Both paths below count serials in the workbook's date system.
  const Date1904Scope dates(state.flags.workbook_date1904);
  const SheetKey key = state.workbook.active_sheet;
  state.workbook.append_cursor.erase(key);

  // The workbook path, with the tables' structured references and the names they stand for (a
  // table's name replaces a defined name of the same key).
  TableReferenceMaps tables = table_reference_map(state.workbook);
  NameMap names = workbook_name_map(state);
  expand_table_references_in_names(names, tables);
  for (const auto& [name, range] : tables.ranges) names.insert_or_assign(name, range);
  // The names the linked workbooks define ([1]!Rate), each standing for a reference into its cache.
  const ExternalLinkCaches* links = state.workbook.external_links.get();
  if (links != nullptr) {
    for (const auto& [name, target] : links->names) names.try_emplace(name, target);
  }
  FormulaRecords& records = state.workbook.formula;
  // SUBTOTAL and AGGREGATE read which rows are hidden, and no write marks them when rows are hidden
  // or shown or a filter changes: every formula is evaluated again then (rare, and never when
  // nothing is hidden or filtered).
  const uint64_t visibility = row_visibility_mark(state.workbook);
  const bool visibility_changed = visibility != records.row_visibility_mark;
  if (visibility_changed) {
    records.recalc_plans.clear();
    records.pending_recalc.clear();
  }
  const bool full = !state.flags.recalc_maps_in_step || state.flags.formulas_changed || visibility_changed;
  // The workbook path looks at every formula before it declines; when neither the formulas nor the
  // names changed since it last declined, it would decline again.
  WorkbookPathDecline seen = workbook_path_inputs(state, std::move(names), tables);
  Result<bool> done = false;
  DeclinedSheetParses declined{key};
  if (!records.workbook_path_declined || !(*records.workbook_path_declined == seen)) {
    // The active sheet's cache takes the parses made there, so that its own run does not parse again.
    if (state.workbook.sheets.contains(key)) records.parse_cache.try_emplace(key);
    // The graph it used is kept even when the evaluation fails: it depends on the formulas alone.
    WorkbookRecalcGraphPtr graph = records.workbook_graph;
    const HiddenRowsView hidden_rows(state.workbook);
    done = recalculate_workbook(state.workbook.sheets, seen.names, seen.local_names,
                                seen.structured_references, records.changed_cells, full, &records.parse_cache,
                                &graph, &declined, &records.combined_view, &records, changed_only,
                                &records.computed_cycles, links != nullptr ? &links->sheets : nullptr,
                                &hidden_rows);
    records.workbook_graph = std::move(graph);
    if (done && !*done) records.workbook_path_declined = std::make_shared<const WorkbookPathDecline>(std::move(seen));
  }
  if (!done) {
    // Values written before the failure stay; the caches must not keep serving the old ones.
    state.flags.occupancy_index_stale = true;
    if (auto r = drop_all_tiles(state); !r) return r;
    return fail(std::move(done.error()));
  }
  if (*done) {
    records.recalc_plans.clear();
    records.pending_recalc.clear();
    records.changed_cells.clear();
    if (auto r = drop_all_tiles(state); !r) return r;
    state.flags.formulas_changed = false;
    state.flags.occupancy_index_stale = true;
    state.flags.recalc_maps_in_step = true;
    records.row_visibility_mark = visibility;
    note_workbook_calculated(state.workbook);
    return {};
  }

  // The sheet-by-sheet path: no formula names another sheet or uses a defined name, so each sheet
  // is recalculated on its own: the active one first, with the parses the workbook path made of it
  // as it declined, then every other sheet that holds formulas (or a plan), in tab order.
  if (auto r = recalculate_sheet(state, key, declined.filled ? &declined : nullptr, changed_only); !r) return r;
  std::vector<SheetKey> ran{key};
  for (const SheetKey& sheet : state.workbook.sheet_order) {
    if (sheet == key) continue;
    auto cells = state.workbook.sheets.find(sheet);
    if (cells == state.workbook.sheets.end()) continue;
    if (cells->second.formula_count() == 0 && !records.recalc_plans.contains(sheet)) continue;
    if (auto r = recalculate_sheet(state, sheet, nullptr, changed_only); !r) return r;
    ran.push_back(sheet);
  }
  records.row_visibility_mark = visibility;
  // A volatile formula may read another sheet through a computed reference (INDIRECT("Data!A1")):
  // a sheet recalculated after its own may have changed what it read, so its volatile part runs
  // again, now that every sheet is done.
  for (size_t i = 0; !changed_only && i + 1 < ran.size(); ++i) {
    auto it = records.recalc_plans.find(ran[i]);
    if (it == records.recalc_plans.end() || !it->second || it->second->volatile_closure.empty()) continue;
    const RecalcPlanPtr plan = it->second;
    const std::span<const size_t> tail = std::span<const size_t>(plan->order).subspan(plan->volatile_from);
    auto outcome = run_tail(state, ran[i], *plan, tail);
    if (!outcome) return outcome;
  }
  note_workbook_calculated(state.workbook);
  return {};
}

}  // namespace

// Array results are spread after each pass; the cells a spill wrote are read by formulas that may
// have run before it, so those run again, until no spill changes a cell. A spill feeding a formula
// that feeds the spill back ends after a bounded number of passes.
Result<void> vm_recalculate(VmState& state) {
  constexpr int kMaxSpillPasses = 64;
  // The functions that build arrays, and the arrays the cells hold until they spill, answer to the
  // array budget as every other array does.
  const ScopedArrayBudget arrays(state.budgets.max_array_elements);
  Result<void> outcome;
  for (int pass = 0;; ++pass) {
    outcome = recalculate_pass(state, pass != 0);
    if (!outcome) break;
    auto spilled = spill_array_results(state);
    if (!spilled) {
      outcome = fail(std::move(spilled.error()));
      break;
    }
    if (!*spilled || pass + 1 >= kMaxSpillPasses) {
      // Notes of formulas edited away since go, so that the record stays as small as what it holds.
      if (!state.workbook.formula.unreadable.empty()) prune_unreadable_formulas(state.workbook);
      return {};
    }
  }
  // Whatever stopped it (the cancellation, the deadline, a budget, the stack): one state for a
  // recalculation that failed, which gives back the arrays no spill pass spread.
  leave_formulas_to_recalculate(state);
  return outcome;
}

Result<void> set_calculation_suspended(VmState& state, bool suspended) {
  const bool was = state.flags.calculation_suspended;
  state.flags.calculation_suspended = suspended;
  if (!suspended && was) return vm_recalculate(state);
  return {};
}

}  // namespace vorpane
