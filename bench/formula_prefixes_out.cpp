// Writing formula text into a worksheet part with the file format's function prefixes put in,
// beside writing the same text escaped as it stands (what the cell loop did before).
//
// 1,000,000 formulas of the shapes a sheet usually holds (IF, SUM, a text literal, absolute
// references), none of which needs a prefix, then the same count of formulas with newer functions
// and a LET. Figures, each the best of five runs, in ms for the whole set:
//   plain     append_xml_text of each formula;
//   prefixed  append_formula_xml_text of each formula;
// aim: the scan adds under 0.25 microseconds a formula to plain (measured: about 0.15 for the
// ordinary set, 0.22 with newer functions and LET, on a shared 8-core machine).
#include "reader/xml/xml_part_text.h"
#include "writer/formula_prefixes_out.h"

#include "bench_timing.h"

#include <fmt/format.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::vector<std::string> formulas(bool newer) {
  std::vector<std::string> out;
  out.reserve(1'000'000);
  for (int i = 1; i <= 1'000'000; ++i) {
    out.push_back(newer ? fmt::format("XLOOKUP($A{},$B$1:$B$9,C$1:C$9)+LET(x,A{},x*2)", i % 1000 + 1, i % 500 + 1)
                        : fmt::format("IF($A{}>3,SUM($A$1:$A$3)*2,LEN(\"abc\"))+B{}", i % 1000 + 1, i % 500 + 1));
  }
  return out;
}

double time_ms(const std::vector<std::string>& texts, bool prefixed) {
  std::string out;
  out.reserve(128);
  return vorpane::bench::best_of_runs_ms(5, [&] {
    for (const std::string& text : texts) {
      out.clear();
      if (prefixed) {
        vorpane::append_formula_xml_text(out, text);
      } else {
        vorpane::append_xml_text(out, text, vorpane::XmlTextKind::Element);
      }
    }
  });
}

}  // namespace

int main() {
  for (bool newer : {false, true}) {
    const std::vector<std::string> texts = formulas(newer);
    const double plain = time_ms(texts, false);
    const double prefixed = time_ms(texts, true);
    std::printf("%-22s plain %7.1f ms  prefixed %7.1f ms  (%.2fx)\n", newer ? "newer functions, LET" : "ordinary formulas",
                plain, prefixed, prefixed / plain);
  }
  return 0;
}
