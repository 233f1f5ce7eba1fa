#include "formula/dependency_report.h"

#include "formula/structured_refs.h"

#include "formula/formula_parser.h"
#include "formula/formula_precedents.h"
#include "formula/sheet_bands.h"
#include "formula/strong_components.h"
#include "formula/value_order.h"
#include "formula/workbook_collect.h"

#include "types/flat_map.h"
#include "types/result.h"
#include "types/work_meter.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <ranges>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace vorpane {
namespace {

// The work of a report: parsing every formula, then passes over what the formulas read, whose size
// follows the workbook (a range read by many formulas is visited once per reader). A report made
// for a caller that bounds it charges that work to the calling thread's meter and stops at the
// meter's first stop, which the caller then reports; the parts made for a caller with no bounds
// (the single entries) charge nothing.
class ReportMeter {
 public:
  explicit ReportMeter(bool metered) : metered_(metered) {}
  // Charges the units; true once the report must stop.
  bool charge(uint64_t units) {
    if (metered_ && !stopped_) stopped_ = work_must_stop(units);
    return stopped_;
  }
  [[nodiscard]] bool stopped() const noexcept { return stopped_; }

 private:
  bool metered_;
  bool stopped_ = false;
};

// Parsing tokenizes and parses each byte of a formula: far dearer than the byte copy a unit of work
// stands for.
constexpr uint64_t kReportParseUnitsPerByte = 64;

// One formula cell and the span of its precedents in the shared lists (empty when its text does
// not parse).
struct FormulaEntry {
  uint32_t sheet = 0;  // index into WorkbookFormulas::sheets
  uint32_t row = 0;
  uint32_t col = 0;
  bool parsed = false;
  uint32_t failure = 0;  // when not parsed: index into WorkbookFormulas::failures
  size_t first_cell = 0;
  size_t end_cell = 0;
  size_t first_range = 0;
  size_t end_range = 0;
};

// Every formula of the workbook parsed once, with its precedents; what all parts of the report
// are computed from. Sheet texts (of formula sheets and of targets) are interned, and ranked by the
// report's order of sheet texts, so that sorting compares numbers only. Texts are folded like sheet
// keys, so two different texts never compare equal in that order.
struct WorkbookFormulas {
  std::vector<std::string> texts;
  std::vector<uint32_t> rank;  // per text
  TextMap<uint32_t> text_ids;
  std::vector<FormulaEntry> entries;
  std::vector<CellPrecedent> cells;
  std::vector<RangePrecedent> ranges;
  std::vector<uint32_t> cell_sheet;   // the text id of each cell precedent's sheet
  std::vector<uint32_t> range_sheet;  // the same for ranges
  std::vector<std::string> failures;  // the parser's message of each formula that does not parse

  uint32_t intern(const std::string& text) {
    if (!texts.empty() && texts.back() == text) return static_cast<uint32_t>(texts.size() - 1);
    auto [it, inserted] = text_ids.try_emplace(text, static_cast<uint32_t>(texts.size()));
    if (inserted) texts.push_back(text);
    return it->second;
  }
  [[nodiscard]] std::optional<uint32_t> find(std::string_view text) const {
    auto it = text_ids.find(text);
    if (it == text_ids.end()) return std::nullopt;
    return it->second;
  }
};

// `tables`, when given, turns table references into the ranges they stand for before parsing. A
// stop of the meter leaves the formulas after it out.
WorkbookFormulas parse_workbook_formulas(const PerSheet<SheetCells>& sheets, ReportMeter& meter,
                                         const StructuredReferenceMap* tables = nullptr) {
  WorkbookFormulas out;
  StructuredReferenceList table_list;
  if (tables != nullptr) table_list = prepare_structured_references(*tables);
  for (const auto& [key, cells] : sheets) {
    if (cells.formula_count() == 0) continue;
    if (meter.stopped()) break;
    const std::string own = normalize_formula_sheet_name(key, nullptr);
    const uint32_t sheet = out.intern(own);
    cells.for_each_formula([&](uint32_t row, uint32_t col, std::string_view written) {
      if (meter.charge(uint64_t{written.size()} * kReportParseUnitsPerByte + kWorkUnitsPerCell)) return;
      FormulaEntry e{sheet, row, col};
      e.first_cell = e.end_cell = out.cells.size();
      e.first_range = e.end_range = out.ranges.size();
      std::string expanded;
      std::string_view text = written;
      if (!table_list.entries.empty() && written.find('[') != std::string_view::npos) {
        expanded = expand_structured_references(written, key, row, table_list);
        text = expanded;
      }
      if (auto tree = formula_parse_expr(text)) {
        e.parsed = true;
        collect_formula_precedents(*tree, own, out.cells, out.ranges);
        e.end_cell = out.cells.size();
        e.end_range = out.ranges.size();
      } else {
        e.failure = static_cast<uint32_t>(out.failures.size());
        // A table reference left unresolved is named rather than the character it stops at.
        const TableReferenceText left = first_table_reference(text);
        out.failures.push_back(left.text.empty() ? std::move(tree.error()) : unresolved_table_reference_reason(left));
      }
      out.entries.push_back(e);
    });
  }
  out.cell_sheet.reserve(out.cells.size());
  uint32_t last = UINT32_MAX;
  for (const CellPrecedent& c : out.cells) {
    last = last != UINT32_MAX && out.texts[last] == c.sheet ? last : out.intern(c.sheet);
    out.cell_sheet.push_back(last);
  }
  out.range_sheet.reserve(out.ranges.size());
  for (const RangePrecedent& r : out.ranges) {
    last = last != UINT32_MAX && out.texts[last] == r.sheet ? last : out.intern(r.sheet);
    out.range_sheet.push_back(last);
  }
  std::vector<uint32_t> order(out.texts.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    return compare_names_ignoring_ascii_case(out.texts[a], out.texts[b]) < 0;
  });
  out.rank.resize(order.size());
  for (uint32_t r = 0; r < order.size(); ++r) out.rank[order[r]] = r;
  return out;
}

// --- Precedents.

// One precedent with its sheet texts as ranks: ordering and equality by plain numbers.
struct PrecedentKey {
  uint32_t sheet;  // rank
  uint32_t row;
  uint32_t col;
  uint32_t target;  // rank
  uint32_t kind;    // 0 cell, 1 range ("cell" before "range")
  uint32_t first_row;
  uint32_t first_col;
  uint32_t last_row;
  uint32_t last_col;
  uint32_t sheet_id;
  uint32_t target_id;
  friend bool operator==(const PrecedentKey& a, const PrecedentKey& b) {
    return a.sheet == b.sheet && a.row == b.row && a.col == b.col && a.target == b.target && a.kind == b.kind &&
           a.first_row == b.first_row && a.first_col == b.first_col && a.last_row == b.last_row &&
           a.last_col == b.last_col;
  }
  friend bool operator<(const PrecedentKey& a, const PrecedentKey& b) {
    return std::tie(a.sheet, a.row, a.col, a.target, a.kind, a.first_row, a.first_col, a.last_row, a.last_col) <
           std::tie(b.sheet, b.row, b.col, b.target, b.kind, b.first_row, b.first_col, b.last_row, b.last_col);
  }
};

// Sorted, without duplicates.
std::vector<PrecedentKey> precedent_keys(const WorkbookFormulas& w) {
  std::vector<PrecedentKey> keys;
  keys.reserve(w.cells.size() + w.ranges.size());
  for (const FormulaEntry& e : w.entries) {
    const uint32_t sheet = w.rank[e.sheet];
    for (size_t i = e.first_cell; i < e.end_cell; ++i) {
      const CellPrecedent& c = w.cells[i];
      const uint32_t t = w.cell_sheet[i];
      keys.push_back({sheet, e.row, e.col, w.rank[t], 0, c.row, c.col, c.row, c.col, e.sheet, t});
    }
    for (size_t i = e.first_range; i < e.end_range; ++i) {
      const RangePrecedent& r = w.ranges[i];
      const uint32_t t = w.range_sheet[i];
      keys.push_back({sheet, e.row, e.col, w.rank[t], 1, r.first_row, r.first_col, r.last_row, r.last_col, e.sheet, t});
    }
  }
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

std::vector<FormulaDependency> precedents_of(const WorkbookFormulas& w, const std::vector<PrecedentKey>& keys) {
  std::vector<FormulaDependency> out;
  out.reserve(keys.size());
  for (const PrecedentKey& k : keys) {
    out.push_back(FormulaDependency{w.texts[k.sheet_id], k.row, k.col, w.texts[k.target_id],
                                    k.kind == 0 ? kTargetKindCell : kTargetKindRange, k.first_row, k.first_col,
                                    k.last_row, k.last_col});
  }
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

// A cell of a sheet by the sheet's text id.
struct SheetCell {
  uint32_t sheet;
  uint32_t row;
  uint32_t col;
  friend bool operator==(const SheetCell&, const SheetCell&) = default;
  template <class H>
  friend H AbslHashValue(H h, const SheetCell& c) {
    return H::combine(std::move(h), c.sheet, c.row, c.col);
  }
};

// Candidates sorted by (sheet rank, row, column, kind), built from keys that compare as numbers.
struct CandidateKey {
  uint32_t sheet;  // rank
  uint32_t row;
  uint32_t col;
  uint32_t kind;
  size_t index;
  friend bool operator<(const CandidateKey& a, const CandidateKey& b) {
    return std::tie(a.sheet, a.row, a.col, a.kind) < std::tie(b.sheet, b.row, b.col, b.kind);
  }
};

std::vector<DependencyCandidate> in_key_order(std::vector<DependencyCandidate> list, std::vector<CandidateKey>& keys) {
  std::sort(keys.begin(), keys.end());
  std::vector<DependencyCandidate> out;
  out.reserve(keys.size());
  for (const CandidateKey& k : keys) out.push_back(std::move(list[k.index]));
  return out;
}

// Formula cells that no precedent covers: cell targets looked up directly, range targets swept.
std::vector<DependencyCandidate> output_candidates_of(const WorkbookFormulas& w,
                                                      const std::vector<PrecedentKey>& precedents) {
  const size_t n = w.entries.size();
  std::vector<bool> covered(n, false);
  FlatMap<SheetCell, size_t> by_cell;
  by_cell.reserve(n);
  std::vector<std::vector<std::pair<CellAddress, size_t>>> cells(w.texts.size());
  for (size_t id = 0; id < n; ++id) {
    const FormulaEntry& e = w.entries[id];
    by_cell.emplace(SheetCell{e.sheet, e.row, e.col}, id);
    cells[e.sheet].push_back({CellAddress{e.row, e.col}, id});
  }
  std::vector<std::vector<CellRect>> rects(w.texts.size());
  for (const PrecedentKey& p : precedents) {
    if (p.kind == 0) {
      if (auto it = by_cell.find(SheetCell{p.target_id, p.first_row, p.first_col}); it != by_cell.end()) {
        covered[it->second] = true;
      }
    } else if (!cells[p.target_id].empty()) {
      rects[p.target_id].push_back(CellRect{p.first_row, p.first_col, p.last_row, p.last_col});
    }
  }
  for (size_t s = 0; s < w.texts.size(); ++s) mark_covered_by_ranges(rects[s], cells[s], covered);

  std::vector<DependencyCandidate> out;
  std::vector<CandidateKey> keys;
  for (size_t id = 0; id < n; ++id) {
    if (covered[id]) continue;
    const FormulaEntry& e = w.entries[id];
    keys.push_back({w.rank[e.sheet], e.row, e.col, 0, out.size()});
    out.push_back(DependencyCandidate{w.texts[e.sheet], kCandidateKindFormula, e.row, e.col});
  }
  return in_key_order(std::move(out), keys);
}

DependencyCandidates candidates_of(const PerSheet<SheetCells>& sheets, const WorkbookFormulas& w,
                                   const std::vector<PrecedentKey>& keys,
                                   const std::vector<FormulaDependency>& precedents) {
  DependencyCandidates out;
  std::vector<DependencyCandidate> inputs = collect_input_candidates(precedents, formula_cell_set(sheets));
  std::vector<CandidateKey> order;
  order.reserve(inputs.size());
  std::optional<uint32_t> last;
  for (size_t i = 0; i < inputs.size(); ++i) {
    const DependencyCandidate& c = inputs[i];
    if (!last || w.texts[*last] != c.sheet) last = w.find(c.sheet);
    order.push_back({last ? w.rank[*last] : 0, c.row, c.col, c.kind == kTargetKindCell ? 0u : 1u, i});
  }
  out.inputs = in_key_order(std::move(inputs), order);
  out.inputs.erase(std::unique(out.inputs.begin(), out.inputs.end(), same_report_candidate), out.inputs.end());
  out.outputs = output_candidates_of(w, keys);
  return out;
}

// --- The cycle graph.

// The nodes of one sheet, found by rectangle: ordered by rows and by columns, so a rectangle is
// scanned along whichever of its spans holds fewer lines with nodes. A scan is a cursor, taken up
// where it was left: the cycle walk asks for one node read at a time.
class NodeGrid {
 public:
  struct Scan {
    bool by_row = true;
    uint32_t line = 0;      // index into the lines scanned (rows_ or cols_)
    uint32_t line_end = 0;
    uint32_t from = 0;      // the span of the other coordinate
    uint32_t to = 0;
    uint32_t at = kNotPlaced;  // the next entry on the line, once placed
  };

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
  [[nodiscard]] Scan scan(const RangePrecedent& r) const {
    const auto span = [](const std::vector<uint32_t>& lines, uint32_t lo, uint32_t hi) {
      return std::pair(static_cast<uint32_t>(std::lower_bound(lines.begin(), lines.end(), lo) - lines.begin()),
                       static_cast<uint32_t>(std::upper_bound(lines.begin(), lines.end(), hi) - lines.begin()));
    };
    const auto [row_lo, row_hi] = span(rows_, r.first_row, r.last_row);
    const auto [col_lo, col_hi] = span(cols_, r.first_col, r.last_col);
    if (row_hi - row_lo <= col_hi - col_lo) return Scan{true, row_lo, row_hi, r.first_col, r.last_col};
    return Scan{false, col_lo, col_hi, r.first_row, r.last_row};
  }
  // The next node of the scan, if any; `steps` counts the entries and lines it passed.
  bool next(Scan& s, uint32_t& id, uint64_t& steps) const {
    const std::vector<Entry>& entries = s.by_row ? by_row_ : by_col_;
    const std::vector<uint32_t>& lines = s.by_row ? rows_ : cols_;
    while (s.line < s.line_end) {
      ++steps;
      if (s.at == kNotPlaced) {
        s.at = static_cast<uint32_t>(
            std::lower_bound(entries.begin(), entries.end(), Entry{lines[s.line], s.from, 0}) - entries.begin());
      }
      if (s.at < entries.size() && entries[s.at].line == lines[s.line] && entries[s.at].at <= s.to) {
        id = entries[s.at++].id;
        return true;
      }
      ++s.line;
      s.at = kNotPlaced;
    }
    return false;
  }

 private:
  static constexpr uint32_t kNotPlaced = UINT32_MAX;
  struct Entry {
    uint32_t line;  // the row (by_row_) or the column (by_col_)
    uint32_t at;    // the other coordinate
    uint32_t id;
    friend auto operator<=>(const Entry&, const Entry&) = default;
  };
  std::vector<Entry> by_row_;
  std::vector<Entry> by_col_;
  std::vector<uint32_t> rows_;
  std::vector<uint32_t> cols_;
};

// The formulas as a graph for the cycle walk: an edge from each formula to each formula it reads,
// made when the walk asks for it. Held as a list, the reads of formulas that each read the running
// range above them come to n^2/2 edges (gigabytes for 40,000 cells, grown in bursts no poll could
// break); made on demand they cost a cursor per formula on the walk's path. Each read made is
// charged; once the meter stops, no formula reads anything more, so the walk drains at once (the
// caller, whose meter stopped, reports the stop rather than the result).
class FormulaReads {
 public:
  FormulaReads(const WorkbookFormulas& w, ReportMeter& meter) : w_(w), meter_(meter) {
    grids_.resize(w.texts.size());
    for (size_t i = 0; i < w.entries.size(); ++i) {
      const FormulaEntry& e = w.entries[i];
      if (!e.parsed) continue;
      grids_[e.sheet].add(e.row, e.col, static_cast<uint32_t>(entry_of_.size()));
      entry_of_.push_back(static_cast<uint32_t>(i));
    }
    for (NodeGrid& g : grids_) g.finish();
  }

  struct Cursor {
    size_t cell = 0;  // the next cell precedent of the formula, then its next range precedent
    size_t cell_end = 0;
    size_t range = 0;
    size_t range_end = 0;
    NodeGrid::Scan scan;
    uint32_t scan_sheet = 0;
    bool scanning = false;
  };

  [[nodiscard]] uint32_t node_count() const { return static_cast<uint32_t>(entry_of_.size()); }
  [[nodiscard]] uint32_t entry_of(uint32_t node) const { return entry_of_[node]; }

  [[nodiscard]] Cursor edges_of(uint32_t node) const {
    const FormulaEntry& e = w_.entries[entry_of_[node]];
    return Cursor{e.first_cell, e.end_cell, e.first_range, e.end_range};
  }
  bool next_edge(Cursor& c, uint32_t& to) {
    while (!meter_.stopped()) {
      if (++steps_ >= kStepsPerCharge) {
        const uint64_t units = steps_ * kWorkUnitsPerCell;
        steps_ = 0;
        if (meter_.charge(units)) return false;
      }
      if (c.scanning) {
        if (grids_[c.scan_sheet].next(c.scan, to, steps_)) return true;
        c.scanning = false;
        continue;
      }
      if (c.cell < c.cell_end) {
        const size_t k = c.cell++;
        const CellPrecedent& p = w_.cells[k];
        if (auto node = grids_[w_.cell_sheet[k]].find(p.row, p.col)) {
          to = *node;
          return true;
        }
        continue;
      }
      if (c.range == c.range_end) return false;
      const size_t k = c.range++;
      c.scan_sheet = w_.range_sheet[k];
      c.scan = grids_[c.scan_sheet].scan(w_.ranges[k]);
      c.scanning = true;
    }
    return false;
  }

 private:
  static constexpr uint64_t kStepsPerCharge = 1024;

  const WorkbookFormulas& w_;
  ReportMeter& meter_;
  std::vector<NodeGrid> grids_;
  std::vector<uint32_t> entry_of_;
  uint64_t steps_ = 0;  // made since the last charge
};

// The formula entries (indices into w.entries, ascending) that lie on a cycle: a strongly connected
// component of two or more formulas, or one formula that reads itself. A stop of the meter ends the
// walk early.
std::vector<uint32_t> cycle_entries(const WorkbookFormulas& w, ReportMeter& meter) {
  FormulaReads graph(w, meter);
  const uint32_t n = graph.node_count();
  if (n == 0 || meter.charge(uint64_t{n} * kWorkUnitsPerCell)) return {};
  std::vector<uint32_t> on_cycle;
  for_each_strong_component(graph, std::views::iota(uint32_t{0}, n), [&](std::span<const uint32_t> members, bool cyclic) {
    if (!cyclic) return;
    for (const uint32_t m : members) on_cycle.push_back(graph.entry_of(m));
  });
  if (meter.stopped()) return {};
  std::sort(on_cycle.begin(), on_cycle.end());
  return on_cycle;
}

// --- Diagnostics.

std::vector<DependencyDiagnostic> diagnostics_of(const PerSheet<SheetCells>& sheets, const WorkbookFormulas& w,
                                                 const std::vector<uint32_t>& on_cycle) {
  const TextSet known_texts = known_sheet_set(sheets);
  std::vector<bool> known(w.texts.size());
  for (size_t i = 0; i < known.size(); ++i) known[i] = known_texts.contains(w.texts[i]);
  std::vector<DependencyDiagnostic> out;
  std::vector<uint32_t> missing;
  for (const FormulaEntry& e : w.entries) {
    const std::string& sheet = w.texts[e.sheet];
    if (!e.parsed) {
      out.push_back(DependencyDiagnostic{sheet, parse_error_detail(w.failures[e.failure]), kDiagnosticParseError, e.row, e.col});
      continue;
    }
    missing.clear();
    for (size_t i = e.first_cell; i < e.end_cell; ++i) {
      if (!known[w.cell_sheet[i]]) missing.push_back(w.cell_sheet[i]);
    }
    for (size_t i = e.first_range; i < e.end_range; ++i) {
      if (!known[w.range_sheet[i]]) missing.push_back(w.range_sheet[i]);
    }
    std::sort(missing.begin(), missing.end());
    missing.erase(std::unique(missing.begin(), missing.end()), missing.end());
    for (uint32_t text : missing) {
      out.push_back(DependencyDiagnostic{sheet, w.texts[text], kDiagnosticUnresolvedSheet, e.row, e.col});
    }
  }
  for (uint32_t i : on_cycle) {
    const FormulaEntry& e = w.entries[i];
    out.push_back(DependencyDiagnostic{w.texts[e.sheet], kDetailCycle, kDiagnosticCycle, e.row, e.col});
  }
  stable_sort_three_way(out, compare_diagnostics);
  return out;
}

}  // namespace

std::string parse_error_detail(std::string_view reason) { return fmt::format("{}: {}", kDetailParseError, reason); }

std::vector<FormulaDependency> describe_formula_precedents(const PerSheet<SheetCells>& sheets) {
  ReportMeter unmetered(false);
  const WorkbookFormulas w = parse_workbook_formulas(sheets, unmetered);
  return precedents_of(w, precedent_keys(w));
}

DependencyCandidates describe_formulas(const PerSheet<SheetCells>& sheets) {
  ReportMeter unmetered(false);
  const WorkbookFormulas w = parse_workbook_formulas(sheets, unmetered);
  const std::vector<PrecedentKey> keys = precedent_keys(w);
  return candidates_of(sheets, w, keys, precedents_of(w, keys));
}

bool build_dependency_graph(const PerSheet<SheetCells>& sheets) {
  ReportMeter unmetered(false);
  return !cycle_entries(parse_workbook_formulas(sheets, unmetered), unmetered).empty();
}

std::vector<DependencyDiagnostic> dependency_diagnostics(const PerSheet<SheetCells>& sheets) {
  ReportMeter unmetered(false);
  const WorkbookFormulas w = parse_workbook_formulas(sheets, unmetered);
  return diagnostics_of(sheets, w, cycle_entries(w, unmetered));
}

Result<DependencyReport> dependency_report(const PerSheet<SheetCells>& sheets, const PerSheet<CellSet>* computed_cycles,
                                           const StructuredReferenceMap* tables) {
  ReportMeter meter(true);
  const WorkbookFormulas w = parse_workbook_formulas(sheets, meter, tables);
  if (meter.stopped()) return fail(work_stop_message());
  // The passes below sort and walk what the formulas read: charged as a visit of each, once.
  if (meter.charge((w.cells.size() + w.ranges.size() + w.entries.size()) * kWorkUnitsPerCell)) {
    return fail(work_stop_message());
  }
  const std::vector<PrecedentKey> keys = precedent_keys(w);
  DependencyReport out;
  out.dependencies = precedents_of(w, keys);
  if (meter.charge(keys.size() * kWorkUnitsPerCell)) return fail(work_stop_message());
  const std::vector<uint32_t> on_cycle = cycle_entries(w, meter);
  if (meter.stopped()) return fail(work_stop_message());
  out.has_formula_cycle = !on_cycle.empty();
  out.diagnostics = diagnostics_of(sheets, w, on_cycle);
  if (computed_cycles != nullptr && !computed_cycles->empty()) {
    std::vector<DependencyDiagnostic> more;
    for (const auto& [sheet, cells] : *computed_cycles) {
      auto it = sheets.find(sheet);
      if (it == sheets.end()) continue;
      cells.for_each([&](uint32_t row, uint32_t col) {
        if (!it->second.has_formula(row, col)) return;
        DependencyDiagnostic d{sheet, kDetailCycle, kDiagnosticCycle, row, col};
        if (std::find(out.diagnostics.begin(), out.diagnostics.end(), d) == out.diagnostics.end()) more.push_back(std::move(d));
      });
    }
    if (!more.empty()) {
      out.has_formula_cycle = true;
      out.diagnostics.insert(out.diagnostics.end(), std::make_move_iterator(more.begin()),
                             std::make_move_iterator(more.end()));
      stable_sort_three_way(out.diagnostics, compare_diagnostics);
    }
  }
  DependencyCandidates candidates = candidates_of(sheets, w, keys, out.dependencies);
  out.input_candidates = std::move(candidates.inputs);
  out.output_candidates = std::move(candidates.outputs);
  return out;
}

}  // namespace vorpane
