/*
 * Records which formulas read which cells across sheets, and derives from that an evaluation order
 * and the set of formulas that changed cells make stale. Formulas are registered first, then
 * build_recalc_graph walks their trees; order_recalc_graph builds on demand, while the dirty
 * search finds nothing until the graph is built. Reads are held in two forms: a linked list of
 * readers per cell slot, and a list of ranges per sheet with an index over it. Slots below the
 * formula count are the formula ids themselves and higher ones are plain cells, a split that
 * lookups and in-degree counts rely on.
 */
#include "formula/recalc_graph.h"

#include "formula/formula_precedents.h"
#include "formula/plan_order.h"
#include "formula/sheet_bands.h"

#include <algorithm>
#include <tuple>

namespace vorpane {
namespace {

// Up to this many changed cells on a sheet, the dirty search asks the sheet's range index for the
// ranges holding each; above it, it sorts the changed cells and asks each range whether one of
// them lies inside (a long column of changed cells under many running sums would otherwise visit
// every (cell, range) pair).
constexpr size_t kStabbedChangedCells = 4096;

// A range of at most this many cells is linked cell by cell like a single-cell read (a few edges
// cost less than covering it as a whole); larger ones stay whole.
constexpr uint64_t kLinkedRangeCells = 16;

// The product is taken in 64 bits because a large rectangle would overflow 32. A 4 by 4 block (16)
// is linked, a column of 17 cells stays whole. Building and ordering must both use this test, or a
// range would be covered twice or not at all.
bool linked_cell_by_cell(const CellRect& r) {
  return (uint64_t{r.last_row} - r.first_row + 1) * (uint64_t{r.last_col} - r.first_col + 1) <= kLinkedRangeCells;
}

}  // namespace

// An id is the position of the name in sheets_, so the id is taken before the name is appended.
// The key has to be normalised already, as the callers do, or two spellings of a sheet would get
// two ids.
uint32_t RecalcGraph::intern_sheet(std::string_view key) {
  if (auto it = sheet_ids_.find(key); it != sheet_ids_.end()) return it->second;
  const auto id = static_cast<uint32_t>(sheets_.size());
  sheets_.emplace_back(key);
  sheet_ids_.emplace(std::string(key), id);
  return id;
}

std::optional<uint32_t> RecalcGraph::find_sheet(std::string_view key) const {
  if (auto it = sheet_ids_.find(key); it != sheet_ids_.end()) return it->second;
  return std::nullopt;
}

FormulaId RecalcGraph::add_formula(std::string_view sheet, uint32_t row, uint32_t col,
                                   std::shared_ptr<const FormulaExpr> tree) {
  const uint32_t sid = intern_sheet(normalize_formula_sheet_name(sheet, nullptr));
  const CellKey key{sid, row, col};
  // A cell holds one formula: adding at a taken position swaps the tree and keeps the id, so
  // positions stay unique, which the strictly ascending node keys of the ordering need.
  if (auto it = formula_at_.find(key); it != formula_at_.end()) {
    formulas_[it->second].tree = std::move(tree);
    return it->second;
  }
  const auto id = static_cast<FormulaId>(formulas_.size());
  formulas_.push_back(Formula{sid, row, col, std::move(tree)});
  formula_at_.emplace(key, id);
  return id;
}

FormulaNode RecalcGraph::node(FormulaId id) const {
  const Formula& f = formulas_[id];
  return FormulaNode{sheets_[f.sheet], f.row, f.col};
}

std::optional<FormulaId> RecalcGraph::find_formula(std::string_view sheet, uint32_t row, uint32_t col) const {
  const auto sid = find_sheet(normalize_formula_sheet_name(sheet, nullptr));
  if (!sid) return std::nullopt;
  if (auto it = formula_at_.find(CellKey{*sid, row, col}); it != formula_at_.end()) return it->second;
  return std::nullopt;
}

// A formula's slot is its id; another cell takes the next free place in slot_head_. That numbering
// holds only once slot_head_ starts with one entry per formula, and the push must follow each
// insertion so that the next number is free.
uint32_t RecalcGraph::slot_of(const CellKey& key) {
  if (auto it = formula_at_.find(key); it != formula_at_.end()) return it->second;
  auto [it, inserted] = cell_slots_.try_emplace(key, static_cast<uint32_t>(slot_head_.size()));
  if (inserted) slot_head_.push_back(kNone);
  return it->second;
}

std::optional<uint32_t> RecalcGraph::find_slot(const CellKey& key) const {
  if (auto it = formula_at_.find(key); it != formula_at_.end()) return it->second;
  if (auto it = cell_slots_.find(key); it != cell_slots_.end()) return it->second;
  return std::nullopt;
}

// Prepends to the slot's list, which is threaded through edges_ by index. Adding readers 4 and
// then 7 to an empty slot stores {4, kNone} and {7, 0}, with the head at 1, so the newest reader
// comes first.
void RecalcGraph::add_edge(uint32_t slot, FormulaId reader) {
  edges_.push_back(Edge{reader, slot_head_[slot]});
  slot_head_[slot] = static_cast<uint32_t>(edges_.size() - 1);
}

// Inverts the sorted list of ids, giving each sheet id its place by name. For sheets c, a, b the
// sorted ids are 1, 2, 0 and the ranks are 2, 0, 1.
std::vector<uint32_t> RecalcGraph::sheet_ranks() const {
  std::vector<uint32_t> ids(sheets_.size());
  for (uint32_t i = 0; i < ids.size(); ++i) ids[i] = i;
  std::sort(ids.begin(), ids.end(), [&](uint32_t a, uint32_t b) { return sheets_[a] < sheets_[b]; });
  std::vector<uint32_t> rank(sheets_.size());
  for (uint32_t r = 0; r < ids.size(); ++r) rank[ids[r]] = r;
  return rank;
}

std::vector<FormulaNode> RecalcGraph::dependents_of(std::string_view sheet, uint32_t row, uint32_t col) const {
  std::vector<FormulaNode> out;
  const auto sid = find_sheet(normalize_formula_sheet_name(sheet, nullptr));
  if (!sid) return out;
  const auto slot = find_slot(CellKey{*sid, row, col});
  if (!slot) return out;
  std::vector<FormulaId> readers;
  for_each_reader(*slot, [&](FormulaId reader) { readers.push_back(reader); });
  if (*slot < formulas_.size()) for_each_range_reader(*sid, row, col, [&](FormulaId reader) { readers.push_back(reader); });
  // A formula can be found both as a cell reader and through one or more ranges; sorting by id
  // puts its repeats side by side for unique. The later sort then orders the result by sheet name,
  // row and column.
  std::sort(readers.begin(), readers.end());
  readers.erase(std::unique(readers.begin(), readers.end()), readers.end());
  out.reserve(readers.size());
  for (FormulaId reader : readers) out.push_back(node(reader));
  std::sort(out.begin(), out.end(), [](const FormulaNode& a, const FormulaNode& b) {
    return std::tie(a.sheet, a.row, a.col) < std::tie(b.sheet, b.row, b.col);
  });
  return out;
}

void build_recalc_graph(RecalcGraph& g) {
  const size_t n = g.formulas_.size();
  g.cell_slots_.clear();
  g.edges_.clear();
  g.slot_head_.assign(n, RecalcGraph::kNone);  // slots 0..n-1 are the formulas
  g.in_degree_.assign(n, 0);
  g.range_dependents_.clear();
  g.formulas_by_sheet_.clear();

  // Grows both per-sheet tables to the current number of sheets. It has to run again whenever a
  // reference interns a new sheet, since the tables are indexed by sheet id right afterwards.
  const auto sheet_tables = [&](uint32_t sid) {
    if (g.range_dependents_.size() <= sid) {
      g.range_dependents_.resize(g.sheets_.size());
      g.formulas_by_sheet_.resize(g.sheets_.size());
    }
  };
  sheet_tables(g.sheets_.empty() ? 0 : static_cast<uint32_t>(g.sheets_.size() - 1));
  for (FormulaId id = 0; id < n; ++id) {
    const auto& f = g.formulas_[id];
    g.formulas_by_sheet_[f.sheet].add(f.row, f.col, id);
  }
  // The position indexes are finished before the walk below starts, because linking small ranges
  // and counting large ones both query them.
  for (auto& index : g.formulas_by_sheet_) index.finish();

  // stamp[slot] == reader + 1 marks the cells already counted for the current reader.
  std::vector<uint32_t> stamp(n, 0);
  std::vector<FormulaId> direct;                        // formula cells the reader reads as cells
  std::vector<std::pair<uint32_t, CellRect>> own_ranges;  // (sheet, rectangle) the reader reads
  TextMap<uint32_t> qualifier_ids;  // qualifier as written -> sheet id
  for (FormulaId id = 0; id < n; ++id) {
    const uint32_t own = g.formulas_[id].sheet;
    const uint32_t mark = id + 1;
    // A reference without a prefix means the formula's own sheet. Others are cached by the
    // spelling in the text, so a name is normalised once per spelling; different spellings may
    // still lead to the same id. A sheet that holds no formulas gets an id here too.
    const auto sheet_id = [&](const SheetPrefix* prefix) -> uint32_t {
      if (prefix == nullptr) return own;
      if (auto it = qualifier_ids.find(prefix->name); it != qualifier_ids.end()) return it->second;
      const uint32_t sid = g.intern_sheet(normalize_formula_sheet_name({}, prefix));
      qualifier_ids.emplace(prefix->name, sid);
      sheet_tables(sid);
      return sid;
    };
    // Adds one edge per reader and slot however often the cell is read. Only formula cells count
    // towards in_degree_, and a formula that reads itself is counted as well. slot_of may just
    // have created the slot, hence the growth of stamp first.
    const auto link = [&](uint32_t slot) {
      if (slot >= stamp.size()) stamp.resize(g.slot_head_.size(), 0);
      if (stamp[slot] == mark) return;
      stamp[slot] = mark;
      if (slot < n) {
        ++g.in_degree_[id];
        direct.push_back(slot);
      }
      g.add_edge(slot, id);
    };
    direct.clear();
    own_ranges.clear();
    visit_formula_references(*g.formulas_[id].tree, [&](const FormulaExpr& ref) {
      const uint32_t sid = sheet_id(ref.sheet());
      if (ref.is(FormulaExprKind::CellRef)) {
        link(g.slot_of(RecalcGraph::CellKey{sid, ref.row(), ref.col()}));
        return;
      }
      const CellRect rect{std::min(ref.row1(), ref.row2()), std::min(ref.col1(), ref.col2()),
                          std::max(ref.row1(), ref.row2()), std::max(ref.col1(), ref.col2())};
      // Small ranges are recorded here too, although they are linked below: linking covers only
      // the formula cells inside, so a change to a plain cell in the range is found through this
      // list.
      g.range_dependents_[sid].push_back({rect, id});
      if (linked_cell_by_cell(rect)) {
        g.formulas_by_sheet_[sid].visit_in_rect(rect, [&](uint32_t, uint32_t, FormulaId inside) {
          link(inside);
          return true;
        });
        return;
      }
      own_ranges.emplace_back(sid, rect);
    });
    // The formula cells inside the ranges count towards in_degree once each, beside those read as
    // cells; the ranges themselves are not expanded into edges (the order covers them as wholes).
    if (own_ranges.empty()) continue;
    const auto range_less = [](const auto& a, const auto& b) {
      return std::tie(a.first, a.second.first_row, a.second.first_col, a.second.last_row, a.second.last_col) <
             std::tie(b.first, b.second.first_row, b.second.first_col, b.second.last_row, b.second.last_col);
    };
    // Sorting brings the ranges of one sheet together and equal ones next to each other. A formula
    // reading A1:A50 twice is left with one range and takes the cheaper count below.
    std::sort(own_ranges.begin(), own_ranges.end(), range_less);
    own_ranges.erase(std::unique(own_ranges.begin(), own_ranges.end()), own_ranges.end());
    for (size_t k = 0; k < own_ranges.size();) {
      const uint32_t sid = own_ranges[k].first;
      size_t end = k + 1;
      while (end < own_ranges.size() && own_ranges[end].first == sid) ++end;
      const auto& index = g.formulas_by_sheet_[sid];
      if (end - k == 1) {
        const CellRect& r = own_ranges[k].second;
        // Counts without visiting the cells, then takes off those link already counted. With 100
        // formulas in B1:B100 and B5 also read as a cell, in_degree_ holds 1, inside drops from
        // 100 to 99, and the sum is 100. This works because direct lists each formula once.
        size_t inside = index.count_in_rect(r);
        for (FormulaId d : direct) {
          const auto& f = g.formulas_[d];
          if (f.sheet == sid && f.row >= r.first_row && f.row <= r.last_row && f.col >= r.first_col &&
              f.col <= r.last_col) {
            --inside;
          }
        }
        g.in_degree_[id] += static_cast<uint32_t>(inside);
      } else {
        // Overlapping rectangles of one sheet: count their formula cells one by one.
        for (size_t j = k; j < end; ++j) {
          // Uses the same stamps as link, so a formula already read as a cell, or lying in an
          // earlier rectangle, is not counted again.
          index.visit_in_rect(own_ranges[j].second, [&](uint32_t, uint32_t, FormulaId inside) {
            if (stamp[inside] != mark) {
              stamp[inside] = mark;
              ++g.in_degree_[id];
            }
            return true;
          });
        }
      }
      k = end;
    }
  }
  // The index refers to ranges by their position in range_dependents_, so it is built after the
  // last range is added, and the lists must not be reordered afterwards.
  g.range_index_.assign(g.range_dependents_.size(), RectStabIndex());
  for (size_t sid = 0; sid < g.range_dependents_.size(); ++sid) {
    const auto& ranges = g.range_dependents_[sid];
    if (ranges.empty()) continue;
    g.range_index_[sid].build(ranges.size(), [&](uint32_t i) -> const CellRect& { return ranges[i].rect; });
  }
  // Only the linking above looks formulas up by position; a kept graph need not carry the index.
  g.formulas_by_sheet_ = {};
  g.built_ = true;
}

// Numbers the formulas as nodes by sheet name, row and column, hands edges and large ranges to
// order_plan_nodes, and maps the result back to formula ids. Ties are settled by node index, so
// the order does not depend on the order in which formulas were added.
std::vector<FormulaId> order_recalc_graph(RecalcGraph& g, std::vector<bool>* on_cycle) {
  if (!g.built_) build_recalc_graph(g);
  const auto n = static_cast<uint32_t>(g.formulas_.size());
  const std::vector<uint32_t> rank = g.sheet_ranks();
  // Nodes in node order: sheet by its rank, then row, then column. Formulas usually arrive in
  // that order already (sheet by sheet, row by row), so the sort is skipped when they do.
  struct Place {
    uint64_t sheet_row;
    uint32_t col;
    FormulaId id;
  };
  std::vector<Place> places(n);
  for (FormulaId id = 0; id < n; ++id) {
    const auto& f = g.formulas_[id];
    // Rank and row share one key, so one comparison covers both: rank 1, row 3 gives 4294967299,
    // above any row of rank 0.
    places[id] = Place{(uint64_t{rank[f.sheet]} << 32) | f.row, f.col, id};
  }
  const auto place_less = [](const Place& a, const Place& b) {
    return a.sheet_row != b.sheet_row ? a.sheet_row < b.sheet_row : a.col < b.col;
  };
  if (!std::is_sorted(places.begin(), places.end(), place_less)) std::sort(places.begin(), places.end(), place_less);
  std::vector<FormulaId> by_node(n);
  for (uint32_t i = 0; i < n; ++i) by_node[i] = places[i].id;
  places = {};
  std::vector<uint32_t> node_of(n);
  std::vector<uint64_t> keys(n);
  std::vector<uint32_t> sheet_begin(g.sheets_.size() + 1, 0);
  for (uint32_t i = 0; i < n; ++i) {
    const auto& f = g.formulas_[by_node[i]];
    node_of[by_node[i]] = i;
    keys[i] = (uint64_t{f.row} << 32) | f.col;
    // Counts are stored one place to the right so that the running sum below turns them into
    // starts. Sheets with 3, 0 and 2 formulas give 0, 3, 0, 2 and then 0, 3, 3, 5; an empty sheet
    // has equal start and end.
    ++sheet_begin[rank[f.sheet] + 1];
  }
  for (size_t s = 1; s < sheet_begin.size(); ++s) sheet_begin[s] += sheet_begin[s - 1];

  // Formula cells read as cells: one edge each (a formula reading itself waits for itself).
  std::vector<std::pair<uint32_t, uint32_t>> edges;
  for (FormulaId id = 0; id < n; ++id) {
    g.for_each_reader(id, [&](FormulaId reader) { edges.emplace_back(node_of[id], node_of[reader]); });
  }
  std::vector<RangeDependent> ranges;
  std::vector<uint32_t> range_sheet;
  for (size_t sid = 0; sid < g.range_dependents_.size(); ++sid) {
    for (const auto& r : g.range_dependents_[sid]) {
      if (linked_cell_by_cell(r.rect)) continue;  // its formula cells are edges already
      ranges.push_back(RangeDependent{r.rect, node_of[r.reader]});
      range_sheet.push_back(rank[sid]);
    }
  }
  // The inputs are views of the local vectors above, which must stay unchanged until the call
  // returns. Single-cell reads go in as extra_edges, so reads and cell_source stay unset.
  PlanOrderInputs in;
  in.node_keys = keys;
  in.sheet_begin = sheet_begin;
  in.extra_edges = edges;
  in.ranges = ranges;
  in.range_sheet = range_sheet;
  in.self_reads_wait = true;
  std::vector<bool> node_on_cycle;
  const std::vector<size_t> nodes = order_plan_nodes(in, &node_on_cycle);
  std::vector<FormulaId> order;
  order.reserve(n);
  for (size_t node : nodes) order.push_back(by_node[node]);
  if (on_cycle != nullptr) {
    on_cycle->clear();
    // An empty result means no cycle, and on_cycle is then left empty too. Otherwise the flags are
    // moved from node numbers to formula ids.
    if (!node_on_cycle.empty()) {
      on_cycle->assign(n, false);
      for (uint32_t i = 0; i < n; ++i) (*on_cycle)[by_node[i]] = node_on_cycle[i];
    }
  }
  return order;
}

std::vector<bool> collect_dirty_formulas(const RecalcGraph& g, const PerSheet<CellSet>& changed,
                                         bool full_recalculation) {
  const size_t n = g.formula_count();
  // Answered before the graph is consulted, so a full recalculation marks all formulas even when
  // the graph is not built.
  if (full_recalculation) return std::vector<bool>(n, true);
  std::vector<bool> dirty(n, false);
  for (const FormulaId id : collect_dirty_formula_list(g, changed)) dirty[id] = true;
  return dirty;
}

// Collects the direct readers of the changed cells, then follows readers of readers. The ids come
// in the order they were reached, not in evaluation order. A changed cell's own formula is
// included only if it is listed in dirty_too or is reached as a reader.
std::vector<FormulaId> collect_dirty_formula_list(const RecalcGraph& g, const PerSheet<CellSet>& changed,
                                                  std::span<const FormulaId> dirty_too) {
  std::vector<FormulaId> out;
  const size_t n = g.formulas_.size();
  if (!g.built_ || n == 0) return out;
  std::vector<bool> dirty(n, false);
  // `out` doubles as the work list: each formula enters once, when it is first reached.
  const auto reach = [&](FormulaId id) {
    if (dirty[id]) return;
    dirty[id] = true;
    out.push_back(id);
  };
  for (const FormulaId id : dirty_too) {
    if (id < n) reach(id);
  }
  for (const auto& [sheet_name, cells] : changed) {
    const auto sid = g.find_sheet(normalize_formula_sheet_name(sheet_name, nullptr));
    if (!sid || cells.empty()) continue;
    cells.for_each([&](uint32_t row, uint32_t col) {
      // A cell without a slot is read by no formula as a single cell; ranges holding it are
      // handled below.
      if (auto slot = g.find_slot(RecalcGraph::CellKey{*sid, row, col})) g.for_each_reader(*slot, reach);
    });
    // The range tables were sized when the graph was built, so a sheet interned later has an id
    // but no entry in them.
    if (*sid >= g.range_dependents_.size()) continue;
    const auto& ranges = g.range_dependents_[*sid];
    if (ranges.empty()) continue;
    if (cells.size() <= kStabbedChangedCells) {
      const auto rect_of = [&](uint32_t i) -> const CellRect& { return ranges[i].rect; };
      cells.for_each([&](uint32_t row, uint32_t col) {
        g.range_index_[*sid].visit_containing(row, col, rect_of, [&](uint32_t i) { reach(ranges[i].reader); });
      });
    } else {
      // Only the positions matter here; the stored value is a filler for the index type. Both
      // branches reach the same readers, and differ in whether cells look for ranges or ranges
      // look for cells.
      CellRectIndex<bool> index;
      index.reserve(cells.size());
      cells.for_each([&](uint32_t row, uint32_t col) { index.add(row, col, true); });
      index.finish();
      for (const auto& r : ranges) {
        if (index.any_in_rect(r.rect)) reach(r.reader);
      }
    }
  }
  // Indexed on purpose: reach appends to out during the loop, which can move its storage and would
  // invalidate iterators. Each formula enters once, so the loop ends after at most n rounds even
  // when formulas read each other in a circle.
  for (size_t k = 0; k < out.size(); ++k) {
    const auto& f = g.formulas_[out[k]];
    g.for_each_reader(out[k], reach);
    // Large ranges have no edges, so their readers are found by position. Readers of small ranges
    // may turn up a second time here, and reach ignores them.
    g.for_each_range_reader(f.sheet, f.row, f.col, reach);
  }
  return out;
}

}  // namespace vorpane
