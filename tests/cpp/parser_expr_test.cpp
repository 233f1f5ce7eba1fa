/*
 * Checks the VBA expression parser by comparing the printed form of its trees with expected
 * strings. The grammar tests are tables run through one helper, which folds the outcome into a
 * single text: a tree, a tree with the token that stopped the parser, or an error. The remaining
 * tests work closer to the node pool, covering call arguments and member paths read through a
 * cursor, the limits on nesting and tree height, and copies of trees. An expression id means
 * something only together with the pool that holds it, so the two are passed to the printer side
 * by side.
 */
#include "parser/expr.h"
#include "parser/expr_parser.h"
#include "parser/expr_print.h"
#include "parser/lexer.h"
#include "parser/parse_source.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vorpane {
namespace {

// The printed tree, followed by " | token" when the parser stopped before Eof; "error: message"
// when the parse failed.
std::string parse(std::string_view source) {
  auto r = parse_expression_source(source);
  if (!r) return "error: " + r.error();
  std::string out = expr_text(r->pool, r->root);
  // Leftover input is not a failure at this level. For "a + b c" the tree is Add(a, b) and the
  // unread c is reported after it, which lets a row pin down exactly where an expression ends.
  if (r->stopped_at != "Eof") out += " | " + r->stopped_at;
  return out;
}

// expected uses the format that parse returns, so one table can mix trees, early stops and errors.
struct Case {
  std::string source;
  std::string expected;
};

// EXPECT rather than ASSERT keeps going after a mismatch, so one run shows all the failing rows,
// each with its source.
void check(const std::vector<Case>& cases) {
  for (const auto& c : cases) EXPECT_EQ(parse(c.source), c.expected) << c.source;
}

// From tightest to loosest the operators are ^, unary minus, * and /, \, Mod, + and -, &, the
// comparisons, Not, And, Or, Xor. Operators of one level group from the left, even ^, so 2 ^ 3 ^ 2
// is 8 ^ 2 = 64 and not 2 ^ 9 = 512. A minus in front of a power negates its result, so -2 ^ 2 is
// -4, while a minus after ^ belongs to the exponent. To the right of = the word Not is no
// operator: it is read as a name and b is left over.
TEST(ExprParser, PrecedenceAndAssociativity) {
  check({
      {"1 + 2 * 3 ^ 2", "Add(1, Mul(2, Pow(3, 2)))"},
      {"7 Mod 2 * 3", "Mod(7, Mul(2, 3))"},
      {"7 \\ 2 Mod 3", "Mod(IntDiv(7, 2), 3)"},
      {"8 \\ 2 * 3", "IntDiv(8, Mul(2, 3))"},
      {"1 + 7 Mod 2", "Add(1, Mod(7, 2))"},
      {"a And b Or c Xor d", "Xor(Or(And(a, b), c), d)"},
      {"a Or b And c", "Or(a, And(b, c))"},
      {"a XOR b xor c", "Xor(Xor(a, b), c)"},
      {"a - b - c", "Sub(Sub(a, b), c)"},
      {"a / b * c", "Mul(Div(a, b), c)"},
      {"-2 ^ 2", "Neg(Pow(2, 2))"},
      {"2 ^ -2", "Pow(2, Neg(2))"},
      {"2 ^ 3 ^ 2", "Pow(Pow(2, 3), 2)"},
      {"- - a", "Neg(Neg(a))"},
      {"2 ^ - - 3", "Pow(2, Neg(Neg(3)))"},
      {"1 - -1", "Sub(1, Neg(1))"},
      {"-a * b", "Mul(Neg(a), b)"},
      {"\"a\" & 1 + 2", "Concat(\"a\", Add(1, 2))"},
      {"a & b = c", "Eq(Concat(a, b), c)"},
      {"a = b <> c < d <= e > f >= g", "Ge(Gt(Le(Lt(Ne(Eq(a, b), c), d), e), f), g)"},
      {"a < b < c", "Lt(Lt(a, b), c)"},
      {"Not a = b", "Not(Eq(a, b))"},
      {"Not Not x", "Not(Not(x))"},
      {"Not a And b", "And(Not(a), b)"},
      {"a = Not b", "Eq(a, not) | Ident(\"b\")"},
      {"x Is Nothing", "IsNothing(x)"},
      {"x Is Nothing = False", "Eq(IsNothing(x), False)"},
      {"Not x Is Nothing", "Not(IsNothing(x))"},
      {"x.y Is Nothing", "IsNothing(ObjectMember(Member(y, x)))"},
      {"F(1) Is Nothing", "IsNothing(ObjectMember(Item(f, 1)))"},
      {"(a + b) Is Nothing", "IsNothing(Add(a, b))"},
      {"x Is y",
       "error: the Is operator compares an object only with Nothing (x Is Nothing): compare a property such as "
       ".Address or .Name instead"},
      {"(a + b) * c", "Mul(Add(a, b), c)"},
      {"((a))", "a"},
      {"(a) (b)", "a | LParen"},
      {"1.5 + \"s\"", "Add(1.5, \"s\")"},
      {"True And FALSE", "And(True, False)"},
      {"x = New Collection", "Eq(x, ObjectMember(NewCollection))"},  // New is an operand (c.Add New Collection)
      {"a + b c", "Add(a, b) | Ident(\"c\")"},
  });
}

// The node kind depends on the shape of the access. Item with exactly one argument becomes a
// MemberRead, while none or two make a MethodCall. In the forms that start with a dot, a - is
// printed where v appears in v.Item(1), as no receiver was written. A digit cannot name a member,
// so "a(1).5" stops in front of the dot.
TEST(ExprParser, NamesCallsAndMembers) {
  check({
      {"f()", "Call(f, [])"},
      {"f(x:=1, 2)", "Call(f, [x:=1, 2])"},
      {"f(1, , 3)", "Call(f, [1, OmittedArg, 3])"},  // an empty position takes its default
      {"f(, 1)", "Call(f, [OmittedArg, 1])"},
      {"f(g(1, h(2)), 3)", "Call(f, [Call(g, [1, Call(h, [2])]), 3])"},
      {"Item(3)", "Call(item, [3])"},
      {"v.Item(1)", "MemberRead(1, v)"},
      {"v.Item(k:=1)", "MemberRead(k:=1, v)"},
      {"v.Item(a(1, 2))", "MemberRead(Call(a, [1, 2]), v)"},
      {"v.Item(1, 2)", "MethodCall(v, item, [1, 2])"},
      {"v.Item()", "MethodCall(v, item, [])"},
      {"v.Item", "PropertyRead(v, item)"},
      {"v.Foo", "PropertyRead(v, foo)"},
      {"v.Foo.Bar", "MemberChain(v, [foo, bar])"},
      {"v.Foo.Bar.Baz(1)", "ObjectMember(MethodCall(baz, [1], -, Member(bar, -, Member(foo, v))))"},
      {"v.m(1, \"x\")", "MethodCall(v, m, [1, \"x\"])"},
      {"v.m(1).x", "ObjectMember(Member(x, -, MethodCall(m, [1], v)))"},
      {"a(1).b", "IndexedField(a, [1], b)"},
      {"a(1, 2).b.c", "ObjectMember(Member(c, -, Member(b, -, Call(a, [1, 2]))))"},
      {"a(1).5", "Call(a, [1]) | Dot"},
      {"f(1)(2)", "Index(Call(f, [1]), [2])"},
      {"f()(1)(2, 3)", "Index(Index(Call(f, []), [1]), [2, 3])"},
      {"f(1)(2).b", "Index(Call(f, [1]), [2]) | Dot"},
      {".a", "WithMember([a])"},
      {".a.b.c", "WithMember([a, b, c])"},
      {".Item(2)", "MemberRead(2, -)"},
      {".m(1, 2)", "MethodCall(-, m, [1, 2])"},
      {".m()", "MethodCall(-, m, [])"},
      {"Err", "ErrNumber"},
      {"Err.Clear", "PropertyRead(err, clear)"},
      {"ActiveSheet", "activesheet"},
      {"ThisWorkbook.Path", "PropertyRead(thisworkbook, path)"},
      {"ActiveWorkbook", "activeworkbook"},
  });
}

// An empty argument position needs a comma after it, so f(1, , 3) parses but f(1, ) fails on the
// closing parenthesis. After a plain name the dot is binding, so "x.5" is an error, unlike
// "a(1).5" in the table above. The leading-dot Item takes a single argument and therefore stops at
// the comma.
TEST(ExprParser, SyntaxErrors) {
  check({
      {"+1", "error: expected an expression, found '+'"},
      {"f(1, )", "error: expected an expression, found ')'"},
      {"", "error: expected an expression, found end of the module"},
      {"1 +", "error: expected an expression, found end of the module"},
      {"\"a\" & := 2", "error: expected an expression, found ':='"},
      {".Item(a, b)", "error: expected ')', found ','"},
      {"(1 + 2", "error: expected ')', found end of the module"},
      {"f(1", "error: expected ')', found end of the module"},
      {"x.", "error: expected a name, found end of the module"},
      {"x.5", "error: expected a name, found '5'"},
      {". 5", "error: expected a name, found '5'"},
      {"f(x:=)", "error: expected an expression, found ')'"},
  });
}

TEST(ExprParser, CallStatementArgumentsAndMemberPaths) {
  struct ArgCase {
    std::string source;  // the arguments, after the procedure name
    std::vector<std::string> args;
    std::string rest;  // the token left current
  };
  // A leading parenthesis is taken as the start of an argument list. In "(a), b" the list closes
  // after a and the comma is left for the caller, while "(a, b)" gives both arguments. With
  // nothing to read, the result is an empty list and the separator stays current.
  const std::vector<ArgCase> cases = {
      {"(a), b", {"a"}, "Comma"},
      {"a, b", {"a", "b"}, "Eof"},
      {"(a, b)", {"a", "b"}, "Eof"},
      {"", {}, "Eof"},
      {": x", {}, "Colon"},
      {"\nx", {}, "Newline"},
      {"x:=1, , 2", {"x:=1", "OmittedArg", "2"}, "Eof"},
      {"1 + 2, \"s\"", {"Add(1, 2)", "\"s\""}, "Eof"},
  };
  for (const auto& tc : cases) {
    // Each row gets its own token list and pool, so no ids or nodes carry over from the row
    // before.
    auto list = lex_vba_source(tc.source);
    ASSERT_TRUE(list);
    ParserCursor c(*list);
    ExprPool pool;
    auto args = parse_call_arguments(c, pool);
    ASSERT_TRUE(args) << tc.source << ": " << args.error();
    std::vector<std::string> printed;
    for (ExprId id : pool.exprs(*args)) printed.push_back(expr_text(pool, id));
    EXPECT_EQ(printed, tc.args) << tc.source;
    EXPECT_EQ(token_debug_text(c.current()), tc.rest) << tc.source;
  }

  auto list = lex_vba_source(".a.B(1)");
  ASSERT_TRUE(list);
  ParserCursor c(*list);
  ExprPool pool;
  IdRange path = parse_member_path(c, pool);
  // The path takes each dot with the name after it, in lower case, and stops at the parenthesis,
  // which is left for the caller.
  ASSERT_EQ(path.count, 2u);
  EXPECT_EQ(pool.text(pool.texts(path)[0]), "a");
  EXPECT_EQ(pool.text(pool.texts(path)[1]), "b");
  EXPECT_TRUE(c.at(TokenKind::LParen));
  // No dot is current now, so the result is an empty range; a missing path is not an error.
  EXPECT_EQ(parse_member_path(c, pool).count, 0u);
}

// Two separate limits are at work. One bounds how deep the parser may recurse, at 200, and the
// other bounds the height of the finished tree, at 1000. Both are needed, because long operator
// chains build tall trees without nesting any parentheses.
TEST(ExprParser, HostileNestingFailsInsteadOfExhaustingTheStack) {
  const std::string nesting = "error: VBA source is nested too deeply (maximum depth is 200)";
  const std::string height = "error: VBA expression is nested too deeply (maximum depth is 1000)";
  auto wrap = [](const std::string& open, const std::string& inner, const std::string& close,
                 int n) {
    // open and close are repeated equally often around inner. An empty close turns the same helper
    // into a builder of prefix operator chains.
    std::string s;
    for (int i = 0; i < n; ++i) s += open;
    s += inner;
    for (int i = 0; i < n; ++i) s += close;
    return s;
  };
  // The outermost expression is one level; 199 parentheses inside it reach the limit.
  EXPECT_EQ(parse(wrap("(", "1", ")", 199)), "1");
  // One parenthesis more than above makes 201 levels with the outermost expression, one over the
  // limit.
  EXPECT_EQ(parse(wrap("(", "1", ")", 200)), nesting);
  EXPECT_EQ(parse(wrap("(", "1", ")", 100000)), nesting);
  EXPECT_EQ(parse(wrap("f(", "1", ")", 100000)), nesting);

  // Trees higher than the limit fail however they are built.
  std::string chain = "1";
  // A single 1 has height 1 and each addition puts one node on top of the tree so far, so 999
  // additions give exactly 1000. One more addition, tried below, makes 1001 and fails.
  for (int i = 0; i < 999; ++i) chain += " + 1";
  auto ok = parse_expression_source(chain);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->pool.expr(ok->root).height, 1000u);
  EXPECT_EQ(parse(chain + " + 1"), height);
  std::string long_chain = "1";
  // The chain groups to the left and contains no parentheses, so only the height limit can stop
  // it.
  for (int i = 0; i < 300000; ++i) long_chain += "&1";
  EXPECT_EQ(parse(long_chain), height);
  // Prefix operators report the height message too, so a run of them does not count against the
  // nesting limit, even with 200,000 in a row.
  EXPECT_EQ(parse(wrap("-", "1", "", 200000)), height);
  EXPECT_EQ(parse(wrap("Not ", "x", "", 200000)), height);
  EXPECT_EQ(parse(wrap("2^-", "1", "", 200000)), height);
}

// The expression mixes named arguments, nested calls, a string, a member chain and an indexed
// field, so a copy has to carry over child lists and names as well as single nodes.
TEST(ExprPool, CopiesAreDeepAndIndependent) {
  auto parsed = parse_expression_source("f(x:=g(1, \"a\"), y:=v.Item(2), w.p.q, a(1).b)");
  ASSERT_TRUE(parsed);
  const std::string text = expr_text(parsed->pool, parsed->root);
  EXPECT_EQ(text,
            "Call(f, [x:=Call(g, [1, \"a\"]), y:=MemberRead(2, v), MemberChain(w, [p, q]), "
            "IndexedField(a, [1], b)])");

  auto other = std::make_unique<ExprPool>();
  // The returned id belongs to the destination pool and must be printed with that pool, not with
  // the one it was copied from.
  ExprId copy = copy_expr(parsed->pool, parsed->root, *other);
  EXPECT_EQ(expr_text(*other, copy), text);
  other.reset();  // destroying the copy leaves the first tree intact
  EXPECT_EQ(expr_text(parsed->pool, parsed->root), text);

  // Copying within one pool, and copying the whole pool.
  ExprId again = copy_expr(parsed->pool, parsed->root, parsed->pool);
  // Source and destination are the same pool here, so nodes are added to the storage that is being
  // read. The copy must get an id of its own and still print the same.
  EXPECT_NE(again, parsed->root);
  EXPECT_EQ(expr_text(parsed->pool, again), text);
  ExprPool whole = parsed->pool;
  // Copying a whole pool keeps the ids valid, so the old root finds the same tree in the new pool.
  EXPECT_EQ(expr_text(whole, parsed->root), text);
}

}  // namespace
}  // namespace vorpane
