/*
 * Parses single VBA object expressions and checks the resulting tree by its printed form. The
 * parse helper folds the outcomes into one string: a tree, no object expression, an early stop, or
 * an error, so one table can list inputs of all these kinds. The remaining tests cover the two
 * depth limits and copying a tree from one expression pool into another. A tree is just a root id
 * and means nothing without the pool it was parsed into.
 */
#include "parser/expr_print.h"
#include "parser/parse_source.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vorpane {
namespace {

// The printed object expression ("none" when there is none), then " | token" when the parser
// stopped before Eof; "error: message" on failure.
std::string parse(std::string_view source) {
  // An error and a missing root are different results: the first means a form was begun and is
  // malformed, the second that the input is not an object expression and a caller may try
  // something else.
  auto r = parse_object_expression_source(source);
  if (!r) return "error: " + r.error();
  std::string out = r->root ? object_expr_text(r->pool, *r->root) : "none";
  // The parser does not have to use up its input. For New Scripting.Foo it returns
  // NewClass(scripting) and stops at the dot, which prints as "| Dot".
  if (r->stopped_at != "Eof") out += " | " + r->stopped_at;
  return out;
}

struct Case {
  std::string source;
  std::string expected;
};

TEST(ObjectExprParser, Forms) {
  // A receiver that is a plain name and one that is an expression print in different slots: v.a is
  // Member(a, v), but v.a.b is Member(b, -, Member(a, v)). A leading dot leaves the receiver as
  // "-". Item is special with exactly one argument; with none or two it is an ordinary MethodCall.
  // A rejected CreateObject stops at its own name, with nothing consumed, while a rejected Union
  // argument stops at that argument.
  const std::vector<Case> cases = {
      {"New Collection", "NewCollection"},
      {"New Scripting.Dictionary", "NewDictionary"},
      {"New Dictionary", "NewClass(dictionary)"},
      {"New Scripting.Foo", "NewClass(scripting) | Dot"},
      {"New MyClass", "NewClass(myclass)"},
      {"Range(\"a1:b2\")", "Range(\"A1:B2\")"},
      {"Range(\"a1:b2\").SpecialCells(xlCellTypeConstants)",
       "SpecialCells(Range(\"A1:B2\"), xlcelltypeconstants, -)"},
      {"Range(\"a1\").SpecialCells(Type:=2, Value:=23)", "SpecialCells(Range(\"A1\"), 2, 23)"},
      {"Range(\"a1\").SpecialCells(2, 1 + 1)", "SpecialCells(Range(\"A1\"), 2, Add(1, 1))"},
      {"Range(\"A1:B9\").SpecialCells(xlCellTypeConstants).Areas(2)",
       "Areas(SpecialCells(Range(\"A1:B9\"), xlcelltypeconstants, -), 2)"},
      {"Range(\"a1\").Value", "Member(value, -, Range(\"A1\"))"},
      {"Union(Range(\"a1\"), Range(\"c3\"))", "Union([Range(\"A1\"), Range(\"C3\")])"},
      {"Union(r1, Union(r2, r3)).Areas(1)",
       "Areas(Union([Variable(r1), Union([Variable(r2), Variable(r3)])]), 1)"},
      {"Union(Range(\"a1\"), 5)", "none | Int(5)"},
      {"Worksheets(\"Data\")", "MethodCall(worksheets, [\"Data\"], thisworkbook)"},
      {"Sheets(2)", "MethodCall(sheets, [2], thisworkbook)"},
      {"Sheets(2).Range(\"a1\")", "MethodCall(range, [\"a1\"], -, MethodCall(sheets, [2], thisworkbook))"},
      {"CreateObject(\"Scripting.Dictionary\")", "NewDictionary"},
      {"CreateObject(\"Scripting.FileSystemObject\")", "none | Ident(\"createobject\")"},
      {"GetObject(, \"x\")", "none | Ident(\"getobject\")"},
      {"CreateObject", "Variable(createobject)"},
      {"coll(2)", "Item(coll, 2)"},
      {"f(1, 2)", "Call(f, [1, 2])"},
      {"f()", "Call(f, [])"},
      {"v.Item(\"k\")", "Item(v, \"k\")"},
      {"v.Item(1, 2)", "MethodCall(item, [1, 2], v)"},
      {"v.Item()", "MethodCall(item, [], v)"},
      {"v.a", "Member(a, v)"},
      {"v.a.b", "Member(b, -, Member(a, v))"},
      {"v.m(1)", "MethodCall(m, [1], v)"},
      {"v.m()", "MethodCall(m, [], v)"},
      {"rng.Areas(3)", "Areas(Variable(rng), 3)"},
      {"rng.SpecialCells(4).Areas(1)", "Areas(SpecialCells(Variable(rng), 4, -), 1)"},
      {"rng", "Variable(rng)"},
      {"Nothing", "Variable(nothing)"},
      {"rng.5", "Variable(rng) | Dot"},
      {".Item(1)", "Item(-, 1)"},
      {".a", "Member(a, -)"},
      {".m(1, 2)", "MethodCall(m, [1, 2], -)"},
      {". 5", "none | Dot"},
      {"5", "none | Int(5)"},
      {"\"x\"", "none | Str(\"x\")"},
      {"", "none"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse(c.source), c.expected) << c.source;
}

TEST(ObjectExprParser, Errors) {
  // These inputs have committed to a form, so a wrong continuation is an error and not "none".
  // Note .Item(1, 2): it fails here, although v.Item(1, 2) above is a MethodCall.
  const std::vector<Case> cases = {
      {"New 5", "error: expected a name, found '5'"},
      {"Range(x)", "error: Range(...) takes a text literal: use Cells(i, 4) or a literal address"},
      {"Range", "error: expected '(', found end of the module"},
      {"Worksheets()", "error: expected a sheet name or index, found ')'"},
      {"Union(Range(\"a1\") Range(\"b2\"))", "error: expected ')', found 'Range'"},
      {"Union(Range(x))", "error: Range(...) takes a text literal: use Cells(i, 4) or a literal address"},
      {"rng.Areas", "error: expected '(', found end of the module"},
      {"rng.Areas(1, 2)", "error: expected ')', found ','"},
      {".Item(1, 2)", "error: expected ')', found ','"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse(c.source), c.expected) << c.source;
}

TEST(ObjectExprParser, DeepNestingFails) {
  std::string unions;
  // Each Union( nests one parser call deeper, so without the limit of 200 this input could exhaust
  // the stack.
  for (int i = 0; i < 100000; ++i) unions += "Union(";
  EXPECT_EQ(parse(unions), "error: VBA source is nested too deeply (maximum depth is 200)");
  std::string suffixes = "rng";
  // Suffixes do not nest in the source, but each wraps the tree once more. With rng innermost,
  // 1000 of them make 1001 levels, over the second limit.
  for (int i = 0; i < 1000; ++i) suffixes += ".Areas(1)";
  EXPECT_EQ(parse(suffixes), "error: VBA expression is nested too deeply (maximum depth is 1000)");
}

TEST(ObjectExprParser, CopiesAreDeep) {
  auto parsed = parse_object_expression_source(
      "Union(Range(\"a1\"), v.m(1, x:=2)).SpecialCells(3, f(4)).Areas(5)");
  ASSERT_TRUE(parsed);
  // A missing root must stop the test, since the next line dereferences it.
  ASSERT_TRUE(parsed->root);
  const std::string text = object_expr_text(parsed->pool, *parsed->root);
  auto other = std::make_unique<ExprPool>();
  ObjectId copy = copy_object_expr(parsed->pool, *parsed->root, *other);
  EXPECT_EQ(object_expr_text(*other, copy), text);
  // Dropping the copy's pool must leave the source tree printable, so the two may not share
  // storage.
  other.reset();
  EXPECT_EQ(object_expr_text(parsed->pool, *parsed->root), text);
}

}  // namespace
}  // namespace vorpane
