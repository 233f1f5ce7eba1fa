// Tokenizer and expression-parser throughput on a generated module of about 1 MB, next to a plain
// byte scan of the same text (the floor any tokenizer pays to look at every byte).
#include "parser/expr_parser.h"
#include "parser/lexer.h"
#include "parser/parser_cursor.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

using namespace vorpane;

namespace {

constexpr int kRuns = 15;

std::string make_module() {
  // The last two of these six lines form one statement, joined by the trailing ` _`.
  const std::string lines =
      "    ' running totals for the report\n"
      "    total = total + Cells(i, 2).Value * rate - Fix(discount / 100)\n"
      "    name = Trim$(Worksheets(\"Data\").Range(\"b3\").Value) & \" (\" & CStr(i) & \")\"\n"
      "    If Not found And count >= 10 Or x Is Nothing Then done = True\n"
      "    result = WorksheetFunction.Sum(Range(\"a1:a100\").Value, 2.5, -3) _\n"
      "        + d.Item(\"key\") Mod 7\n";
  // Whole blocks are appended until the text reaches 1,000,000 bytes, so it overshoots by at most
  // one block and no statement is cut short.
  std::string source = "Sub Main()\n";
  while (source.size() < 1'000'000) source += lines;
  source += "End Sub\n";
  return source;
}

template <class F>
double best_of_runs_ms(F&& f) {
  double best = 1e300;
  for (int i = 0; i < kRuns; ++i) {
    auto start = std::chrono::steady_clock::now();
    f();
    auto end = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double, std::milli>(end - start).count());
  }
  return best;
}

}  // namespace

int main() {
  const std::string source = make_module();
  const double mb = static_cast<double>(source.size()) / 1e6;

  // The volatile write makes the count observable; without it the compiler could drop the scan
  // loop, whose result nothing else reads.
  volatile size_t sink = 0;
  const double scan = best_of_runs_ms([&] {
    size_t classes = 0;
    for (unsigned char c : source) classes += (c >= 'A') + (c == '\n');
    sink = sink + classes;
  });

  size_t tokens = 0;
  const double lex = best_of_runs_ms([&] {
    auto r = lex_vba_source(source);
    if (!r) std::abort();
    tokens = r->size();
  });

  // Every statement's right-hand side (or the whole line) parsed as one expression.
  auto list = lex_vba_source(source);
  if (!list) return 1;
  size_t exprs = 0;
  const double parse = best_of_runs_ms([&] {
    // A new cursor and pool let each run start again from the first token; making and releasing
    // the pool is part of the timed work.
    ParserCursor c(*list);
    ExprPool pool;
    exprs = 0;
    while (!c.at(TokenKind::Eof)) {
      // Steps over a target such as `total =`, since inside a VBA expression that `=` would be a
      // comparison, not an assignment.
      if (c.at(TokenKind::Ident) && c.peek_is(1, TokenKind::Eq)) {
        c.advance();
        c.advance();
      }
      if (c.at_keyword("if")) c.advance();
      if (parse_expression(c, pool)) ++exprs;
      // Done whether or not the expression parsed, so leftovers such as `Then done = True` are
      // passed over and a failed line is merely not counted.
      c.skip_line();
    }
  });

  std::printf("byte scan (reference) : %7.2f ms  %7.1f MB/s\n", scan, mb / scan * 1e3);
  std::printf("lex_vba_source        : %7.2f ms  %7.1f MB/s  %6.1f M tokens/s (%zu tokens)\n", lex,
              mb / lex * 1e3, static_cast<double>(tokens) / lex / 1e3, tokens);
  // `tokens` comes from the lexing runs and covers the whole text, so the rate also counts tokens
  // that were skipped rather than parsed.
  std::printf("parse_expression      : %7.2f ms  %7.1f M tokens/s (%zu expressions)\n", parse,
              static_cast<double>(tokens) / parse / 1e3, exprs);
  return 0;
}
