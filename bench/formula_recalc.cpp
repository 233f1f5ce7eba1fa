// Recalculation throughput: 100,000 formulas in a chain (each reads the one above) and in a wide
// grid (each reads its three neighbours in the row above through a range and a cell), recalculated
// workbook-wide (one formula names another sheet) and on the VM's active-sheet path, in nanoseconds
// per formula. Beside them: parsing the same texts once (the floor of a recalculation that parses),
// and building and ordering the graph alone at 25k, 50k and 100k formulas, whose cost per formula
// stays flat when the building is near-linear. Last, a mixed sheet: 33,300 =VLOOKUP(A{r},
// $G$1:$H$1000, 2, FALSE) cells over a 1,000-row key table, recalculated on the active-sheet path.
//
// Edits on the active-sheet path, each beside the first full recalculation of the same sheet (a
// chain A{r} = A{r-1}+1, a grid =left+above+1, and a mixed sheet of running sums SUM($B$1:B{r}),
// products, IF, SUMIF, COUNTIF, VLOOKUP and INDEX/MATCH into a 1,000-row table; 100,000 formulas
// each): one cell that no formula reads written, then recalculated; one cell with k dependents
// written, then recalculated; and the bytes of the sheet's dependency structures per formula.
//
// The same edits on the workbook-wide path: a chain of 100,000 formulas split over two sheets (the
// second half starts from the last cell of the first), a chain of one sheet started by a defined
// name, and 50,000 rows of VLOOKUP into a table on another sheet with the double of each.
#include "bench_timing.h"
#include "formula/formula_parser.h"
#include "formula/recalc_graph.h"
#include "formula/workbook_recalc.h"
#include "vm/vm_state.h"
#include "vm/workbook_ops/cell_writes.h"
#include "vm/workbook_ops/vm_recalc.h"
#include "workbook/sheet_registry.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

using namespace vorpane;

namespace {

constexpr int kRuns = 5;
constexpr uint32_t kFormulas = 100'000;
constexpr uint32_t kGridCols = 1'000;

template <class F>
double best_of_runs_ms(F&& f) {
  return bench::best_of_runs_ms(kRuns, f);
}

void report(const char* what, double ms, double formulas) {
  std::printf("%-58s %9.2f ms  %8.1f ns/formula\n", what, ms, ms * 1e6 / formulas);
}

// Formula texts by cell. The chain: A1 reads Data!A1, A{n} reads A{n-1}. The grid: row 1 holds
// numbers, every cell below reads the three cells above it.
struct Layout {
  std::vector<CellAddress> cells;
  std::vector<std::string> texts;
};

Layout chain(uint32_t n) {
  Layout l;
  for (uint32_t r = 1; r <= n; ++r) {
    l.cells.push_back({r, 1});
    l.texts.push_back(r == 1 ? "=Data!A1+1" : fmt::format("=A{}+1", r - 1));
  }
  return l;
}

Layout grid(uint32_t n) {
  Layout l;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t row = 2 + i / kGridCols;
    const uint32_t col = 2 + i % kGridCols;
    l.cells.push_back({row, col});
    if (i == 0) {
      l.texts.push_back("=Data!A1+A2");
    } else {
      l.texts.push_back(fmt::format("=SUM({}{}:{}{})+{}{}", column_letters(col - 1), row - 1, column_letters(col + 1),
                                    row - 1, column_letters(col), row - 1));
    }
  }
  return l;
}

PerSheet<SheetCells> workbook_of(const Layout& l) {
  PerSheet<SheetCells> sheets;
  sheets["data"].set_value(1, 1, Value::integer(1));
  SheetCells& s = sheets["sheet1"];
  for (uint32_t c = 1; c <= kGridCols + 2; ++c) s.set_value(1, c, Value::integer(c));
  for (size_t i = 0; i < l.cells.size(); ++i) s.set_formula(l.cells[i].row, l.cells[i].col, l.texts[i], Value());
  return sheets;
}

void bench_workbook_path(const char* name, const Layout& l) {
  PerSheet<SheetCells> sheets = workbook_of(l);
  const NameMap names;
  const PerSheet<NameMap> local;
  const StructuredReferenceMap tables;
  PerSheet<CellSet> changed;
  const double full = best_of_runs_ms([&] {
    auto r = recalculate_workbook(sheets, names, local, tables, changed, true);
    if (!r || !*r) std::abort();
  });
  report(fmt::format("workbook path, full, {}", name).c_str(), full, static_cast<double>(l.cells.size()));
  changed["data"].insert(1, 1);
  const double incremental = best_of_runs_ms([&] {
    auto r = recalculate_workbook(sheets, names, local, tables, changed, false);
    if (!r || !*r) std::abort();
  });
  report(fmt::format("workbook path, Data!A1 changed, {}", name).c_str(), incremental,
         static_cast<double>(l.cells.size()));
}

void bench_vm_path(const char* name, Layout l) {
  // The active-sheet path: the same cells without the cross-sheet formula.
  l.texts[0] = "=1";
  VmState state = new_vm_state();
  state.workbook.sheets["sheet1"] = workbook_of(l)["sheet1"];
  auto start = std::chrono::steady_clock::now();
  if (!vm_recalculate(state)) std::abort();
  const double first =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  report(fmt::format("active sheet, plan built + full run, {}", name).c_str(), first,
         static_cast<double>(l.cells.size()));
  const double incremental = best_of_runs_ms([&] {
    std::vector<std::vector<Value>> rows{{Value::integer(7)}};
    if (!write_value_block(state, "sheet1", l.cells[0].row, l.cells[0].col, std::move(rows))) std::abort();
    // The first formula is overwritten by a value: put it back the way a formula write would.
    if (!set_active_cell_formula(state, l.cells[0].row, l.cells[0].col, "=1")) std::abort();
    if (!vm_recalculate(state)) std::abort();
  });
  report(fmt::format("active sheet, formula rewritten + full run, {}", name).c_str(), incremental,
         static_cast<double>(l.cells.size()));
}

void bench_graph(const char* name, const Layout& full) {
  std::vector<std::shared_ptr<const FormulaExpr>> trees;
  trees.reserve(full.texts.size());
  for (const std::string& t : full.texts) trees.push_back(std::make_shared<const FormulaExpr>(*formula_parse_expr(t)));
  for (uint32_t n : {kFormulas / 4, kFormulas / 2, kFormulas}) {
    const double ms = best_of_runs_ms([&] {
      RecalcGraph g;
      for (uint32_t i = 0; i < n; ++i) g.add_formula("sheet1", full.cells[i].row, full.cells[i].col, trees[i]);
      build_recalc_graph(g);
      if (order_recalc_graph(g).size() != n) std::abort();
    });
    report(fmt::format("graph build + order, {}, {}k formulas", name, n / 1000).c_str(), ms, n);
  }
}

void bench_vlookup_sheet() {
  constexpr uint32_t kLookups = 33'300;
  constexpr uint32_t kTableRows = 1'000;
  VmState state = new_vm_state();
  SheetCells& s = state.workbook.sheets["sheet1"];
  for (uint32_t r = 1; r <= kTableRows; ++r) {
    s.set_value(r, 7, Value::integer(r));
    s.set_value(r, 8, Value::str(fmt::format("v{}", r)));
  }
  for (uint32_t r = 1; r <= kLookups; ++r) {
    s.set_value(r, 1, Value::integer((r * 7) % kTableRows + 1));
    s.set_formula(r, 2, fmt::format("=VLOOKUP(A{}, $G$1:$H$1000, 2, FALSE)", r), Value());
  }
  const auto start = std::chrono::steady_clock::now();
  if (!vm_recalculate(state)) std::abort();
  report("active sheet, plan built + full run, 33,300 VLOOKUP", bench::elapsed_ms(start), kLookups);
  const double rerun = best_of_runs_ms([&] {
    std::vector<std::vector<Value>> rows{{Value::integer(5)}};
    if (!write_value_block(state, "sheet1", 1, 1, std::move(rows))) std::abort();
    if (!vm_recalculate(state)) std::abort();
  });
  report("active sheet, A1 written + run, 33,300 VLOOKUP", rerun, kLookups);
  const Value* probe = state.workbook.sheets["sheet1"].find_value(kLookups, 2);
  if (probe == nullptr || !probe->is_str()) {
    std::fprintf(stderr, "VLOOKUP sheet: %s\n", probe ? value_debug_text(*probe).c_str() : "no value");
    std::abort();
  }
}

// The bytes of a sheet's plan (the shared parse trees not counted): its formulas with their order,
// and the dependency structures proper (cells to readers, range references and their index).
size_t plan_node_bytes(const RecalcPlan& plan) {
  return sizeof(RecalcPlan) + plan.nodes.capacity() * sizeof(RecalcNode) + plan.order.capacity() * sizeof(size_t);
}
size_t plan_dependency_bytes(const RecalcPlan& plan) {
  return plan.range_dependents.capacity() * sizeof(RangeDependent) + plan.range_index.bytes() +
         plan.node_by_cell.bytes() + plan.dependents_by_cell.bytes();
}

struct EditShape {
  const char* name;
  VmState state;
  uint32_t formulas = 0;
  CellAddress unread;     // a cell no formula reads
  CellAddress k_cell;     // a value cell with k dependents
  uint32_t k = 0;
  CellAddress probe;      // a formula cell whose value shows that the k edit arrived
};

// The k edit of the chain shapes: C1 holds a value read by a chain of three below it; J1 is read by
// no formula.
template <class Shape>
void add_k_chain(Shape& e, SheetCells& s) {
  s.set_value(1, 3, Value::integer(1));
  for (uint32_t r = 2; r <= 4; ++r) s.set_formula(r, 3, fmt::format("=C{}+1", r - 1), Value());
  e.unread = {1, 10};
  e.k_cell = {1, 3};
  e.k = 3;
  e.probe = {4, 3};
}

EditShape chain_edit_shape() {
  // A1 holds the value; A2..A{n+1} each add 1 to the cell above. The k edit is a value written
  // into a second short chain in column C whose last three cells read it.
  EditShape e{"chain", new_vm_state()};
  SheetCells& s = e.state.workbook.sheets["sheet1"];
  s.set_value(1, 1, Value::integer(1));
  for (uint32_t r = 2; r <= kFormulas - 2; ++r) s.set_formula(r, 1, fmt::format("=A{}+1", r - 1), Value());
  add_k_chain(e, s);
  e.formulas = kFormulas;
  return e;
}

EditShape grid_edit_shape() {
  // Row 1 and column 1 hold values; every other cell of 100 rows x 1,000 columns reads its left and
  // upper neighbours. The last column's top value has the 100 cells below it as dependents.
  EditShape e{"grid", new_vm_state()};
  SheetCells& s = e.state.workbook.sheets["sheet1"];
  constexpr uint32_t kRows = kFormulas / kGridCols;
  for (uint32_t c = 1; c <= kGridCols + 1; ++c) s.set_value(1, c, Value::integer(c));
  for (uint32_t r = 2; r <= kRows + 1; ++r) s.set_value(r, 1, Value::integer(r));
  for (uint32_t r = 2; r <= kRows + 1; ++r) {
    for (uint32_t c = 2; c <= kGridCols + 1; ++c) {
      s.set_formula(r, c, fmt::format("={}{}+{}{}+1", column_letters(c - 1), r, column_letters(c), r - 1), Value());
    }
  }
  e.formulas = kRows * kGridCols;
  e.unread = {1, kGridCols + 5};
  e.k_cell = {1, kGridCols + 1};
  e.k = kRows;
  e.probe = {kRows + 1, kGridCols + 1};
  return e;
}

EditShape mixed_edit_shape() {
  // 3,334 rows of 30 formulas: a product, a running sum over the products, and 28 of IF, SUMIF,
  // COUNTIF, VLOOKUP and INDEX/MATCH into the key table AH1:AI1000.
  EditShape e{"mixed", new_vm_state()};
  SheetCells& s = e.state.workbook.sheets["sheet1"];
  constexpr uint32_t kTableRows = 1'000;
  constexpr uint32_t kPerRow = 30;
  constexpr uint32_t kRows = (kFormulas + kPerRow - 1) / kPerRow;
  for (uint32_t r = 1; r <= kTableRows; ++r) {
    s.set_value(r, 34, Value::integer(r));
    s.set_value(r, 35, Value::integer(r * 3));
  }
  static constexpr const char* kKinds[] = {
      "=IF(A{0}>500,B{0},A{0})",
      "=SUMIF($AH$1:$AH$1000,\"<\"&A{0},$AI$1:$AI$1000)",
      "=COUNTIF($AH$1:$AH$1000,\">\"&A{0})",
      "=VLOOKUP(A{0},$AH$1:$AI$1000,2,FALSE)",
      "=INDEX($AI$1:$AI$1000,MATCH(A{0},$AH$1:$AH$1000,0))",
      "=A{0}*3",
      "=IF(B{0}>C{0},1,0)",
  };
  uint32_t placed = 0;
  for (uint32_t r = 1; r <= kRows; ++r) {
    s.set_value(r, 1, Value::integer((r * 7) % kTableRows + 1));
    s.set_formula(r, 2, fmt::format("=A{}*2", r), Value());
    s.set_formula(r, 3, fmt::format("=SUM($B$1:B{})", r), Value());
    placed += 2;
    for (uint32_t j = 0; j < kPerRow - 2 && placed < kFormulas; ++j, ++placed) {
      s.set_formula(r, 4 + j, fmt::format(fmt::runtime(kKinds[j % std::size(kKinds)]), r), Value());
    }
  }
  e.formulas = placed;
  e.unread = {1, 60};
  e.k_cell = {kRows, 1};
  e.k = kPerRow;  // the row's own formulas
  e.probe = {kRows, 2};
  return e;
}

double write_and_recalculate_ms(VmState& state, CellAddress cell, int64_t& next) {
  return best_of_runs_ms([&] {
    if (!set_active_sheet_cell(state, cell.row, cell.col, Value::integer(next++))) std::abort();
    if (!vm_recalculate(state)) std::abort();
  });
}

void bench_edits(EditShape e) {
  const double n = e.formulas;
  const auto start = std::chrono::steady_clock::now();
  if (!vm_recalculate(e.state)) std::abort();
  const double full = bench::elapsed_ms(start);
  report(fmt::format("edits, {}: first full recalculation", e.name).c_str(), full, n);
  int64_t next = 1000;
  const double unread = write_and_recalculate_ms(e.state, e.unread, next);
  report(fmt::format("edits, {}: unread cell written + recalculate", e.name).c_str(), unread, n);
  const double k_ms = write_and_recalculate_ms(e.state, e.k_cell, next);
  report(fmt::format("edits, {}: cell with k={} dependents written + recalculate", e.name, e.k).c_str(), k_ms, n);
  // The value of the last k edit must have reached its dependents.
  const Value* probe = e.state.workbook.sheets["sheet1"].find_value(e.probe.row, e.probe.col);
  if (probe == nullptr || !(probe->is_integer() || probe->is_float())) std::abort();
  const auto& plans = e.state.workbook.formula.recalc_plans;
  auto it = plans.find("sheet1");
  if (it == plans.end() || !it->second) std::abort();
  std::printf("%-58s %9.1f bytes/formula\n", fmt::format("edits, {}: dependency structures", e.name).c_str(),
              static_cast<double>(plan_dependency_bytes(*it->second)) / n);
  std::printf("%-58s %9.1f bytes/formula\n", fmt::format("edits, {}: formulas and order of the plan", e.name).c_str(),
              static_cast<double>(plan_node_bytes(*it->second)) / n);
}

// A workbook-path shape: the cells written are on `edit_sheet`, the probe on `probe_sheet`.
struct WorkbookEditShape {
  const char* name;
  VmState state;
  uint32_t formulas = 0;
  const char* edit_sheet = "sheet1";
  CellAddress unread;
  CellAddress k_cell;
  uint32_t k = 0;
  const char* probe_sheet = "sheet1";
  CellAddress probe;
  // The probe's value after the k cell was given `written`; nothing means written + k.
  double (*expected)(int64_t written) = nullptr;
};

WorkbookEditShape two_sheet_chain_shape() {
  // Sheet1!A1 holds the value, A2..A50000 each add 1 to the cell above; Sheet2!A1 reads
  // Sheet1!A50000 and its column goes on the same way. The k edit is Sheet1!C1, read by a chain of
  // three on Sheet2.
  WorkbookEditShape e{"two-sheet chain", new_vm_state()};
  add_sheet(e.state.workbook, "Sheet2");
  constexpr uint32_t kHalf = kFormulas / 2;
  SheetCells& s1 = e.state.workbook.sheets["sheet1"];
  SheetCells& s2 = e.state.workbook.sheets["sheet2"];
  s1.set_value(1, 1, Value::integer(1));
  for (uint32_t r = 2; r <= kHalf; ++r) s1.set_formula(r, 1, fmt::format("=A{}+1", r - 1), Value());
  s2.set_formula(1, 1, fmt::format("=Sheet1!A{}+1", kHalf), Value());
  for (uint32_t r = 2; r <= kHalf; ++r) s2.set_formula(r, 1, fmt::format("=A{}+1", r - 1), Value());
  s1.set_value(1, 3, Value::integer(1));
  s2.set_formula(1, 3, "=Sheet1!C1+1", Value());
  for (uint32_t r = 2; r <= 3; ++r) s2.set_formula(r, 3, fmt::format("=C{}+1", r - 1), Value());
  e.formulas = 2 * kHalf - 1 + 3;
  e.unread = {1, 10};
  e.k_cell = {1, 3};
  e.k = 3;
  e.probe_sheet = "sheet2";
  e.probe = {3, 3};
  return e;
}

WorkbookEditShape named_chain_shape() {
  // One sheet: A2 reads the defined name start (Sheet1!$Z$1), A3..A100001 each add 1 to the cell
  // above. The k edit is C1, read by a chain of three.
  WorkbookEditShape e{"chain with a name", new_vm_state()};
  SheetCells& s = e.state.workbook.sheets["sheet1"];
  e.state.workbook.workbook_names.insert_or_assign("start", "Sheet1!$Z$1");
  s.set_value(1, 26, Value::integer(1));
  s.set_formula(2, 1, "=start+1", Value());
  for (uint32_t r = 3; r <= kFormulas - 2; ++r) s.set_formula(r, 1, fmt::format("=A{}+1", r - 1), Value());
  add_k_chain(e, s);
  e.formulas = kFormulas;
  return e;
}

WorkbookEditShape lookup_shape() {
  // Data!A1:B1000 is a key table (key i, value 10 i). Sheet2 has 50,000 rows of
  // VLOOKUP(MOD(Sheet1!A{r},1000)+1, Data!$A$1:$B$1000, 2, FALSE) and the double of it, so every
  // row reads a range of another sheet. The k edit is Sheet1!A7, read by the two formulas of its row.
  WorkbookEditShape e{"lookups into another sheet", new_vm_state()};
  add_sheet(e.state.workbook, "Sheet2");
  add_sheet(e.state.workbook, "Data");
  constexpr uint32_t kRows = kFormulas / 2;
  SheetCells& keys = e.state.workbook.sheets["sheet1"];
  SheetCells& out = e.state.workbook.sheets["sheet2"];
  SheetCells& data = e.state.workbook.sheets["data"];
  for (uint32_t r = 1; r <= 1000; ++r) {
    data.set_value(r, 1, Value::integer(r));
    data.set_value(r, 2, Value::integer(10 * r));
  }
  for (uint32_t r = 1; r <= kRows; ++r) {
    keys.set_value(r, 1, Value::integer((r * 7) % 1000));
    out.set_formula(r, 2, fmt::format("=VLOOKUP(MOD(Sheet1!A{},1000)+1,Data!$A$1:$B$1000,2,FALSE)", r), Value());
    out.set_formula(r, 3, fmt::format("=B{}*2", r), Value());
  }
  e.formulas = 2 * kRows;
  e.unread = {1, 10};
  e.k_cell = {7, 1};
  e.k = 2;
  e.probe_sheet = "sheet2";
  e.probe = {7, 3};
  e.expected = [](int64_t written) { return static_cast<double>((written % 1000 + 1) * 10 * 2); };
  return e;
}

WorkbookEditShape mixed_workbook_shape() {
  // The mixed sheet with one cross-sheet reference (Sheet2!A1 reads the last running sum), which
  // puts it on the workbook-wide road: its running sums are ranges over formula cells.
  EditShape m = mixed_edit_shape();
  WorkbookEditShape e{"mixed sheet + a cross-sheet reference", std::move(m.state)};
  add_sheet(e.state.workbook, "Sheet2");
  e.state.workbook.sheets["sheet2"].set_formula(1, 1, fmt::format("=Sheet1!C{}", m.k_cell.row), Value());
  e.formulas = m.formulas + 1;
  e.unread = m.unread;
  e.k_cell = m.k_cell;
  e.k = m.k + 1;
  e.probe = m.probe;
  e.expected = [](int64_t written) { return static_cast<double>(written * 2); };
  return e;
}

// The workbook graph alone (build + order) over the formulas of a shape's sheets.
void bench_graph_of(const char* name, VmState& state) {
  std::vector<std::tuple<std::string, uint32_t, uint32_t, std::shared_ptr<const FormulaExpr>>> formulas;
  for (const auto& [key, cells] : state.workbook.sheets) {
    cells.for_each_formula([&](uint32_t row, uint32_t col, std::string_view text) {
      formulas.emplace_back(key, row, col, std::make_shared<const FormulaExpr>(*formula_parse_expr(text)));
    });
  }
  const double ms = best_of_runs_ms([&] {
    RecalcGraph g;
    for (const auto& [key, row, col, tree] : formulas) g.add_formula(key, row, col, tree);
    build_recalc_graph(g);
    if (order_recalc_graph(g).size() != formulas.size()) std::abort();
  });
  report(fmt::format("graph build + order, {}", name).c_str(), ms, static_cast<double>(formulas.size()));
}

void bench_workbook_edits(WorkbookEditShape e) {
  const double n = e.formulas;
  const auto start = std::chrono::steady_clock::now();
  if (!vm_recalculate(e.state)) std::abort();
  report(fmt::format("workbook edits, {}: first full recalculation", e.name).c_str(), bench::elapsed_ms(start), n);
  int64_t next = 1000;
  const auto write_and_recalculate = [&](CellAddress cell) {
    return best_of_runs_ms([&] {
      if (!write_cell_checked(e.state, e.edit_sheet, cell.row, cell.col, Value::integer(next++))) std::abort();
      if (!vm_recalculate(e.state)) std::abort();
    });
  };
  report(fmt::format("workbook edits, {}: unread cell written + recalculate", e.name).c_str(),
         write_and_recalculate(e.unread), n);
  const double k_ms = write_and_recalculate(e.k_cell);
  report(fmt::format("workbook edits, {}: k={} dependents written + recalculate", e.name, e.k).c_str(), k_ms, n);
  // The last k edit must have reached its dependents: the probe is the written value plus k.
  const Value* probe = e.state.workbook.sheets[e.probe_sheet].find_value(e.probe.row, e.probe.col);
  const double expected = e.expected != nullptr ? e.expected(next - 1) : static_cast<double>(next - 1 + e.k);
  const bool arrived = probe != nullptr && ((probe->is_float() && probe->as_float() == expected) ||
                                            (probe->is_integer() && static_cast<double>(probe->as_integer()) == expected));
  if (!arrived) {
    std::fprintf(stderr, "%s: probe %s\n", e.name, probe ? value_debug_text(*probe).c_str() : "missing");
    std::abort();
  }
}

}  // namespace

int main(int argc, char** argv) {
  // "graph": the workbook graph's build + order alone (chain, grid, mixed), for instruction counts.
  // A second argument names one shape (chain, grid or mixed).
  if (argc > 1 && std::string(argv[1]) == "graph") {
    const std::string only = argc > 2 ? argv[2] : "";
    if (only.empty() || only == "chain") bench_graph("chain", chain(kFormulas));
    if (only.empty() || only == "grid") bench_graph("grid", grid(kFormulas));
    if (only.empty() || only == "mixed") {
      WorkbookEditShape mixed = mixed_workbook_shape();
      bench_graph_of(mixed.name, mixed.state);
    }
    return 0;
  }
  // "first <chain|grid|mixed>": that shape's first full recalculation alone, for profiles.
  if (argc > 2 && std::string(argv[1]) == "first") {
    const std::string only = argv[2];
    const auto built = std::chrono::steady_clock::now();
    EditShape e = only == "chain" ? chain_edit_shape() : only == "grid" ? grid_edit_shape() : mixed_edit_shape();
    std::printf("%-58s %9.2f ms\n", "set-up", bench::elapsed_ms(built));
    const auto start = std::chrono::steady_clock::now();
    if (!vm_recalculate(e.state)) std::abort();
    report(fmt::format("{}: first full recalculation", e.name).c_str(), bench::elapsed_ms(start), e.formulas);
    if (argc > 3) {  // then the edits of the shape, for their profiles
      int64_t next = 1000;
      report("unread cell written + recalculate", write_and_recalculate_ms(e.state, e.unread, next), e.formulas);
      report("k cell written + recalculate", write_and_recalculate_ms(e.state, e.k_cell, next), e.formulas);
    }
    std::fflush(stdout);
    std::_Exit(0);  // a profile of the run alone: the tear-down is not timed
  }
  bench_workbook_edits(two_sheet_chain_shape());
  bench_workbook_edits(named_chain_shape());
  bench_workbook_edits(lookup_shape());
  {
    WorkbookEditShape mixed = mixed_workbook_shape();
    bench_graph_of(mixed.name, mixed.state);
    bench_workbook_edits(std::move(mixed));
  }
  // "workbook": the workbook-path edits alone.
  if (argc > 1 && std::string(argv[1]) == "workbook") return 0;
  bench_edits(chain_edit_shape());
  bench_edits(grid_edit_shape());
  bench_edits(mixed_edit_shape());
  // `edits` alone: the three edit shapes, for profiling their first runs.
  if (argc > 1 && std::string(argv[1]) == "edits") return 0;

  const Layout chain_layout = chain(kFormulas);
  const Layout grid_layout = grid(kFormulas);

  for (const auto& [name, layout] : {std::pair{"chain", &chain_layout}, std::pair{"grid", &grid_layout}}) {
    const double parse = best_of_runs_ms([&] {
      for (const std::string& t : layout->texts) {
        if (!formula_parse_expr(t)) std::abort();
      }
    });
    report(fmt::format("reference: parse the texts once, {}", name).c_str(), parse, kFormulas);
    bench_workbook_path(name, *layout);
    bench_vm_path(name, *layout);
    bench_graph(name, *layout);
  }
  bench_vlookup_sheet();
  return 0;
}
