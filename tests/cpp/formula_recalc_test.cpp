// Workbook-wide recalculation: the graph and its order, the dirty set, and recalculate_workbook
// over several sheets with names, table references, cycles and failures.
#include "formula/formula_parser.h"
#include "formula/recalc_graph.h"
#include "formula/workbook_collect.h"
#include "formula/workbook_recalc.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace vorpane {
namespace {

// A parse failure is recorded without ending the test, and an empty expression stands in, so
// callers get a non-null pointer either way.
std::shared_ptr<const FormulaExpr> tree(const std::string& text) {
  auto e = formula_parse_expr(text);
  EXPECT_TRUE(e.has_value()) << text;
  return std::make_shared<const FormulaExpr>(e ? std::move(*e) : FormulaExpr());
}

// Writes nodes as sheet!RrowCcol joined by single spaces, in the order of the ids given, so a
// whole evaluation order can be compared as one string.
std::string nodes_text(const RecalcGraph& g, const std::vector<FormulaId>& ids) {
  std::string out;
  for (FormulaId id : ids) {
    const FormulaNode n = g.node(id);
    out += fmt::format("{}{}!R{}C{}", out.empty() ? "" : " ", n.sheet, n.row, n.col);
  }
  return out;
}

// The edges have to be built before ordering, because add_formula comes first in these tests and
// the order depends on who reads whom.
std::string order_text(RecalcGraph& g) {
  build_recalc_graph(g);
  return nodes_text(g, order_recalc_graph(g));
}

// None of these formulas reads a cell, so the order is purely the tie-break: sheet name, then row,
// then column. Names compare as text, which puts sheet10 before sheet2, and R1C2 comes before R2C1
// because the row decides first.
TEST(RecalcGraph, ReadyFormulasInNodeOrder) {
  RecalcGraph g;
  g.add_formula("s", 1, 2, tree("=1"));
  g.add_formula("s", 2, 1, tree("=2"));
  g.add_formula("s", 1, 1, tree("=3"));
  g.add_formula("r", 1, 1, tree("=4"));
  g.add_formula("sheet2", 1, 1, tree("=5"));
  g.add_formula("sheet10", 1, 1, tree("=6"));
  EXPECT_EQ(order_text(g), "r!R1C1 s!R1C1 s!R1C2 s!R2C1 sheet10!R1C1 sheet2!R1C1");
}

// Formulas are added bottom first, so insertion order cannot pass for the right answer. Data!B5
// reads nothing and goes first; it releases Data!A2, then sheet1's A1, then B1 and C1, and D1
// last, once both arms are done.
TEST(RecalcGraph, DependenciesAcrossSheetsDiamondsAndRanges) {
  RecalcGraph g;
  g.add_formula("sheet1", 1, 4, tree("=B1+C1"));         // D1: the diamond's bottom
  g.add_formula("sheet1", 1, 2, tree("=A1*2"));          // B1
  g.add_formula("sheet1", 1, 3, tree("=A1*3+Data!A1"));  // C1
  g.add_formula("sheet1", 1, 1, tree("=Data!A2"));       // A1
  g.add_formula("data", 2, 1, tree("=SUM(Data!B1:B9)+B5+B5"));
  g.add_formula("data", 5, 2, tree("=7"));
  EXPECT_EQ(order_text(g), "data!R5C2 data!R2C1 sheet1!R1C1 sheet1!R1C2 sheet1!R1C3 sheet1!R1C4");
  // B5 counts once for data!A2 however often and however it is read.
  g.add_formula("data", 9, 9, tree("=1"));
  // The graph is built again because a formula was added after the previous build. The new cell,
  // I9, lies outside B1:B9 and so does not raise the in-degree of data!A2.
  build_recalc_graph(g);
  EXPECT_EQ(g.in_degree(*g.find_formula("data", 2, 1)), 1u);
  EXPECT_EQ(g.in_degree(*g.find_formula("sheet1", 1, 4)), 2u);
  // Data!A1 holds no formula, so it adds nothing to the in-degree of C1, yet its reader must still
  // be found.
  const auto readers = g.dependents_of("data", 1, 1);  // a plain cell read by C1
  ASSERT_EQ(readers.size(), 1u);
  EXPECT_EQ(readers[0], (FormulaNode{"sheet1", 1, 3}));
  EXPECT_EQ(collect_ready_nodes(g).size(), 2u);  // data!B5, data!I9
}

// I9 is the one formula that waits for nothing. The cyclic cells follow in node order: A1, B1, C3,
// E5. A9 is released by B1, and A8 comes after A9 despite its smaller row, because it waits for
// it.
TEST(RecalcGraph, CyclesAndWhatDependsOnThemGoLast) {
  RecalcGraph g;
  g.add_formula("s", 1, 2, tree("=A1+1"));  // B1
  g.add_formula("s", 1, 1, tree("=B1+1"));  // A1
  g.add_formula("s", 5, 5, tree("=E5+1"));  // E5 reads itself
  g.add_formula("s", 9, 1, tree("=B1"));    // depends on the cycle
  g.add_formula("s", 3, 3, tree("=SUM(C1:C5)"));  // C3 inside its own range
  g.add_formula("s", 9, 9, tree("=1"));
  g.add_formula("s", 8, 1, tree("=A9*2"));  // depends on what depends on the cycle
  EXPECT_EQ(order_text(g), "s!R9C9 s!R1C1 s!R1C2 s!R3C3 s!R5C5 s!R9C1 s!R8C1");
  std::vector<bool> on_cycle;
  order_recalc_graph(g, &on_cycle);
  // The flags are indexed by FormulaId, which is the order of the add_formula calls, not by
  // position in the evaluation order. A9 and A8 wait on a cycle without being part of one, so
  // theirs are false.
  EXPECT_EQ(on_cycle, (std::vector<bool>{true, true, true, false, true, false, false}));

  // on_cycle still holds seven flags from the call above. An acyclic graph must clear them, since
  // an empty vector is how callers learn that there is no cycle.
  RecalcGraph acyclic;
  acyclic.add_formula("s", 1, 1, tree("=B1+1"));
  build_recalc_graph(acyclic);
  order_recalc_graph(acyclic, &on_cycle);
  EXPECT_TRUE(on_cycle.empty());
}

// Lists the dirty cells by ascending FormulaId, so expected lists follow the order of the
// add_formula calls. The sheet is left out of the text, which suits graphs that keep their
// formulas on one sheet.
std::vector<std::string> dirty_names(RecalcGraph& g, const PerSheet<CellSet>& changed, bool full = false) {
  build_recalc_graph(g);
  const std::vector<bool> dirty = collect_dirty_formulas(g, changed, full);
  std::vector<std::string> out;
  for (FormulaId id = 0; id < g.formula_count(); ++id) {
    if (dirty[id]) out.push_back(fmt::format("R{}C{}", g.row_of(id), g.col_of(id)));
  }
  return out;
}

TEST(RecalcGraph, DirtyFormulasAreThoseTheChangesReach) {
  RecalcGraph g;
  g.add_formula("sheet1", 1, 3, tree("=SUM(A1:A5)"));  // C1
  g.add_formula("sheet1", 1, 4, tree("=C1*2"));        // D1
  g.add_formula("sheet1", 1, 5, tree("=A1"));          // E1
  PerSheet<CellSet> changed;
  // The key is in another case than the graph's sheet name and must still match. A2 lies in A1:A5,
  // so C1 is dirty and D1 follows through C1, while E1 reads just A1 and stays clean.
  changed["SHEET1"].insert(2, 1);
  EXPECT_EQ(dirty_names(g, changed), (std::vector<std::string>{"R1C3", "R1C4"}));
  changed.clear();
  changed["sheet1"].insert(99, 99);
  EXPECT_TRUE(dirty_names(g, changed).empty());
  // With full set, the three formulas are dirty even though nothing reads the changed cell R99C99.
  EXPECT_EQ(dirty_names(g, changed, true).size(), 3u);
  // A changed formula cell is not dirty itself.
  changed.clear();
  changed["sheet1"].insert(1, 3);
  EXPECT_EQ(dirty_names(g, changed), (std::vector<std::string>{"R1C4"}));
}

TEST(RecalcGraph, ManyChangesAgainstManyRanges) {
  // Enough (changed cell, range) pairs that the search sorts the changes and asks each range.
  RecalcGraph g;
  for (uint32_t r = 1; r <= 1200; ++r) g.add_formula("s", r, 10, tree(fmt::format("=SUM(A{}:B{})", r, r)));
  PerSheet<CellSet> changed;
  // Changes in column B hit the range of their own row, on odd rows alone, which gives 600 dirty
  // formulas ending at row 1199. The 1200 changes in column E lie outside A:B and must not mark
  // anything.
  for (uint32_t r = 1; r <= 1200; r += 2) changed["s"].insert(r, 2);
  for (uint32_t r = 1; r <= 1200; ++r) changed["s"].insert(r, 5);
  const auto dirty = dirty_names(g, changed);
  ASSERT_EQ(dirty.size(), 600u);
  EXPECT_EQ(dirty.front(), "R1C10");
  EXPECT_EQ(dirty.back(), "R1199C10");
}

// The graph of random workbooks against the graph with every range expanded into one read per
// formula cell inside it (the plain construction, kept here only): the same in_degree, order,
// dependents and dirty sets, across sheets, with ranges holding their reader and cycles.
struct ModelRef {
  uint32_t sheet;
  CellRect rect;
  bool cell;
};
// A formula of the model. Its index in the vector equals its FormulaId in the graph, because both
// are filled in the same order.
struct ModelFormula {
  uint32_t sheet;
  uint32_t row;
  uint32_t col;
  std::vector<ModelRef> refs;
};

// Turns a row and a column into A1 text, so row 3, column 2 gives B3. It writes a single letter
// and therefore holds for columns 1 to 26; the test stays within 6.
std::string a1(uint32_t row, uint32_t col) { return fmt::format("{}{}", static_cast<char>('A' + col - 1), row); }

TEST(RecalcGraph, RangesKeptWholeGiveTheExpandedGraph) {
  const std::vector<std::string> sheets{"sheet2", "b", "sheet10", "a"};  // ranked a, b, sheet10, sheet2
  // The fixed seed repeats the same workbooks on each run with the same standard library, so the
  // round number in a failure message is enough to find the case again.
  std::mt19937 rng(43);
  const auto pick = [&](uint32_t lo, uint32_t hi) { return std::uniform_int_distribution<uint32_t>(lo, hi)(rng); };
  for (int round = 0; round < 150; ++round) {
    const uint32_t rows = pick(2, 30);
    const uint32_t cols = pick(1, 6);
    std::vector<ModelFormula> fs;
    std::set<std::tuple<uint32_t, uint32_t, uint32_t>> taken;
    const uint32_t count = pick(1, 120);
    for (uint32_t i = 0; i < count; ++i) {
      // Most formulas on one sheet, so that ranges hold long runs of them.
      ModelFormula f{pick(0, 5) < 3 ? 0 : pick(0, 3), pick(1, rows), pick(1, cols), {}};
      // A cell can hold one formula, so a repeated position is dropped before its references are
      // drawn. The workbook may end up with fewer formulas than count.
      if (!taken.insert({f.sheet, f.row, f.col}).second) continue;
      for (uint32_t k = pick(0, 3); k > 0; --k) {
        const uint32_t sheet = pick(0, 4) == 0 ? pick(0, 3) : f.sheet;
        if (pick(0, 1) == 0) {
          const uint32_t r = pick(1, rows);
          const uint32_t c = pick(1, cols);
          f.refs.push_back({sheet, CellRect{r, c, r, c}, true});
        } else {
          // Tall running sums, windows and whole blocks, with and without their reader.
          const uint32_t r1 = pick(0, 2) == 0 ? 1 : pick(1, rows);
          const uint32_t c1 = pick(1, cols);
          const uint32_t r2 = pick(0, 2) == 0 ? f.row : pick(1, rows);
          const uint32_t c2 = pick(1, cols);
          // The corners are put in order because the membership test needs first <= last: rows 7
          // and 3 become 3 to 7.
          f.refs.push_back({sheet, CellRect{std::min(r1, r2), std::min(c1, c2), std::max(r1, r2), std::max(c1, c2)}, false});
        }
      }
      fs.push_back(std::move(f));
    }
    RecalcGraph g;
    for (const ModelFormula& f : fs) {
      std::string text = "=1";
      for (const ModelRef& r : f.refs) {
        // A reference to the formula's own sheet is written without its prefix about half the
        // time, so both spellings must lead to the same edge.
        const std::string prefix = r.sheet == f.sheet && pick(0, 1) == 0 ? "" : sheets[r.sheet] + "!";
        text += r.cell ? fmt::format("+{}{}", prefix, a1(r.rect.first_row, r.rect.first_col))
                       : fmt::format("+SUM({}{}:{})", prefix, a1(r.rect.first_row, r.rect.first_col),
                                     a1(r.rect.last_row, r.rect.last_col));
      }
      g.add_formula(sheets[f.sheet], f.row, f.col, tree(text));
    }
    build_recalc_graph(g);
    const size_t n = fs.size();
    const auto in_rect = [](const CellRect& r, uint32_t row, uint32_t col) {
      return row >= r.first_row && row <= r.last_row && col >= r.first_col && col <= r.last_col;
    };
    // The formulas each formula reads, with ranges expanded cell by cell. A set counts a formula
    // once even if several references cover it, and a range that holds its own reader puts the
    // reader's index in its own set.
    std::vector<std::set<size_t>> reads(n);
    for (size_t i = 0; i < n; ++i) {
      for (const ModelRef& r : fs[i].refs) {
        for (size_t j = 0; j < n; ++j) {
          if (fs[j].sheet == r.sheet && in_rect(r.rect, fs[j].row, fs[j].col)) reads[i].insert(j);
        }
      }
    }
    // Compares sheets by name rather than by index, because the list of names is deliberately not
    // sorted.
    const auto before = [&](size_t a, size_t b) {
      return std::tie(sheets[fs[a].sheet], fs[a].row, fs[a].col) < std::tie(sheets[fs[b].sheet], fs[b].row, fs[b].col);
    };
    std::vector<size_t> waiting(n);
    for (size_t i = 0; i < n; ++i) {
      // The in-degrees are compared here, before the ordering below counts these values down.
      waiting[i] = reads[i].size();
      EXPECT_EQ(g.in_degree(static_cast<FormulaId>(i)), waiting[i]) << "round " << round;
    }
    // Kahn; then the formulas on a cycle (those that reach themselves) by node order, and Kahn
    // again from them for what only waited on them.
    std::vector<size_t> order;
    for (size_t i = 0; i < n; ++i) {
      if (waiting[i] == 0) order.push_back(i);
    }
    std::sort(order.begin(), order.end(), before);
    std::vector<bool> cyclic(n, false);
    // Walks the order from head while appending to it, hence the index loop. Readers are sorted
    // before being released, so ties come out in node order. Cyclic formulas are skipped because
    // they are placed by hand; releasing them here would list them twice.
    const auto run = [&](size_t head) {
      for (; head < order.size(); ++head) {
        std::vector<size_t> readers;
        for (size_t j = 0; j < n; ++j) {
          if (reads[j].contains(order[head]) && !cyclic[j]) readers.push_back(j);
        }
        std::sort(readers.begin(), readers.end(), before);
        for (size_t j : readers) {
          if (--waiting[j] == 0) order.push_back(j);
        }
      }
    };
    run(0);
    const size_t ready = order.size();
    for (size_t i = 0; i < n; ++i) {
      // What still waits after the first pass is either on a cycle or downstream of one; the
      // search below tells them apart.
      if (waiting[i] == 0) continue;
      std::set<size_t> seen;
      // The search starts from what i reads, not from i itself, so meeting i proves a real path
      // back to it. The seen set lets the search end when it runs into a cycle that does not
      // include i.
      std::vector<size_t> work(reads[i].begin(), reads[i].end());  // what i reads, and so on
      while (!work.empty() && !cyclic[i]) {
        const size_t x = work.back();
        work.pop_back();
        if (x == i) cyclic[i] = true;
        if (!seen.insert(x).second) continue;
        work.insert(work.end(), reads[x].begin(), reads[x].end());
      }
      if (cyclic[i]) order.push_back(i);
    }
    // Sorts just the cyclic tail and leaves the formulas of the first pass in place. The second
    // pass then starts at that tail and releases what waited on it.
    std::sort(order.begin() + static_cast<ptrdiff_t>(ready), order.end(), before);
    run(ready);
    ASSERT_EQ(order.size(), n) << "round " << round;
    std::vector<bool> on_cycle;
    const std::vector<FormulaId> got = order_recalc_graph(g, &on_cycle);
    EXPECT_EQ(std::vector<size_t>(got.begin(), got.end()), order) << "round " << round;
    // An empty result means no cycle, so it is widened to n false flags to compare with the model.
    if (on_cycle.empty()) on_cycle.assign(n, false);
    EXPECT_EQ(on_cycle, cyclic) << "round " << round;

    // Dependents of every cell, and the dirty set of a few changed cells.
    const auto readers_of = [&](uint32_t sheet, uint32_t row, uint32_t col) {
      const bool formula = taken.contains({sheet, row, col});
      std::vector<size_t> out;
      for (size_t i = 0; i < n; ++i) {
        for (const ModelRef& r : fs[i].refs) {
          if (r.sheet == sheet && in_rect(r.rect, row, col) && (r.cell || formula)) {
            out.push_back(i);
            break;
          }
        }
      }
      return out;
    };
    // Asks about each cell of the grid on the four sheets, including cells without a formula and
    // cells that nobody reads.
    for (uint32_t sheet = 0; sheet < 4; ++sheet) {
      for (uint32_t row = 1; row <= rows; ++row) {
        for (uint32_t col = 1; col <= cols; ++col) {
          std::vector<size_t> want = readers_of(sheet, row, col);
          std::sort(want.begin(), want.end(), before);
          std::string want_text;
          for (size_t i : want) want_text += fmt::format("{}!{} ", sheets[fs[i].sheet], a1(fs[i].row, fs[i].col));
          std::string got_text;
          for (const FormulaNode& d : g.dependents_of(sheets[sheet], row, col)) got_text += fmt::format("{}!{} ", d.sheet, a1(d.row, d.col));
          EXPECT_EQ(got_text, want_text) << "round " << round << " " << sheets[sheet] << "!" << a1(row, col);
        }
      }
    }
    PerSheet<CellSet> changed;
    std::vector<bool> want(n, false);
    std::vector<size_t> work;
    for (uint32_t k = pick(1, 4); k > 0; --k) {
      const uint32_t sheet = pick(0, 3);
      const uint32_t row = pick(1, rows);
      const uint32_t col = pick(1, cols);
      changed[sheets[sheet]].insert(row, col);
      for (size_t i = 0; i < n; ++i) {
        for (const ModelRef& r : fs[i].refs) {
          // Here a range counts even when the changed cell holds no formula, unlike in readers_of.
          // The changed formula itself is marked only if something leads back to it, such as a
          // range that contains it.
          if (r.sheet == sheet && in_rect(r.rect, row, col) && !want[i]) {
            want[i] = true;
            work.push_back(i);
          }
        }
      }
    }
    // Spreads dirtiness to readers of readers. The vector grows during the loop, and the want flag
    // keeps a formula from entering twice, so cycles end too.
    for (size_t k = 0; k < work.size(); ++k) {
      for (size_t i = 0; i < n; ++i) {
        if (!want[i] && reads[i].contains(work[k])) {
          want[i] = true;
          work.push_back(i);
        }
      }
    }
    EXPECT_EQ(collect_dirty_formulas(g, changed, false), want) << "round " << round;
  }
}

// --- recalculate_workbook

struct Book {
  PerSheet<SheetCells> sheets;
  NameMap names;
  PerSheet<NameMap> local_names;
  StructuredReferenceMap tables;
  PerSheet<CellSet> changed;

  // Indexing creates the two sheets empty. They must exist even without cells, because a reference
  // to an unknown sheet evaluates to #REF!.
  Book() {
    sheets["sheet1"];
    sheets["sheet2"];
  }
  // The optional value is the result stored beside the text before a run. Tests give a wrong one
  // to see whether the run replaced it. The cell is not recorded as changed.
  void formula(const std::string& sheet, uint32_t row, uint32_t col, const std::string& text, Value v = Value()) {
    sheets[sheet].set_formula(row, col, text, std::move(v));
  }
  void value(const std::string& sheet, uint32_t row, uint32_t col, Value v) {
    sheets[sheet].set_value(row, col, std::move(v));
  }
  // Sets a value and records the cell as changed, which an incremental run needs in order to
  // notice it; value() alone leaves the run unaware. This struct does not empty the set between
  // runs.
  void change(const std::string& sheet, uint32_t row, uint32_t col, Value v) {
    value(sheet, row, col, std::move(v));
    changed[sheet].insert(row, col);
  }
  // Three outcomes: an error when the run was stopped, false when the workbook was declined and
  // left alone, true when this path handled it.
  Result<bool> run(bool full) {
    return recalculate_workbook(sheets, names, local_names, tables, changed, full);
  }
  std::string at(const std::string& sheet, uint32_t row, uint32_t col) const {
    return value_debug_text(sheets.at(sheet).value_at(row, col));
  }
};

// The formula reads its own sheet without a prefix and the book defines no names. The answer is
// then false rather than an error, in both modes, and the cell keeps its Empty value.
TEST(WorkbookRecalc, UnqualifiedFormulasWithoutNamesDecline) {
  Book b;
  b.value("sheet1", 1, 1, Value::integer(1));
  b.formula("sheet1", 1, 2, "=A1+1");
  b.changed["sheet1"].insert(1, 1);
  for (bool full : {false, true}) {
    auto r = b.run(full);
    ASSERT_TRUE(r);
    EXPECT_FALSE(*r);
    EXPECT_EQ(b.at("sheet1", 1, 2), "Empty");
  }
}

TEST(WorkbookRecalc, ChainsAcrossSheetsThenIncrementally) {
  Book b;
  b.sheets["sheet3"];
  b.value("sheet1", 1, 1, Value::integer(5));
  b.formula("sheet3", 1, 1, "=Sheet2!A1*2");
  b.formula("sheet2", 1, 1, "=SHEET1!A1+1");
  b.formula("sheet1", 4, 4, "=1+1", Value::integer(99));  // not reached by changes
  ASSERT_TRUE(b.run(true).value());
  EXPECT_EQ(b.at("sheet2", 1, 1), "Integer(6)");
  EXPECT_EQ(b.at("sheet3", 1, 1), "Integer(12)");
  EXPECT_EQ(b.at("sheet1", 4, 4), "Integer(2)");
  // The formula text stays beside the new value.
  EXPECT_EQ(b.sheets.at("sheet3").formula_at(1, 1).value(), "=Sheet2!A1*2");

  // Nothing changed, not full: the path is taken, nothing is evaluated.
  b.value("sheet1", 4, 4, Value::integer(99));
  // A1 goes from 5 to 10 without being recorded, so the results still show 6, the value from the
  // first run.
  b.value("sheet1", 1, 1, Value::integer(10));
  ASSERT_TRUE(b.run(false).value());
  EXPECT_EQ(b.at("sheet2", 1, 1), "Integer(6)");

  // Recording the cell makes the same edit visible: 10+1 gives 11, and doubled 22. D4 keeps its
  // planted 99 because no change reaches it.
  b.changed["sheet1"].insert(1, 1);
  ASSERT_TRUE(b.run(false).value());
  EXPECT_EQ(b.at("sheet2", 1, 1), "Integer(11)");
  EXPECT_EQ(b.at("sheet3", 1, 1), "Integer(22)");
  EXPECT_EQ(b.at("sheet1", 4, 4), "Integer(99)");
}

TEST(WorkbookRecalc, DiamondSeesNewValuesInOrder) {
  Book b;
  b.value("sheet2", 1, 1, Value::integer(1));
  // The bottom of the diamond is added first and must still be evaluated last: 2+3 gives 5. After
  // the change it needs both new arms, 4+6; with one stale arm it would give 7 or 8.
  b.formula("sheet1", 1, 4, "=B1+C1");
  b.formula("sheet1", 1, 3, "=Sheet2!A1*3");
  b.formula("sheet1", 1, 2, "=Sheet2!A1*2");
  ASSERT_TRUE(b.run(true).value());
  EXPECT_EQ(b.at("sheet1", 1, 4), "Integer(5)");
  b.change("sheet2", 1, 1, Value::integer(2));
  ASSERT_TRUE(b.run(false).value());
  EXPECT_EQ(b.at("sheet1", 1, 4), "Integer(10)");
}

TEST(WorkbookRecalc, CyclesHoldZeroOnEveryRun) {
  Book b;
  b.formula("sheet1", 1, 1, "=B1+1", Value::integer(5));
  b.formula("sheet1", 1, 2, "=A1+1", Value::integer(6));
  b.formula("sheet1", 3, 3, "=C3+1", Value::integer(7));
  b.formula("sheet2", 1, 1, "=Sheet1!A1+4");  // reads the cycle: evaluated after it
  b.value("sheet1", 5, 5, Value::integer(2));
  b.formula("sheet1", 5, 6, "=E5*3");  // beside it
  // Two full runs show that the zeros do not count upward from one run to the next. The
  // incremental run changes E5, which the cycles do not read, and they must keep their zeros.
  for (const bool full : {true, true, false}) {
    if (!full) b.change("sheet1", 5, 5, Value::integer(3));
    ASSERT_TRUE(b.run(full).value());
    EXPECT_EQ(b.at("sheet1", 1, 1), "Integer(0)");
    EXPECT_EQ(b.at("sheet1", 1, 2), "Integer(0)");
    EXPECT_EQ(b.at("sheet1", 3, 3), "Integer(0)");
    EXPECT_EQ(b.at("sheet2", 1, 1), "Integer(4)");
  }
  EXPECT_EQ(b.at("sheet1", 5, 6), "Integer(9)");
}

TEST(WorkbookRecalc, ProblemsAreErrorValuesAndOnlyStopsEndTheRun) {
  Book b;
  b.value("sheet2", 1, 1, Value::integer(4));
  b.formula("sheet1", 1, 1, "=1/0");
  b.formula("sheet1", 1, 2, "=Sheet2!A1+1");
  b.formula("sheet1", 1, 3, "=1+", Value::integer(7));  // does not parse: #NAME?
  // C1 becomes #NAME?, and the error passes through the multiplication into this cell.
  b.formula("sheet1", 1, 4, "=C1*2");
  b.formula("sheet1", 2, 1, "=Sheet9!A1", Value::integer(3));  // no such sheet: #REF!
  b.formula("sheet1", 2, 2, "=SUM(Sheet9!A1:B2, #REF!)");
  b.formula("sheet1", 2, 3, "=Sheet2!A1:A3");  // a range as a value: its block
  b.formula("sheet1", 2, 4, "=ABS(\"x\")+Sheet2!A1");
  b.formula("sheet1", 3, 1, "=5");
  ASSERT_TRUE(b.run(true).value());
  EXPECT_EQ(b.at("sheet1", 1, 1), "Error(DivZero)");
  EXPECT_EQ(b.at("sheet1", 1, 2), "Integer(5)");
  EXPECT_EQ(b.at("sheet1", 1, 3), "Error(Name)");
  EXPECT_EQ(b.at("sheet1", 1, 4), "Error(Name)");
  EXPECT_EQ(b.at("sheet1", 2, 1), "Error(Ref)");
  EXPECT_EQ(b.at("sheet1", 2, 2), "Error(Ref)");
  EXPECT_EQ(b.at("sheet1", 2, 3), "Array([Integer(4), Empty, Empty])");
  EXPECT_EQ(b.at("sheet1", 2, 4), "Error(Value)");
  EXPECT_EQ(b.at("sheet1", 3, 1), "Integer(5)");

  // A size limit of evaluation still ends the run.
  Book m;
  // 5000 x 5000 makes 25,000,000 values, above the limit of 16,777,216. The whole run returns the
  // message instead of storing an error value in the cell.
  m.formula("sheet1", 1, 1, "=Sheet2!A1+SUM(SEQUENCE(5000, 5000))");
  auto message = m.run(true);
  ASSERT_FALSE(message);
  EXPECT_EQ(message.error(), "SEQUENCE: result too large (25000000 values; maximum is 16,777,216)");
}

TEST(WorkbookRecalc, ArrayResultsStayInTheirCell) {
  Book b;
  b.value("sheet2", 1, 1, Value::array({Value::integer(1), Value::integer(2)}));
  b.formula("sheet1", 1, 1, "=Sheet2!A1");
  ASSERT_TRUE(b.run(true).value());
  EXPECT_EQ(b.at("sheet1", 1, 1), "Array([Integer(1), Integer(2)])");
  // The second element is not written to A2; the array stays whole in A1.
  EXPECT_FALSE(b.sheets.at("sheet1").contains(2, 1));
}

TEST(WorkbookRecalc, DefinedNames) {
  Book b;
  for (uint32_t r = 1; r <= 3; ++r) b.value("sheet1", r, 2, Value::integer(r * 10));  // B1:B3
  b.value("sheet2", 1, 2, Value::integer(1));
  b.value("sheet2", 2, 2, Value::integer(2));
  b.value("sheet1", 1, 1, Value::integer(100));
  // Keys are lower case while the formulas write Rates or TaxRate, so lookup ignores case. A name
  // without a sheet, such as rate or near, is read on the sheet of the formula that uses it.
  b.names = {{"rates", "Sheet1!$B$1:$B$3"}, {"near", "B1:B2"},   {"rate", "B1"}, {"taxrate", "0.5"},
             {"gone", "#REF!"},             {"twice", "Sheet1!A1*2"}, {"x", "B2"}};
  // x gives sheet2!B1, which is 1, on sheet2, and the workbook's B2 elsewhere, which is 20 on
  // sheet1.
  b.local_names["sheet2"] = {{"x", "B1"}};
  b.formula("sheet2", 5, 1, "=SUM(Rates)");
  b.formula("sheet2", 5, 2, "=SUM(Near)");  // the sheet of the formula: sheet2!B1:B2
  b.formula("sheet1", 5, 1, "=Rate*2");     // a one-cell name reads as its cell
  b.formula("sheet1", 5, 2, "=A1*TaxRate");
  b.formula("sheet1", 5, 3, "=SUM(Gone)", Value::integer(-1));  // a name whose reference was deleted
  b.formula("sheet1", 5, 4, "=Twice+1");
  b.formula("sheet2", 5, 3, "=X");  // the local name hides the workbook's
  b.formula("sheet1", 5, 5, "=X");
  b.formula("sheet1", 5, 6, "=LEN(Rate)");
  ASSERT_TRUE(b.run(true).value());
  EXPECT_EQ(b.at("sheet2", 5, 1), "Integer(60)");
  EXPECT_EQ(b.at("sheet2", 5, 2), "Integer(3)");
  EXPECT_EQ(b.at("sheet1", 5, 1), "Integer(20)");
  EXPECT_EQ(b.at("sheet1", 5, 2), "Integer(50)");
  EXPECT_EQ(b.at("sheet1", 5, 3), "Error(Ref)");
  EXPECT_EQ(b.at("sheet1", 5, 4), "Integer(201)");
  EXPECT_EQ(b.at("sheet2", 5, 3), "Integer(1)");
  EXPECT_EQ(b.at("sheet1", 5, 5), "Integer(20)");
  EXPECT_EQ(b.at("sheet1", 5, 6), "Integer(2)");

  // A name standing for a formula makes its users depend on that formula's cells.
  b.change("sheet1", 1, 1, Value::integer(1));
  ASSERT_TRUE(b.run(false).value());
  EXPECT_EQ(b.at("sheet1", 5, 4), "Integer(3)");
  EXPECT_EQ(b.at("sheet1", 5, 2), "Float(0.5)");
}

TEST(WorkbookRecalc, SheetNamesBeyondAscii) {
  Book b;
  b.sheets["лист2"];
  b.sheets["übersicht"];
  b.value("лист2", 1, 1, Value::integer(2));
  b.value("übersicht", 3, 2, Value::integer(40));
  // The formula spells the sheets with capitals that the keys lack, so matching must fold case
  // beyond ASCII. The sum is 2+40+40 = 82, and 83 after the change.
  b.formula("sheet1", 1, 1, "='Лист2'!A1+Übersicht!B3+ÜBERSICHT!B3");
  ASSERT_TRUE(b.run(true).value());
  EXPECT_EQ(b.at("sheet1", 1, 1), "Integer(82)");
  b.change("лист2", 1, 1, Value::integer(3));
  ASSERT_TRUE(b.run(false).value());
  EXPECT_EQ(b.at("sheet1", 1, 1), "Integer(83)");
}

TEST(WorkbookRecalc, TableReferencesExpandBeforeParsing) {
  Book b;
  for (uint32_t r = 2; r <= 4; ++r) b.value("sheet1", r, 3, Value::integer(r));  // C2:C4
  // The whole column maps to a plain range. The this-row form carries its sheet, the rows it is
  // valid for and a template: in row 3, {row} becomes 3, so the formula reads C3 and gives 3*2 =
  // 6.
  b.tables = {{"table1[amount]", "Sheet1!$C$2:$C$4"}, {"table1[@amount]", "@sheet:sheet1;rows:2-4|Sheet1!C{row}"}};
  b.formula("sheet1", 1, 1, "=SUM(Table1[Amount])");
  b.formula("sheet1", 3, 5, "=Table1[@Amount]*2");
  b.formula("sheet1", 6, 5, "=Table1[@Amount]*2", Value::str("old"));  // outside the rows: #VALUE!
  ASSERT_TRUE(b.run(true).value());
  EXPECT_EQ(b.at("sheet1", 1, 1), "Integer(9)");
  EXPECT_EQ(b.at("sheet1", 3, 5), "Integer(6)");
  EXPECT_EQ(b.at("sheet1", 6, 5), "Error(Value)");
}

TEST(WorkbookRecalc, ParseCacheIsUsedOnlyForTheSameText) {
  Book b;
  b.formula("sheet1", 1, 1, "=Sheet2!A1+1");
  PerSheet<CellMap<FormulaParseEntry>> cache;
  // A stale entry (another text) must not be used; a matching one is.
  cache["sheet1"].insert_or_assign(1, 1, FormulaParseEntry{"=Sheet2!A1+5", tree("=Sheet2!A1+5")});
  ASSERT_TRUE(recalculate_workbook(b.sheets, b.names, b.local_names, b.tables, b.changed, true, &cache).value());
  EXPECT_EQ(b.at("sheet1", 1, 1), "Integer(1)");
  // The fresh parse replaced the stale entry, for the VM's own run of the sheet to reuse.
  const FormulaParseEntry* fresh = cache["sheet1"].find(1, 1);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->text, "=Sheet2!A1+1");
  ASSERT_NE(fresh->expr, nullptr);
  // Compares the trees by content, since the cached one is a separate object from the one parsed
  // here.
  EXPECT_EQ(*fresh->expr, *tree("=Sheet2!A1+1"));

  CellMap<FormulaParseEntry>& entries = cache["sheet1"];
  entries.insert_or_assign(2, 2, FormulaParseEntry{"=1", nullptr});
  CellSet keep;
  keep.insert(1, 1);
  // Pruning keeps the entries whose cell is in the given set: A1 stays and B2 goes. An empty set
  // clears the cache.
  prune_formula_parse_cache(entries, keep);
  EXPECT_EQ(entries.size(), 1u);
  prune_formula_parse_cache(entries, CellSet());
  EXPECT_TRUE(entries.empty());
}

// --- collection steps

TEST(WorkbookCollect, FormulaCellsSheetsAndCandidates) {
  Book b;
  b.sheets["Data"];
  b.formula("sheet1", 1, 3, "=A1+SUM(A1:B3)");
  // A formula with empty text still counts as a formula cell, which is why the set below has two
  // members.
  b.formula("sheet2", 2, 2, "");
  b.value("sheet1", 1, 1, Value::integer(5));
  const FormulaCellSet cells = formula_cell_set(b.sheets);
  EXPECT_EQ(cells.size(), 2u);
  EXPECT_TRUE(cells.contains(FormulaNode{"sheet2", 2, 2}));
  const TextSet known = known_sheet_set(b.sheets);
  EXPECT_TRUE(known.contains("data"));

  // Each row gives the reading cell, then the target's sheet, kind, first row and column, and last
  // row and column.
  const std::vector<FormulaDependency> deps{{"sheet1", 1, 3, "sheet1", kTargetKindCell, 1, 1, 1, 1},
                                            {"sheet1", 1, 3, "sheet1", kTargetKindRange, 1, 1, 3, 2},
                                            {"sheet1", 1, 4, "sheet2", kTargetKindCell, 2, 2, 2, 2}};
  const auto inputs = collect_input_candidates(deps, cells);
  ASSERT_EQ(inputs.size(), 2u);  // sheet2!B2 holds a formula
  // A range candidate keeps just its first corner, so the kind is what separates A1:B3 from the
  // plain cell A1.
  EXPECT_EQ(inputs[1], (DependencyCandidate{"sheet1", kTargetKindRange, 1, 1}));
  // Outputs are formula cells that no dependency reads. C1 qualifies; sheet2!B2 is the target of
  // the third dependency and drops out.
  auto outputs = collect_output_candidates(cells, deps);
  ASSERT_EQ(outputs.size(), 1u);
  EXPECT_EQ(outputs[0], (DependencyCandidate{"sheet1", kCandidateKindFormula, 1, 3}));

  // Sheet names match regardless of case, but the kind must agree even when the position is the
  // same.
  EXPECT_TRUE(same_report_candidate({"Data", kTargetKindCell, 1, 1}, {"DATA", kTargetKindCell, 1, 1}));
  EXPECT_FALSE(same_report_candidate({"Data", kTargetKindCell, 1, 1}, {"DATA", kTargetKindRange, 1, 1}));
}

}  // namespace
}  // namespace vorpane
