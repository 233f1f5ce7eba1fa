// The parse of a loaded sheet's formulas: every tree the one a single parse gives (kept in forests,
// so every link and name must be moved right), texts of one run sharing a tree, unreadable texts
// given their error literal, and the same result however many helpers take part. Then the storage
// of trees itself: a node's fields are shared between kinds, a root standing alone owns the blocks
// below it (its own name or sheet prefix among them), and copies, moves, forests and the tree
// builders must each keep every name, prefix and coordinate with the right node.
#include "formula/formula_failure.h"
#include "formula/formula_parser.h"
#include "formula/stored_formula_parse.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <optional>
#include <string>
#include <utility>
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

TEST(StoredFormulaParse, FailuresListEveryTextThatDoesNotParseInOrder) {
  // Over several runs on helpers, a refused text repeated within a run (sharing one parse) and
  // across runs, and refused texts of different kinds, each with the message a single parse gives.
  std::vector<std::string> texts(9'000, "=A1*2");
  std::vector<size_t> refused;
  for (size_t i = 7; i < texts.size(); i += 997) {
    texts[i] = i % 2 == 0 ? "=B2^2" : fmt::format("=SUM({}:{})", i, i);
    refused.push_back(i);
  }
  texts[8] = "=B2^2";  // the same text again in the first run
  refused.insert(refused.begin() + 1, 8);
  StoredFormulaParse parse(texts);
  const auto trees = parse.finish();
  const auto failures = parse.take_failures();
  ASSERT_EQ(failures.size(), refused.size());
  for (size_t k = 0; k < refused.size(); ++k) {
    EXPECT_EQ(failures[k].first, refused[k]);
    EXPECT_EQ(failures[k].second, formula_parse_expr(texts[refused[k]]).error()) << texts[refused[k]];
    EXPECT_EQ(*trees[refused[k]], unreadable_formula_stand_in(texts[refused[k]]));
  }
  EXPECT_EQ(failures[1].second, "the ^ operator is not supported; use POWER(B2,2)");
}

TEST(StoredFormulaParse, NoTextsNoTrees) { EXPECT_TRUE(parse_all({}).empty()); }

SheetPrefix storage_prefix(const std::string& name) { return SheetPrefix{name, name, 0, static_cast<uint32_t>(name.size())}; }

// Roots that own blocks, of every kind that can: each standing alone and then inside another tree.
std::vector<std::pair<FormulaExpr, std::string>> owning_roots() {
  std::vector<std::pair<FormulaExpr, std::string>> out;
  out.emplace_back(FormulaExpr::text_literal("a text longer than any inline string"), "Text(\"a text longer than any inline string\")");
  out.emplace_back(FormulaExpr::cell_ref(storage_prefix("Data"), 3, 7, true, false), "CellRef(Data!$C7)");
  out.emplace_back(FormulaExpr::range(storage_prefix("Other"), 1, 2, 70'000, 4'000'000'000u, false, true, true, false),
                   "Range(Other!A$2:$CYNH4000000000)");
  std::vector<FormulaExpr> args;
  args.push_back(FormulaExpr::range(storage_prefix("S"), 1, 1, 2, 3, false, false, false, false));
  args.push_back(FormulaExpr::missing());
  args.push_back(FormulaExpr::negate(FormulaExpr::cell_ref(storage_prefix("T"), 2, 2, false, false)));
  out.emplace_back(FormulaExpr::call("SUM", std::move(args)), "Call(SUM; Range(S!A1:B3), Missing, Negate(CellRef(T!B2)))");
  out.emplace_back(FormulaExpr::binary(FormulaBinaryOp::Concat, FormulaExpr::text_literal("x"),
                                       FormulaExpr::call("NOW", {})),
                   "Binary(&, Text(\"x\"), Call(NOW; ))");
  std::vector<FormulaExpr> lambda_args;
  lambda_args.push_back(FormulaExpr::number(2.5));
  out.emplace_back(FormulaExpr::lambda_call(FormulaExpr::call("LAMBDA", {}), std::move(lambda_args)),
                   "LambdaCall(Call(LAMBDA; ); Number(2.5))");
  return out;
}

TEST(FormulaTreeStorage, OwningRootsKeepTheirOwnNamesAndPrefixesThroughCopiesAndMoves) {
  for (auto& [root, expected] : owning_roots()) {
    EXPECT_EQ(formula_expr_debug_text(root), expected);
    FormulaExpr copy = root;
    EXPECT_EQ(copy, root) << expected;
    FormulaExpr moved = std::move(copy);
    EXPECT_EQ(formula_expr_debug_text(moved), expected);
    EXPECT_TRUE(copy.is(FormulaExprKind::Missing));
    // Inside another tree, then taken out again by a copy of the child.
    FormulaExpr outer = FormulaExpr::negate(std::move(moved));
    EXPECT_EQ(formula_expr_debug_text(outer), "Negate(" + expected + ")");
    const FormulaExpr child = outer.operand();
    EXPECT_EQ(formula_expr_debug_text(child), expected);
    // Kept in a forest, which outlives every standing tree.
    FormulaForest forest;
    const FormulaExpr* kept = &forest.place(root);
    root = FormulaExpr::missing();
    outer = FormulaExpr::missing();
    EXPECT_EQ(formula_expr_debug_text(*kept), expected);
    EXPECT_EQ(*kept, child);
  }
}

TEST(FormulaTreeStorage, FieldsOfOneKindReadAsNothingInAnother) {
  const FormulaExpr call = *formula_parse_expr("=SUM(1,2,3)");
  EXPECT_EQ(call.col1(), 0u);
  EXPECT_EQ(call.row1(), 0u);
  EXPECT_EQ(call.sheet(), nullptr);
  EXPECT_EQ(call.number_value(), 0.0);
  const FormulaExpr ref = *formula_parse_expr("=Sheet2!B3");
  EXPECT_TRUE(ref.children().empty());
  EXPECT_TRUE(ref.text().empty());
  EXPECT_EQ(ref.col2(), 0u);
  EXPECT_EQ(FormulaExpr::number(3).children().size(), 0u);
  EXPECT_EQ(FormulaExpr::error(ErrorCode::NA).error_code(), ErrorCode::NA);
  EXPECT_NE(*formula_parse_expr("=A1:B2"), *formula_parse_expr("=A1:B3"));
  EXPECT_NE(*formula_parse_expr("=SUM(A1)"), *formula_parse_expr("=SUM(A1,A1)"));
}

TEST(FormulaTreeStorage, AForestKeepsEachNameOnce) {
  FormulaForest forest;
  std::vector<const FormulaExpr*> trees;
  for (int i = 1; i <= 200; ++i) {
    const std::string text = "=SUM(A" + std::to_string(i) + ":C" + std::to_string(i) + ")+Other!B" + std::to_string(i);
    trees.push_back(*formula_parse_expr_into(text, forest));
  }
  for (int i = 201; i <= 400; ++i) {
    trees.push_back(*formula_parse_expr_into("=SUM(A" + std::to_string(i) + ":C1)", forest));
  }
  EXPECT_EQ(formula_expr_debug_text(*trees[41]), "Binary(+, Call(SUM; Range(A42:C42)), CellRef(Other!B42))");
  EXPECT_EQ(formula_expr_debug_text(*trees[399]), "Call(SUM; Range(A400:C1))");
  // One kept name for every call of SUM; one sheet prefix for the column of references to Other.
  for (const FormulaExpr* tree : trees) {
    const FormulaExpr& call = tree->is(FormulaExprKind::Binary) ? tree->left() : *tree;
    EXPECT_EQ(&call.name(), &trees[0]->left().name());
  }
  EXPECT_EQ(trees[120]->right().sheet(), trees[160]->right().sheet());
}

TEST(FormulaTreeStorage, RangesOnOtherSheetsKeepTheirOwnCorners) {
  // Qualified ranges keep their second row beside the prefix: neighbours with the same prefix must
  // not share it, in a forest or standing alone.
  FormulaForest forest;
  std::vector<const FormulaExpr*> trees;
  for (int i = 1; i <= 50; ++i) {
    trees.push_back(*formula_parse_expr_into(fmt::format("=SUM(Other!A{0}:B{1},Other!C{0}:C3,A1:B{1})", i, i + 9), forest));
  }
  for (int i : {1, 2, 37, 50}) {
    const std::string expected = fmt::format("Call(SUM; Range(Other!A{0}:B{1}), Range(Other!C{0}:C3), Range(A1:B{1}))", i, i + 9);
    EXPECT_EQ(formula_expr_debug_text(*trees[i - 1]), expected);
    EXPECT_EQ(formula_expr_debug_text(*formula_parse_expr(fmt::format("=SUM(Other!A{0}:B{1},Other!C{0}:C3,A1:B{1})", i, i + 9))),
              expected);
  }
  EXPECT_EQ(trees[0]->args()[0].row2(), 10u);
  EXPECT_EQ(trees[0]->args()[1].row2(), 3u);
}

}  // namespace
}  // namespace vorpane
