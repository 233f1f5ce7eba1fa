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

// What becomes of one qualified reference: its qualifier replaced by `text`, or, when `whole`, the
// qualifier and the address together.
struct QualifierEdit {
  bool whole = false;
  std::string text;
};

// The comma-separated fallback for text that does not parse as one formula. `edit_for` maps a
// lower-cased sheet name to its edit (none to keep the reference); `keys` are the names whose mention
// in unreadable text makes it Refused.
template <class EditFor, class Keys>
FormulaRewriteOutcome rewrite_reference_list(std::string_view text, const EditFor& edit_for, const Keys& keys) {
  std::string joined;
  bool failed = false;
  size_t from = 0;
  for (bool first_piece = true;; first_piece = false) {
    const size_t comma = text.find(',', from);
    const std::string_view piece =
        trim_unicode_whitespace(text.substr(from, comma == std::string_view::npos ? std::string_view::npos : comma - from));
    if (!first_piece) joined += ',';
    if (auto qualified = split_qualified_piece(piece); qualified && is_plain_reference_text(qualified->second)) {
      std::optional<QualifierEdit> edit = edit_for(unicode_to_lower(qualified->first));
      if (!edit) {
        joined += piece;
      } else if (edit->whole) {
        joined += edit->text;
      } else {
        joined += edit->text;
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
  for (const auto& entry : keys) {
    std::string_view key;
    if constexpr (requires { entry.first; }) {
      key = entry.first;
    } else {
      key = entry;
    }
    if (lowered.find(key) != std::string::npos) return FormulaRefused{};
  }
  return FormulaUnchanged{};
}

// The qualified references of the text edited by `edit_for`, through the parser's reference list,
// or through the comma-list fallback when the text does not parse.
template <class EditFor, class Keys>
FormulaRewriteOutcome rewrite_qualified_references(std::string_view text, const EditFor& edit_for, const Keys& keys) {
  Result<ParsedFormula> parsed = formula_parse(text);
  if (!parsed) return rewrite_reference_list(text, edit_for, keys);
  std::vector<FormulaSplice> splices;
  for (const FormulaReference& ref : parsed->references) {
    if (!ref.sheet) continue;
    std::optional<QualifierEdit> edit = edit_for(unicode_to_lower(ref.sheet->name));
    if (!edit) continue;
    splices.push_back({ref.sheet->start, edit->whole ? ref.end : ref.sheet->end, std::move(edit->text)});
  }
  if (splices.empty()) return FormulaUnchanged{};
  return FormulaRewritten{apply_formula_splices(formula_body(text), std::move(splices))};
}

bool is_address_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '$' || c == ':';
}

// Whether a reference cannot begin at text[at]: it would be inside a name, a number, an error
// literal, a 3-D span, another reference, or follow another workbook's index ("[1]Data!A1").
bool inside_token(std::string_view text, size_t at) {
  if (at == 0) return false;
  const auto p = static_cast<unsigned char>(text[at - 1]);
  return (p >= 'A' && p <= 'Z') || (p >= 'a' && p <= 'z') || (p >= '0' && p <= '9') || p == '_' || p == '.' ||
         p == '#' || p == ':' || p == '!' || p == '\\' || p == ']' || p >= 0x80;
}

// Whether a run of address characters followed by text[at] is part of something else: a function
// call, a qualifier, a table, a dotted or longer name.
bool continues_as_name(std::string_view text, size_t at) {
  if (at >= text.size()) return false;
  const auto c = static_cast<unsigned char>(text[at]);
  return c == '(' || c == '!' || c == '[' || c == '.' || c == '_' || c == '\\' || c == '\'' || c >= 0x80;
}

// Just past the quoted piece that opens at text[at], or the end of the text when it never closes.
size_t past_quoted_piece(std::string_view text, size_t at) { return quoted_piece_end(text, at).value_or(text.size()); }

// Just past the bracket that closes the one opening at text[at] (brackets nest, as in a table's
// "[[#This Row],[Amount]]"); just past the opening one when none closes it.
size_t past_brackets(std::string_view text, size_t at) {
  size_t depth = 0;
  for (size_t i = at; i < text.size(); ++i) {
    if (text[i] == '[') ++depth;
    if (text[i] == ']' && --depth == 0) return i + 1;
  }
  return at + 1;
}

constexpr std::string_view kRefErrorText = "#REF!";

template <class EditFor>
FormulaRewriteOutcome rewrite_unread_qualifiers(std::string_view formula, const EditFor& edit_for) {
  const std::string_view text = formula_body(formula);
  std::vector<FormulaSplice> splices;
  for (UnreadReference& ref : find_unread_references(text)) {
    if (!ref.sheet) continue;
    if (std::optional<QualifierEdit> edit = edit_for(unicode_to_lower(*ref.sheet))) {
      // The qualifier is followed by its '!', one character.
      splices.push_back({ref.start, edit->whole ? ref.end : ref.address_start - 1, std::move(edit->text)});
    }
  }
  if (splices.empty()) return FormulaUnchanged{};
  return FormulaRewritten{apply_formula_splices(text, std::move(splices))};
}

}  // namespace

std::vector<UnreadReference> find_unread_references(std::string_view text) {
  std::vector<UnreadReference> out;
  // References count characters; the scan walks bytes.
  uint32_t chars_before = 0;
  size_t counted = 0;
  const auto char_at = [&](size_t byte) {
    chars_before += static_cast<uint32_t>(utf8_length(text.substr(counted, byte - counted)));
    counted = byte;
    return chars_before;
  };
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"') {
      i = past_quoted_piece(text, i);
      continue;
    }
    if (c == '[') {
      i = past_brackets(text, i);
      continue;
    }
    if (inside_token(text, i)) {
      ++i;
      continue;
    }
    if (auto qualified = split_qualified_piece(text.substr(i))) {
      const size_t bang = text.size() - qualified->second.size() - 1;
      size_t end = bang + 1;
      if (text.substr(end).starts_with(kRefErrorText)) {
        end += kRefErrorText.size();
      } else {
        while (end < text.size() && is_address_char(text[end])) ++end;
      }
      if (end > bang + 1) {
        const uint32_t start = char_at(i);
        const uint32_t address_start = char_at(bang + 1);
        out.push_back({std::move(qualified->first), start, address_start, char_at(end),
                       text.substr(bang + 1, end - bang - 1)});
      }
      i = end;
      continue;
    }
    if (c == '\'') {
      i = past_quoted_piece(text, i);
      continue;
    }
    size_t end = i;
    while (end < text.size() && is_address_char(text[end])) ++end;
    if (end == i) {
      ++i;
      continue;
    }
    if (!continues_as_name(text, end)) {
      const uint32_t start = char_at(i);
      out.push_back({std::nullopt, start, start, char_at(end), text.substr(i, end - i)});
    }
    i = end;
  }
  return out;
}

FormulaRewriteOutcome rewrite_unread_formula_sheet_renames(std::string_view text, const SheetRenameMap& renames) {
  if (renames.empty()) return FormulaUnchanged{};
  return rewrite_unread_qualifiers(text, [&](const std::string& key) -> std::optional<QualifierEdit> {
    auto it = renames.find(key);
    if (it == renames.end()) return std::nullopt;
    return QualifierEdit{false, quote_sheet_name(it->second)};
  });
}

FormulaRewriteOutcome rewrite_unread_formula_deleted_sheets(std::string_view text, const SheetKeySet& deleted_keys) {
  if (deleted_keys.empty()) return FormulaUnchanged{};
  return rewrite_unread_qualifiers(text, [&](const std::string& key) -> std::optional<QualifierEdit> {
    if (!deleted_keys.contains(key)) return std::nullopt;
    return QualifierEdit{true, "#REF!"};
  });
}

std::optional<std::string> rewrite_stored_formula_deleted_sheets(std::string_view text,
                                                                 const SheetKeySet& deleted_keys) {
  FormulaRewriteOutcome out = rewrite_formula_deleted_sheets(text, deleted_keys);
  if (std::holds_alternative<FormulaRefused>(out)) out = rewrite_unread_formula_deleted_sheets(text, deleted_keys);
  if (auto* rewritten = std::get_if<FormulaRewritten>(&out)) return std::move(rewritten->body);
  return std::nullopt;
}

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
  const auto edit_for = [&](const std::string& key) -> std::optional<QualifierEdit> {
    auto it = renames.find(key);
    if (it == renames.end()) return std::nullopt;
    return QualifierEdit{false, quote_sheet_name(it->second)};
  };
  return rewrite_qualified_references(text, edit_for, renames);
}

std::optional<std::string> rewrite_stored_formula_sheet_renames(std::string_view text, const SheetRenameMap& renames) {
  FormulaRewriteOutcome out = rewrite_formula_sheet_renames(text, renames);
  if (std::holds_alternative<FormulaRefused>(out)) out = rewrite_unread_formula_sheet_renames(text, renames);
  if (auto* rewritten = std::get_if<FormulaRewritten>(&out)) return std::move(rewritten->body);
  return std::nullopt;
}

FormulaRewriteOutcome rewrite_formula_deleted_sheets(std::string_view text, const SheetKeySet& deleted_keys) {
  if (deleted_keys.empty()) return FormulaUnchanged{};
  const auto edit_for = [&](const std::string& key) -> std::optional<QualifierEdit> {
    if (!deleted_keys.contains(key)) return std::nullopt;
    return QualifierEdit{true, "#REF!"};
  };
  return rewrite_qualified_references(text, edit_for, deleted_keys);
}

}  // namespace vorpane
