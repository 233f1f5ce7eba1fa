#include "formula/formula_sheet_rename.h"

#include "formula/formula_parser.h"
#include "formula/sheet_name_quote.h"
#include "types/unicode.h"
#include "types/unicode_case.h"

#include <utility>
#include <vector>

namespace vorpane {
namespace {

bool is_plain_reference_text(std::string_view text) {
  for (char c : text) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '$' || c == ':';
    if (!ok) return false;
  }
  return true;
}

// A piece "qualifier!rest": the sheet name (quotes undone) and the rest after the '!'. Nothing when
// the piece does not begin with a quoted or bare qualifier directly followed by '!'.
std::optional<std::pair<std::string, std::string_view>> split_qualified_piece(std::string_view piece) {
  std::string name;
  size_t pos = 0;
  if (!piece.empty() && piece[0] == '\'') {
    pos = 1;
    for (;;) {
      if (pos >= piece.size()) return std::nullopt;
      if (piece[pos] == '\'') {
        if (pos + 1 < piece.size() && piece[pos + 1] == '\'') {
          name += '\'';
          pos += 2;
          continue;
        }
        ++pos;
        break;
      }
      name += piece[pos++];
    }
  } else {
    bool first = true;
    while (pos < piece.size()) {
      size_t next = pos;
      const char32_t c = utf8_next(piece, next);
      if (!is_bare_qualifier_char(c, first)) break;
      pos = next;
      first = false;
    }
    if (first) return std::nullopt;
    name = std::string(piece.substr(0, pos));
  }
  if (pos >= piece.size() || piece[pos] != '!') return std::nullopt;
  return std::pair{std::move(name), piece.substr(pos + 1)};
}

// The comma-separated fallback for text that does not parse as one formula.
FormulaRewriteOutcome rewrite_reference_list(std::string_view text, const SheetRenameMap& renames) {
  std::string joined;
  bool failed = false;
  size_t from = 0;
  for (bool first_piece = true;; first_piece = false) {
    const size_t comma = text.find(',', from);
    const std::string_view piece =
        trim_unicode_whitespace(text.substr(from, comma == std::string_view::npos ? std::string_view::npos : comma - from));
    if (!first_piece) joined += ',';
    if (auto qualified = split_qualified_piece(piece); qualified && is_plain_reference_text(qualified->second)) {
      auto it = renames.find(unicode_to_lower(qualified->first));
      if (it == renames.end()) {
        joined += piece;
      } else {
        joined += quote_sheet_name(it->second);
        joined += '!';
        joined += qualified->second;
      }
    } else if (!piece.empty() && is_plain_reference_text(piece)) {
      joined += piece;
    } else {
      failed = true;
      break;
    }
    if (comma == std::string_view::npos) break;
    from = comma + 1;
  }
  if (!failed) {
    if (joined == text) return FormulaUnchanged{};
    return FormulaRewritten{std::move(joined)};
  }
  const std::string lowered = unicode_to_lower(text);
  for (const auto& [old_key, new_name] : renames) {
    if (lowered.find(old_key) != std::string::npos) return FormulaRefused{};
  }
  return FormulaUnchanged{};
}

}  // namespace

Result<std::optional<std::string>> rewrite_formula_sheet_rename(std::string_view text, std::string_view old_key,
                                                               std::string_view new_name) {
  Result<ParsedFormula> parsed = formula_parse(text);
  if (!parsed) return fail(std::move(parsed.error()));
  std::vector<FormulaSplice> splices;
  std::string quoted;
  for (const FormulaReference& ref : parsed->references) {
    if (!ref.sheet || unicode_to_lower(ref.sheet->name) != old_key) continue;
    if (quoted.empty()) quoted = quote_sheet_name(new_name);
    splices.push_back({ref.sheet->start, ref.sheet->end, quoted});
  }
  if (splices.empty()) return std::optional<std::string>();
  return std::optional<std::string>(apply_formula_splices(formula_body(text), std::move(splices)));
}

FormulaRewriteOutcome rewrite_formula_sheet_renames(std::string_view text, const SheetRenameMap& renames) {
  if (renames.empty()) return FormulaUnchanged{};
  Result<ParsedFormula> parsed = formula_parse(text);
  if (!parsed) return rewrite_reference_list(text, renames);
  std::vector<FormulaSplice> splices;
  for (const FormulaReference& ref : parsed->references) {
    if (!ref.sheet) continue;
    auto it = renames.find(unicode_to_lower(ref.sheet->name));
    if (it == renames.end()) continue;
    splices.push_back({ref.sheet->start, ref.sheet->end, quote_sheet_name(it->second)});
  }
  if (splices.empty()) return FormulaUnchanged{};
  return FormulaRewritten{apply_formula_splices(formula_body(text), std::move(splices))};
}

}  // namespace vorpane
