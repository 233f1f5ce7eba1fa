// The dependency report: precedents, input and output candidates, the cycle check and the
// diagnostics over a few small sheets, with sheet names that are not ASCII.
#include "formula/dependency_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorpane {
namespace {

std::string address(uint32_t row, uint32_t col) {
  std::string letters;
  for (uint32_t c = col; c > 0; c = (c - 1) / 26) letters.insert(letters.begin(), static_cast<char>('A' + (c - 1) % 26));
  return letters + std::to_string(row);
}

std::vector<std::string> show(const std::vector<FormulaDependency>& list) {
  std::vector<std::string> out;
  for (const auto& d : list) {
    std::string target = address(d.target_first_row, d.target_first_col);
    if (d.target_kind == kTargetKindRange) target += ":" + address(d.target_last_row, d.target_last_col);
    out.push_back(d.sheet + "!" + address(d.row, d.col) + " " + std::string(d.target_kind) + " " + d.target_sheet +
                  "!" + target);
  }
  return out;
}
std::vector<std::string> show(const std::vector<DependencyCandidate>& list) {
  std::vector<std::string> out;
  for (const auto& c : list) out.push_back(c.sheet + "!" + address(c.row, c.col) + " " + std::string(c.kind));
  return out;
}
std::vector<std::string> show(const std::vector<DependencyDiagnostic>& list) {
  std::vector<std::string> out;
  for (const auto& d : list) {
    out.push_back(d.sheet + "!" + address(d.row, d.col) + " " + std::string(d.kind) + " " + d.detail);
  }
  return out;
}

using Lines = std::vector<std::string>;

struct Sheets {
  PerSheet<SheetCells> map;
  Sheets& formula(const char* sheet, uint32_t row, uint32_t col, const char* text) {
    map[sheet].set_formula(row, col, text, Value());
    return *this;
  }
  Sheets& value(const char* sheet, uint32_t row, uint32_t col, int64_t v) {
    map[sheet].set_value(row, col, Value::integer(v));
    return *this;
  }
};

TEST(DependencyReport, PrecedentsAndCandidates) {
  Sheets s;
  s.value("sheet1", 1, 1, 5)
      .formula("sheet1", 1, 3, "=A1+SUM(A1:B3)")  // C1
      .formula("sheet1", 1, 4, "=C1")             // D1: C1 is read, so no output
      .formula("sheet1", 1, 5, "=A1+A1")          // E1: one entry
      .formula("sheet1", 2, 5, "=SUM(C1:C2)")     // E2: a range over a formula cell is an input
      .formula("sheet1", 3, 5, "=Missing!A1")     // E3
      .formula("sheet1", 4, 5, "=SUM(\"x)")       // E4: does not parse, read by nothing
      .formula("sheet1", 5, 5, "=A1^2")           // E5: outside the language, read by E6
      .formula("sheet1", 6, 5, "=E5");
  EXPECT_EQ(show(describe_formula_precedents(s.map)), (Lines{
                                                          "sheet1!C1 cell sheet1!A1",
                                                          "sheet1!C1 range sheet1!A1:B3",
                                                          "sheet1!D1 cell sheet1!C1",
                                                          "sheet1!E1 cell sheet1!A1",
                                                          "sheet1!E2 range sheet1!C1:C2",
                                                          "sheet1!E3 cell missing!A1",
                                                          "sheet1!E6 cell sheet1!E5",
                                                      }));
  const DependencyCandidates c = describe_formulas(s.map);
  EXPECT_EQ(show(c.inputs), (Lines{"missing!A1 cell", "sheet1!A1 cell", "sheet1!A1 range", "sheet1!C1 range"}));
  EXPECT_EQ(show(c.outputs), (Lines{"sheet1!D1 formula", "sheet1!E1 formula", "sheet1!E2 formula",
                                    "sheet1!E3 formula", "sheet1!E4 formula", "sheet1!E6 formula"}));
  EXPECT_EQ(show(dependency_diagnostics(s.map)), (Lines{
                                                     "sheet1!E3 unresolved_sheet missing",
                                                     "sheet1!E4 parse_error formula could not be parsed: Unterminated string literal",
                                                     "sheet1!E5 parse_error formula could not be parsed: the ^ operator is not supported; use POWER(A1,2)",
                                                 }));

  // The five entries at once agree with the parts.
  const DependencyReport all = dependency_report(s.map).value();
  EXPECT_EQ(all.dependencies, describe_formula_precedents(s.map));
  EXPECT_EQ(all.input_candidates, c.inputs);
  EXPECT_EQ(all.output_candidates, c.outputs);
  EXPECT_EQ(all.diagnostics, dependency_diagnostics(s.map));
  EXPECT_FALSE(all.has_formula_cycle);

  // Without formulas everything is empty.
  Sheets plain;
  plain.value("sheet1", 1, 1, 1);
  const DependencyReport none = dependency_report(plain.map).value();
  EXPECT_TRUE(none.dependencies.empty() && none.diagnostics.empty() && none.input_candidates.empty() &&
              none.output_candidates.empty() && !none.has_formula_cycle);
}

// A formula names a sheet as it is displayed; the report folds the name as sheet keys are folded,
// so the sheet is found: no "unresolved_sheet", the formula cell it reads is neither an input nor an
// output candidate, and a cycle through it is seen.
TEST(DependencyReport, SheetNamesFoldLikeSheetKeys) {
  Sheets s;
  s.formula("sheet1", 1, 1, "='Лист2'!A1+1")
      .formula("лист2", 1, 1, "=ÜBERSICHT!B3*2")
      .value("übersicht", 3, 2, 4)
      .formula("übersicht", 1, 1, "=SUM('ЛИСТ2'!A1:A2)");
  const DependencyReport r = dependency_report(s.map).value();
  EXPECT_EQ(show(r.dependencies), (Lines{
                                      "sheet1!A1 cell лист2!A1",
                                      "übersicht!A1 range лист2!A1:A2",
                                      "лист2!A1 cell übersicht!B3",
                                  }));
  EXPECT_EQ(show(r.input_candidates), (Lines{"übersicht!B3 cell", "лист2!A1 range"}));
  EXPECT_EQ(show(r.output_candidates), (Lines{"sheet1!A1 formula", "übersicht!A1 formula"}));
  EXPECT_TRUE(r.diagnostics.empty());
  EXPECT_FALSE(r.has_formula_cycle);

  s.formula("übersicht", 3, 2, "='Лист2'!A1");  // лист2!A1 -> übersicht!B3 -> лист2!A1
  EXPECT_TRUE(build_dependency_graph(s.map));
  EXPECT_EQ(show(dependency_diagnostics(s.map)), (Lines{"übersicht!B3 cycle formula dependency graph contains a cycle",
                                                         "лист2!A1 cycle formula dependency graph contains a cycle"}));
}

// The cells on a cycle, each named: formulas that only read a cycle, feed it, or lie on a path
// between two cycles are not on one.
TEST(DependencyReport, CycleCheck) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> formulas;  // A1 address -> text on sheet1
    std::vector<std::string> on_cycle;
  };
  const Case cases[] = {
      {{}, {}},
      {{{"A1", "=A1"}}, {"A1"}},
      {{{"A1", "=B1"}, {"B1", "=A1"}}, {"A1", "B1"}},
      {{{"A1", "=B1"}, {"B1", "=5"}}, {}},
      {{{"A1", "=SUM(A1:A3)"}}, {"A1"}},
      {{{"A1", "=SUM(B1:B3)"}, {"B1", "=1"}, {"B2", "=C1"}, {"B3", "=B2"}}, {}},
      {{{"A1", "=B1+B1+SUM(B1:B2)"}, {"B1", "=2"}}, {}},
      {{{"A1", "=SUM(B1:D1)"}, {"C1", "=SUM(A1:A9)"}}, {"A1", "C1"}},
      {{{"A1", "=B1"}, {"B1", "=(A1"}}, {}},          // B1 does not parse: no node, no edge
      {{{"A1", "=Missing!A1"}, {"B1", "=A1"}}, {}},   // references to missing sheets make no edges
      {{{"A1", "=Sheet2!A1"}, {"B1", "=A1"}}, {}},
      // C1 reads the cycle A1<->B1, D1 feeds it, E1 lies between it and the cycle F1<->G1.
      {{{"A1", "=B1+D1"}, {"B1", "=A1"}, {"C1", "=A1"}, {"D1", "=1"}, {"E1", "=B1"}, {"F1", "=G1+E1"}, {"G1", "=F1"}},
       {"A1", "B1", "F1", "G1"}},
      {{{"A3", "=A2"}, {"A2", "=A1"}, {"A1", "=A3"}, {"A4", "=A4"}}, {"A1", "A2", "A3", "A4"}},
  };
  for (const Case& c : cases) {
    Sheets s;
    s.value("sheet1", 99, 99, 0);
    for (const auto& [at, text] : c.formulas) {
      const uint32_t col = static_cast<uint32_t>(at[0] - 'A' + 1);
      const uint32_t row = static_cast<uint32_t>(std::stoul(at.substr(1)));
      s.map["sheet1"].set_formula(row, col, text, Value());
    }
    const std::string label = c.formulas.empty() ? "none" : c.formulas.front().second;
    EXPECT_EQ(build_dependency_graph(s.map), !c.on_cycle.empty()) << label;
    Lines expected;
    for (const std::string& at : c.on_cycle) expected.push_back("sheet1!" + at + " cycle " + kDetailCycle);
    std::vector<DependencyDiagnostic> cycles = dependency_diagnostics(s.map);
    std::erase_if(cycles, [](const DependencyDiagnostic& d) { return d.kind != kDiagnosticCycle; });
    EXPECT_EQ(show(cycles), expected) << label;
  }
}

TEST(DependencyReport, DiagnosticsOrderAndDistinctMissingSheets) {
  Sheets s;
  s.formula("sheet2", 1, 1, "=SUM(\"x)")
      .formula("sheet1", 1, 1, "=A1")
      .formula("sheet1", 2, 1, "=Missing!B2+Missing!C3+Other!A1+SUM(MISSING!A1:A2)");
  EXPECT_EQ(show(dependency_diagnostics(s.map)), (Lines{
                                                     "sheet1!A1 cycle formula dependency graph contains a cycle",
                                                     "sheet1!A2 unresolved_sheet missing",
                                                     "sheet1!A2 unresolved_sheet other",
                                                     "sheet2!A1 parse_error formula could not be parsed: Unterminated string literal",
                                                 }));
}

}  // namespace
}  // namespace vorpane
