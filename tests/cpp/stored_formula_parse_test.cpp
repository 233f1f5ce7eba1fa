// The parse of a loaded sheet's formulas: every tree the one a single parse gives (kept in forests,
// so every link and name must be moved right), texts of one run sharing a tree, unreadable texts
// given their error literal, and the same result however many helpers take part.
#include "formula/formula_failure.h"
#include "formula/formula_parser.h"
#include "formula/stored_formula_parse.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

namespace vorpane {
namespace {

FormulaExpr parsed_alone(const std::string& text) {
  auto parsed = formula_parse_expr(text);
  return parsed ? std::move(*parsed) : unreadable_formula_stand_in(text);
}

std::vector<std::shared_ptr<const FormulaExpr>> parse_all(const std::vector<std::string>& texts) {
  StoredFormulaParse parse(texts);
  return parse.finish();
}

TEST(StoredFormulaParse, TreesAreThoseOfSingleParses) {
  const std::vector<std::string> texts = {
      "=A1+1",
      "=SUM(Sheet2!A1:B3, 'It''s'!C4)*-2",
      "=IF(A1>0,\"yes \"\"x\"\"\",LAMBDA(x,x+1)(3))",
      "=5",
      "=Other!$B$2",
      "=\"just text\"",
      "=SUM(",          // refused: its error literal
      "=#REF!+A1",      // refused or not, what a recalculation would give
      "=A1+1",          // the first text again
      "",
  };
  const auto trees = parse_all(texts);
  ASSERT_EQ(trees.size(), texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    ASSERT_NE(trees[i], nullptr) << texts[i];
    EXPECT_EQ(*trees[i], parsed_alone(texts[i])) << texts[i];
    EXPECT_EQ(formula_expr_debug_text(*trees[i]), formula_expr_debug_text(parsed_alone(texts[i]))) << texts[i];
    // A copy is a tree of its own, equal, and outlives the forest.
    const FormulaExpr copy = *trees[i];
    EXPECT_EQ(copy, *trees[i]);
  }
  EXPECT_EQ(trees[0].get(), trees[8].get());
}

TEST(StoredFormulaParse, ManyFormulasOnHelpersGiveTheSameTrees) {
  // Enough for the helpers and for several runs (the last a short one); a long formula larger than a
  // chunk of nodes; repeated texts in and across runs.
  std::vector<std::string> texts;
  for (int i = 0; i < 9'000; ++i) {
    texts.push_back(i % 5 == 0 ? "=$A$1*2" : fmt::format("=IF(A{0}>B{0},SUM(C{0}:D{0}),\"n{0}\")", i + 1));
  }
  std::string wide = "=1";
  for (int i = 0; i < 1'500; ++i) wide += fmt::format("+A{}", i + 1);
  texts[4'321] = wide;
  auto trees = parse_all(texts);
  ASSERT_EQ(trees.size(), texts.size());
  for (size_t i = 0; i < texts.size(); i += 7) {
    ASSERT_NE(trees[i], nullptr);
    EXPECT_EQ(*trees[i], parsed_alone(texts[i])) << texts[i];
  }
  EXPECT_EQ(*trees[4'321], parsed_alone(wide));
  // The trees stay good once everything but the pointers is gone.
  std::shared_ptr<const FormulaExpr> kept = trees[8'999];
  trees.clear();
  EXPECT_EQ(*kept, parsed_alone(texts[8'999]));
}

TEST(StoredFormulaParse, NoTextsNoTrees) { EXPECT_TRUE(parse_all({}).empty()); }

}  // namespace
}  // namespace vorpane
