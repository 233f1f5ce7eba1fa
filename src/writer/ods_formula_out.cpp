/*
 * Rewrites formulas as OpenDocument text in two passes: parsed references are replaced by their
 * bracketed form, then a scan changes the separators and copies strings and brackets untouched. A
 * lone reference uses the same bracketed form with the brackets cut off, and a formula that
 * doesn't parse falls back to its own text under another prefix.
 */
#include "writer/ods_formula_out.h"

#include "formula/formula_parser.h"
#include "formula/formula_rewrite.h"
#include "formula/sheet_name_quote.h"
#include "reader/formula_prefixes.h"
#include "types/unicode.h"

#include <vector>

namespace vorpane {
namespace {

// A bracketed reference: [.A1], [.A1:.B2], [$Data.$C$3], [$'My Data'.A1:.B2].
std::string ods_reference(const FormulaReference& ref) {
  std::string out = "[";
  if (ref.sheet) {
    out += '$';
    out += quote_sheet_name(ref.sheet->name);
  }
  out += '.';
  out += format_a1_reference(ref.col1, ref.row1, ref.col1_absolute, ref.row1_absolute);
  // The second corner repeats no sheet: Data!A1:B2 gives [$Data.A1:.B2].
  if (!ref.is_cell()) {
    out += ":.";
    out += format_a1_reference(ref.col2, ref.row2, ref.col2_absolute, ref.row2_absolute);
  }
  out += ']';
  return out;
}

}  // namespace

std::optional<std::string> ods_range_address(std::string_view reference) {
  const std::string_view body = formula_body(reference);
  if (body.empty()) return std::nullopt;
  Result<ParsedFormula> parsed = formula_parse(body);
  if (!parsed || parsed->references.size() != 1) return std::nullopt;
  const FormulaReference& ref = parsed->references.front();
  // The reference must span the whole body: SUM(Data!A1) fails on the start, Data!A1+1 on the end.
  // The end is compared with utf8_length, not the byte size, which differs for a sheet name
  // outside ASCII.
  if (!ref.sheet || ref.sheet->start != 0 || ref.end != utf8_length(body)) return std::nullopt;
  std::string bracketed = ods_reference(ref);
  return bracketed.substr(1, bracketed.size() - 2);
}

std::optional<std::string> ods_formula_text(std::string_view formula) {
  const std::string_view body = formula_body(formula);
  if (body.empty()) return std::nullopt;
  Result<ParsedFormula> parsed = formula_parse(body);
  if (!parsed) return std::nullopt;
  std::vector<FormulaSplice> splices;
  splices.reserve(parsed->references.size());
  for (const FormulaReference& ref : parsed->references) {
    // Starting at the sheet name replaces the old "Data!" too; otherwise it would be left in front
    // of the bracket.
    const uint32_t start = ref.sheet ? ref.sheet->start : ref.start;
    splices.push_back(FormulaSplice{start, ref.end, ods_reference(ref)});
  }
  const std::string spliced = apply_formula_splices(body, std::move(splices));

  // Argument separators become ';', and inside an inline array the row separator ';' becomes '|'.
  std::string out = "of:=";
  out.reserve(spliced.size() + 4);
  uint32_t array_depth = 0;
  for (size_t i = 0; i < spliced.size(); ++i) {
    const char c = spliced[i];
    if (c == '"') {
      const size_t end = skip_formula_quoted(spliced, i, spliced[i]);
      out.append(spliced, i, end - i);
      // The loop's own ++i then lands on the first character after the copied stretch.
      i = end - 1;
    } else if (c == '[') {
      size_t close = i + 1;
      while (close < spliced.size() && spliced[close] != ']') {
        // Quoted sheet names are skipped whole, so a ']' inside one doesn't end the reference.
        close = spliced[close] == '\'' ? skip_formula_quoted(spliced, close, '\'') : close + 1;
      }
      // If no closing bracket is found, close equals the size and the end is held there.
      const size_t end = std::min(close + 1, spliced.size());
      out.append(spliced, i, end - i);
      i = end - 1;
    } else if (c == '{') {
      ++array_depth;
      out += c;
    } else if (c == '}') {
      if (array_depth > 0) --array_depth;
      out += c;
    } else if (c == ',') {
      // This holds inside arrays as well: {1,2;3,4} becomes {1;2|3;4}.
      out += ';';
    } else if (c == ';' && array_depth > 0) {
      out += '|';
    } else {
      out += c;
    }
  }
  return out;
}

std::string ods_cell_formula_text(std::string_view formula) {
  if (std::optional<std::string> open_formula = ods_formula_text(formula)) return std::move(*open_formula);
  const std::string_view body = formula_body(formula);
  // An empty body also gives no result above, so it is told apart here from one that failed to
  // parse.
  if (body.empty()) return {};
  std::string out = "msoxl:=";
  // The body keeps its own references and separators, as the prefix marks it as Excel syntax.
  out += body;
  return out;
}

}  // namespace vorpane
