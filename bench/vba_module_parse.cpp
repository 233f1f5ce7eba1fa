// Whole-module parsing (tokenize: scan, statements, expressions, records) on a generated module of
// about 1 MB, next to the scan alone on the same text: the statement layer should cost a small
// multiple of the scan, not a new order of magnitude.
#include "parser/lexer.h"
#include "parser/tokenize.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace vorpane;

namespace {

constexpr int kRuns = 15;

std::string make_module() {
  const std::string procedure =
      "Public Sub Report(ByVal n As Long, Optional title As String = \"Sales\")\n"
      "    Dim i As Long, total As Double, c As New Collection\n"
      "    On Error GoTo fail\n"
      "    For i = 2 To n Step 1\n"
      "        ' running totals for the report\n"
      "        total = total + Cells(i, 2).Value * rate - Fix(discount / 100)\n"
      "        If total > 1000 Then Exit For Else c.Add total, CStr(i)\n"
      "        Select Case Worksheets(\"Data\").Range(\"b3\").Value\n"
      "            Case 1, 2 To 4, Is > 10: Cells(i, 5) = \"x\" & i\n"
      "            Case Else\n"
      "                Range(\"E1\").Formula = \"=SUM(E2:E\" & n & \")\"\n"
      "        End Select\n"
      "    Next i\n"
      "    With Range(\"A1:E1\")\n"
      "        .Font.Bold = True\n"
      "    End With\n"
      "    Do While total > 0: total = total - 1: Loop\n"
      "    Exit Sub\n"
      "fail:\n"
      "    Debug.Print Err.Description, total\n"
      "    Resume Next\n"
      "End Sub\n\n";
  // These module-level lines appear once, ahead of the first procedure, where VBA requires them;
  // only the procedure is repeated to reach the size.
  std::string source = "Attribute VB_Name = \"Bench\"\nOption Explicit\nPrivate rate As Double\n";
  while (source.size() < 1'000'000) source += procedure;
  return source;
}

template <class F>
double best_of_runs_ms(F&& f) {
  // Larger than any real time, so the first run replaces it. Keeping the minimum leaves out runs
  // slowed by other work on the machine.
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

  size_t tokens = 0;
  // The token list is built and released inside the timed call, and the parse below likewise
  // includes releasing its result, so both figures carry their clean-up.
  const double lex = best_of_runs_ms([&] {
    auto r = lex_vba_source(source);
    if (!r) std::abort();
    tokens = r->size();
  });

  size_t statements = 0;
  size_t procedures = 0;
  // Starts from the raw text, not from the tokens above, so this time contains a scan of its own.
  // With 4 ms for the scan alone and 12 ms here, the layers above it cost about 8 ms.
  const double parse = best_of_runs_ms([&] {
    auto r = tokenize(source);
    if (!r) {
      std::fprintf(stderr, "%s\n", r.error().c_str());
      std::abort();
    }
    // Assigned rather than added, so after all the runs the counts still describe one copy of the
    // module.
    statements = r->tree.stmts.entry_count();
    procedures = r->subs.size();
  });

  std::printf("lex_vba_source (reference) : %7.2f ms  %7.1f MB/s  (%zu tokens)\n", lex,
              mb / lex * 1e3, tokens);
  // Times are in milliseconds, hence the factors: 1 MB in 10 ms gives 1 / 10 * 1e3 = 100 MB/s, and
  // 300,000 tokens in 10 ms give 30 M tokens/s. The token count is the one left by the scan.
  std::printf("tokenize                   : %7.2f ms  %7.1f MB/s  %6.1f M tokens/s  (%zu statements, "
              "%zu procedures)\n",
              parse, mb / parse * 1e3, static_cast<double>(tokens) / parse / 1e3, statements,
              procedures);
  return 0;
}
