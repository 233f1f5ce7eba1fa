#include "formula/dependency_report.h"

#include "formula/formula_parser.h"
#include "formula/formula_precedents.h"
#include "formula/sheet_bands.h"
#include "formula/value_order.h"
#include "formula/workbook_collect.h"

#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vorpane {
namespace {

// One formula cell and the span of its precedents in the shared lists (empty when its text does
// not parse).
struct FormulaEntry {
  uint32_t sheet = 0;  // index into WorkbookFormulas::sheets
  uint32_t row = 0;
  uint32_t col = 0;
  bool parsed = false;
  size_t first_cell = 0;
  size_t end_cell = 0;
  size_t first_range = 0;
  size_t end_range = 0;
};

// Every formula of the workbook parsed once, with its precedents; what all parts of the report
// are computed from.
struct WorkbookFormulas {
  std::vector<std::string> sheets;  // the sheets' folded keys
  std::vector<FormulaEntry> entries;
  std::vector<CellPrecedent> cells;
  std::vector<RangePrecedent> ranges;
};

WorkbookFormulas parse_workbook_formulas(const PerSheet<SheetCells>& sheets) {
  WorkbookFormulas out;
  for (const auto& [key, cells] : sheets) {
    if (cells.formula_count() == 0) continue;
    const auto sheet = static_cast<uint32_t>(out.sheets.size());
    out.sheets.push_back(normalize_formula_sheet_name(key, nullptr));
    const std::string& own = out.sheets.back();
    cells.for_each_formula([&](uint32_t row, uint32_t col, std::string_view text) {
      FormulaEntry e{sheet, row, col};
      e.first_cell = e.end_cell = out.cells.size();
      e.first_range = e.end_range = out.ranges.size();
      if (auto tree = formula_parse_expr(text)) {
        e.parsed = true;
        collect_formula_precedents(*tree, own, out.cells, out.ranges);
        e.end_cell = out.cells.size();
        e.end_range = out.ranges.size();
      }
      out.entries.push_back(e);
    });
  }
  return out;
}

// --- Precedents.

std::vector<FormulaDependency> precedents_of(const WorkbookFormulas& w) {
  std::vector<FormulaDependency> out;
  out.reserve(w.cells.size() + w.ranges.size());
  for (const FormulaEntry& e : w.entries) {
    const std::string& sheet = w.sheets[e.sheet];
    for (size_t i = e.first_cell; i < e.end_cell; ++i) {
      const CellPrecedent& c = w.cells[i];
      out.push_back(FormulaDependency{sheet, e.row, e.col, c.sheet, kTargetKindCell, c.row, c.col, c.row, c.col});
    }
    for (size_t i = e.first_range; i < e.end_range; ++i) {
      const RangePrecedent& r = w.ranges[i];
      out.push_back(FormulaDependency{sheet, e.row, e.col, r.sheet, kTargetKindRange, r.first_row, r.first_col,
                                      r.last_row, r.last_col});
    }
  }
  stable_sort_three_way(out, compare_precedent_entries);
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// --- Candidates.

// Which of one sheet's formula cells some range covers: a sweep down the rows with the column
// intervals of the ranges open at each row counted in a Fenwick tree, O((ranges + cells) log).
void mark_covered_by_ranges(std::vector<CellRect>& rects, std::vector<std::pair<CellAddress, size_t>>& cells,
                            std::vector<bool>& covered) {
  if (rects.empty() || cells.empty()) return;
  std::vector<uint64_t> cols;
  cols.reserve(rects.size() * 2);
  for (const CellRect& r : rects) {
    cols.push_back(r.first_col);
    cols.push_back(uint64_t{r.last_col} + 1);
  }
  std::sort(cols.begin(), cols.end());
  cols.erase(std::unique(cols.begin(), cols.end()), cols.end());
  std::vector<int64_t> tree(cols.size() + 1, 0);
  auto slot = [&](uint64_t col) { return static_cast<size_t>(std::lower_bound(cols.begin(), cols.end(), col) - cols.begin()); };
  auto add = [&](size_t i, int64_t d) {
    for (++i; i < tree.size(); i += i & (~i + 1)) tree[i] += d;
  };
  // Open intervals at a column: the sum over the interval ends at or before it.
  auto open_at = [&](uint64_t col) {
    const size_t count = static_cast<size_t>(std::upper_bound(cols.begin(), cols.end(), col) - cols.begin());
    int64_t sum = 0;
    for (size_t i = count; i > 0; i -= i & (~i + 1)) sum += tree[i];
    return sum;
  };
  std::sort(rects.begin(), rects.end(), [](const CellRect& a, const CellRect& b) { return a.first_row < b.first_row; });
  std::vector<size_t> by_end(rects.size());
  for (size_t i = 0; i < by_end.size(); ++i) by_end[i] = i;
  std::sort(by_end.begin(), by_end.end(), [&](size_t a, size_t b) { return rects[a].last_row < rects[b].last_row; });
  std::sort(cells.begin(), cells.end(), [](const auto& a, const auto& b) { return a.first.row < b.first.row; });
  size_t opened = 0;
  size_t closed = 0;
  for (const auto& [cell, id] : cells) {
    while (opened < rects.size() && rects[opened].first_row <= cell.row) {
      add(slot(rects[opened].first_col), 1);
      add(slot(uint64_t{rects[opened].last_col} + 1), -1);
      ++opened;
    }
    while (closed < by_end.size() && rects[by_end[closed]].last_row < cell.row) {
      // Opened by the loop above already: its first row lies before its last.
      const CellRect& r = rects[by_end[closed]];
      add(slot(r.first_col), -1);
      add(slot(uint64_t{r.last_col} + 1), 1);
      ++closed;
    }
    if (open_at(cell.col) > 0) covered[id] = true;
  }
}

std::vector<DependencyCandidate> output_candidates_of(const WorkbookFormulas& w,
                                                      const std::vector<FormulaDependency>& precedents) {
  const size_t n = w.entries.size();
  std::vector<bool> covered(n, false);
  TextMap<uint32_t> sheet_index;
  for (uint32_t i = 0; i < w.sheets.size(); ++i) sheet_index.emplace(w.sheets[i], i);
  absl::flat_hash_map<FormulaNode, size_t> by_cell;
  by_cell.reserve(n);
  std::vector<std::vector<std::pair<CellAddress, size_t>>> cells(w.sheets.size());
  for (size_t id = 0; id < n; ++id) {
    const FormulaEntry& e = w.entries[id];
    by_cell.emplace(FormulaNode{w.sheets[e.sheet], e.row, e.col}, id);
    cells[e.sheet].push_back({CellAddress{e.row, e.col}, id});
  }
  std::vector<std::vector<CellRect>> rects(w.sheets.size());
  for (const FormulaDependency& p : precedents) {
    if (p.target_kind == kTargetKindCell) {
      if (auto it = by_cell.find(FormulaNode{p.target_sheet, p.target_first_row, p.target_first_col});
          it != by_cell.end()) {
        covered[it->second] = true;
      }
      continue;
    }
    if (auto it = sheet_index.find(p.target_sheet); it != sheet_index.end()) {
      rects[it->second].push_back(
          CellRect{p.target_first_row, p.target_first_col, p.target_last_row, p.target_last_col});
    }
  }
  for (size_t s = 0; s < w.sheets.size(); ++s) mark_covered_by_ranges(rects[s], cells[s], covered);

  std::vector<DependencyCandidate> out;
  for (size_t id = 0; id < n; ++id) {
    if (covered[id]) continue;
    const FormulaEntry& e = w.entries[id];
    out.push_back(DependencyCandidate{w.sheets[e.sheet], kCandidateKindFormula, e.row, e.col});
  }
  stable_sort_three_way(out, compare_output_candidates);
  return out;
}

DependencyCandidates candidates_of(const PerSheet<SheetCells>& sheets, const WorkbookFormulas& w,
                                   const std::vector<FormulaDependency>& precedents) {
  DependencyCandidates out;
  out.inputs = collect_input_candidates(precedents, formula_cell_set(sheets));
  stable_sort_three_way(out.inputs, compare_input_candidates);
  out.inputs.erase(std::unique(out.inputs.begin(), out.inputs.end(), same_report_candidate), out.inputs.end());
  out.outputs = output_candidates_of(w, precedents);
  return out;
}

// --- The cycle graph.

// The nodes of one sheet, found by rectangle: ordered by rows and by columns, so a rectangle is
// scanned along whichever of its spans holds fewer lines with nodes.
class NodeGrid {
 public:
  void add(uint32_t row, uint32_t col, uint32_t id) {
    by_row_.push_back({row, col, id});
    by_col_.push_back({col, row, id});
  }
  void finish() {
    std::sort(by_row_.begin(), by_row_.end());
    std::sort(by_col_.begin(), by_col_.end());
    for (const Entry& e : by_row_) {
      if (rows_.empty() || rows_.back() != e.line) rows_.push_back(e.line);
    }
    for (const Entry& e : by_col_) {
      if (cols_.empty() || cols_.back() != e.line) cols_.push_back(e.line);
    }
  }
  [[nodiscard]] std::optional<uint32_t> find(uint32_t row, uint32_t col) const {
    auto it = std::lower_bound(by_row_.begin(), by_row_.end(), Entry{row, col, 0});
    if (it == by_row_.end() || it->line != row || it->at != col) return std::nullopt;
    return it->id;
  }
  template <class F>
  void visit(const RangePrecedent& r, F&& f) const {
    const auto row_lo = std::lower_bound(rows_.begin(), rows_.end(), r.first_row);
    const auto row_hi = std::upper_bound(rows_.begin(), rows_.end(), r.last_row);
    const auto col_lo = std::lower_bound(cols_.begin(), cols_.end(), r.first_col);
    const auto col_hi = std::upper_bound(cols_.begin(), cols_.end(), r.last_col);
    if (row_hi - row_lo <= col_hi - col_lo) {
      for (auto line = row_lo; line != row_hi; ++line) scan(by_row_, *line, r.first_col, r.last_col, f);
    } else {
      for (auto line = col_lo; line != col_hi; ++line) scan(by_col_, *line, r.first_row, r.last_row, f);
    }
  }

 private:
  struct Entry {
    uint32_t line;  // the row (by_row_) or the column (by_col_)
    uint32_t at;    // the other coordinate
    uint32_t id;
    friend auto operator<=>(const Entry&, const Entry&) = default;
  };
  template <class F>
  static void scan(const std::vector<Entry>& entries, uint32_t line, uint32_t from, uint32_t to, F& f) {
    for (auto it = std::lower_bound(entries.begin(), entries.end(), Entry{line, from, 0});
         it != entries.end() && it->line == line && it->at <= to; ++it) {
      f(it->id);
    }
  }
  std::vector<Entry> by_row_;
  std::vector<Entry> by_col_;
  std::vector<uint32_t> rows_;
  std::vector<uint32_t> cols_;
};

bool graph_has_cycle(const WorkbookFormulas& w) {
  // Nodes: the formulas that parse, numbered in entry order.
  std::vector<uint32_t> entry_of;
  std::vector<NodeGrid> grids(w.sheets.size());
  for (size_t i = 0; i < w.entries.size(); ++i) {
    const FormulaEntry& e = w.entries[i];
    if (!e.parsed) continue;
    grids[e.sheet].add(e.row, e.col, static_cast<uint32_t>(entry_of.size()));
    entry_of.push_back(static_cast<uint32_t>(i));
  }
  const size_t n = entry_of.size();
  if (n == 0) return false;
  for (NodeGrid& g : grids) g.finish();
  TextMap<uint32_t> sheet_index;
  for (uint32_t i = 0; i < w.sheets.size(); ++i) sheet_index.emplace(w.sheets[i], i);
  auto grid_of = [&](const std::string& sheet) -> const NodeGrid* {
    auto it = sheet_index.find(sheet);
    return it == sheet_index.end() ? nullptr : &grids[it->second];
  };

  // Edges P -> N for every distinct node P that N reads (N itself included).
  std::vector<uint64_t> in_degree(n, 0);
  std::vector<std::pair<uint32_t, uint32_t>> edges;
  std::vector<uint32_t> stamp(n, 0);
  for (uint32_t node = 0; node < n; ++node) {
    const FormulaEntry& e = w.entries[entry_of[node]];
    auto reads = [&](uint32_t p) {
      if (stamp[p] == node + 1) return;
      stamp[p] = node + 1;
      ++in_degree[node];
      edges.emplace_back(p, node);
    };
    for (size_t i = e.first_cell; i < e.end_cell; ++i) {
      const CellPrecedent& c = w.cells[i];
      if (const NodeGrid* g = grid_of(c.sheet)) {
        if (auto p = g->find(c.row, c.col)) reads(*p);
      }
    }
    for (size_t i = e.first_range; i < e.end_range; ++i) {
      const RangePrecedent& r = w.ranges[i];
      if (const NodeGrid* g = grid_of(r.sheet)) g->visit(r, reads);
    }
  }
  // Dependents of each node, contiguous.
  std::vector<size_t> start(n + 1, 0);
  for (const auto& edge : edges) ++start[edge.first + 1];
  for (size_t i = 0; i < n; ++i) start[i + 1] += start[i];
  std::vector<uint32_t> dependents(edges.size());
  std::vector<size_t> fill(start.begin(), start.end() - 1);
  for (const auto& edge : edges) dependents[fill[edge.first]++] = edge.second;

  // Kahn's method: a cycle leaves nodes that never reach in-degree 0.
  std::vector<uint32_t> queue;
  queue.reserve(n);
  for (uint32_t i = 0; i < n; ++i) {
    if (in_degree[i] == 0) queue.push_back(i);
  }
  for (size_t head = 0; head < queue.size(); ++head) {
    const uint32_t node = queue[head];
    for (size_t k = start[node]; k < start[node + 1]; ++k) {
      if (--in_degree[dependents[k]] == 0) queue.push_back(dependents[k]);
    }
  }
  return queue.size() < n;
}

// --- Diagnostics.

std::vector<DependencyDiagnostic> diagnostics_of(const PerSheet<SheetCells>& sheets, const WorkbookFormulas& w,
                                                 bool has_cycle) {
  const TextSet known = known_sheet_set(sheets);
  std::vector<DependencyDiagnostic> out;
  std::vector<std::string> missing;
  for (const FormulaEntry& e : w.entries) {
    const std::string& sheet = w.sheets[e.sheet];
    if (!e.parsed) {
      out.push_back(DependencyDiagnostic{sheet, kDetailParseError, kDiagnosticParseError, e.row, e.col});
      continue;
    }
    missing.clear();
    for (size_t i = e.first_cell; i < e.end_cell; ++i) {
      if (!known.contains(w.cells[i].sheet)) missing.push_back(w.cells[i].sheet);
    }
    for (size_t i = e.first_range; i < e.end_range; ++i) {
      if (!known.contains(w.ranges[i].sheet)) missing.push_back(w.ranges[i].sheet);
    }
    std::sort(missing.begin(), missing.end());
    missing.erase(std::unique(missing.begin(), missing.end()), missing.end());
    for (std::string& text : missing) {
      out.push_back(DependencyDiagnostic{sheet, std::move(text), kDiagnosticUnresolvedSheet, e.row, e.col});
    }
  }
  if (has_cycle) out.push_back(DependencyDiagnostic{"", kDetailCycle, kDiagnosticCycle, 0, 0});
  stable_sort_three_way(out, compare_diagnostics);
  return out;
}

}  // namespace

std::vector<FormulaDependency> describe_formula_precedents(const PerSheet<SheetCells>& sheets) {
  return precedents_of(parse_workbook_formulas(sheets));
}

DependencyCandidates describe_formulas(const PerSheet<SheetCells>& sheets) {
  const WorkbookFormulas w = parse_workbook_formulas(sheets);
  return candidates_of(sheets, w, precedents_of(w));
}

bool build_dependency_graph(const PerSheet<SheetCells>& sheets) {
  return graph_has_cycle(parse_workbook_formulas(sheets));
}

std::vector<DependencyDiagnostic> dependency_diagnostics(const PerSheet<SheetCells>& sheets) {
  const WorkbookFormulas w = parse_workbook_formulas(sheets);
  return diagnostics_of(sheets, w, graph_has_cycle(w));
}

DependencyReport dependency_report(const PerSheet<SheetCells>& sheets) {
  const WorkbookFormulas w = parse_workbook_formulas(sheets);
  DependencyReport out;
  out.dependencies = precedents_of(w);
  out.has_formula_cycle = graph_has_cycle(w);
  out.diagnostics = diagnostics_of(sheets, w, out.has_formula_cycle);
  DependencyCandidates candidates = candidates_of(sheets, w, out.dependencies);
  out.input_candidates = std::move(candidates.inputs);
  out.output_candidates = std::move(candidates.outputs);
  return out;
}

}  // namespace vorpane
