#include "reader/ods_formula.h"

#include "formula/sheet_name_quote.h"

#include <vector>

namespace vorpane {
namespace {


// Splits a reference at the separator outside quotes.
std::vector<std::string_view> split_outside_quotes(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\'') {
      const std::optional<size_t> end = quoted_piece_end(text, i);
      if (!end) break;
      i = *end - 1;
    } else if (text[i] == separator) {
      pieces.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  pieces.push_back(text.substr(start));
  return pieces;
}

struct OdsCorner {
  std::string sheet;  // the sheet name, quotes undone; empty for the formula's own sheet
  std::string_view cell;
};

// "$Sheet1.$A$1", ".B2", "'My Data'.C3": the sheet before the last '.' outside quotes.
OdsCorner split_corner(std::string_view corner) {
  size_t dot = std::string_view::npos;
  for (size_t i = 0; i < corner.size(); ++i) {
    if (corner[i] == '\'') {
      const std::optional<size_t> end = quoted_piece_end(corner, i);
      if (!end) break;
      i = *end - 1;
    } else if (corner[i] == '.') {
      dot = i;
    }
  }
  OdsCorner out;
  if (dot == std::string_view::npos) {
    out.cell = corner;
    return out;
  }
  out.cell = corner.substr(dot + 1);
  std::string_view sheet = corner.substr(0, dot);
  if (!sheet.empty() && sheet.front() == '$') sheet.remove_prefix(1);
  if (sheet.size() >= 2 && sheet.front() == '\'' && sheet.back() == '\'') {
    sheet = sheet.substr(1, sheet.size() - 2);
    for (size_t i = 0; i < sheet.size(); ++i) {
      out.sheet.push_back(sheet[i]);
      if (sheet[i] == '\'' && i + 1 < sheet.size() && sheet[i + 1] == '\'') ++i;
    }
  } else {
    out.sheet = std::string(sheet);
  }
  return out;
}

// The inside of one bracketed reference in A1 form. A range over several sheets cannot be written
// in A1 form; it keeps the first corner's sheet.
std::string a1_reference(std::string_view inside) {
  const std::vector<std::string_view> corners = split_outside_quotes(inside, ':');
  std::string out;
  for (size_t i = 0; i < corners.size(); ++i) {
    const OdsCorner corner = split_corner(corners[i]);
    if (i == 0 && !corner.sheet.empty()) {
      out += quote_sheet_name(corner.sheet);
      out += '!';
    }
    if (i > 0) out += ':';
    // A reference to a deleted cell is written "#REF!" in place of its column and row.
    if (corner.cell.find("#REF!") != std::string_view::npos) return "#REF!";
    out += corner.cell;
  }
  return out;
}

constexpr std::string_view kExcelSyntaxPrefix = "msoxl:";
constexpr std::string_view kPrefixes[] = {"of:", "oooc:", kExcelSyntaxPrefix};

}  // namespace

std::optional<std::string> ods_formula_to_a1(std::string_view formula) {
  bool excel_syntax = false;
  for (const std::string_view prefix : kPrefixes) {
    if (formula.starts_with(prefix)) {
      formula.remove_prefix(prefix.size());
      excel_syntax = prefix == kExcelSyntaxPrefix;
      break;
    }
  }
  while (!formula.empty() && formula.front() == '=') formula.remove_prefix(1);
  if (formula.empty()) return std::nullopt;
  // Excel's own syntax is already the engine's form: nothing to translate.
  if (excel_syntax) return std::string(formula);
  std::string out;
  out.reserve(formula.size());
  uint32_t array_depth = 0;
  for (size_t i = 0; i < formula.size(); ++i) {
    const char c = formula[i];
    if (c == '"') {
      const std::optional<size_t> end = quoted_piece_end(formula, i);
      if (!end) return std::nullopt;
      out.append(formula.substr(i, *end - i));
      i = *end - 1;
    } else if (c == '[') {
      size_t close = i + 1;
      while (close < formula.size() && formula[close] != ']') {
        if (formula[close] == '\'') {
          const std::optional<size_t> end = quoted_piece_end(formula, close);
          if (!end) return std::nullopt;
          close = *end;
        } else {
          ++close;
        }
      }
      if (close >= formula.size()) return std::nullopt;
      out += a1_reference(formula.substr(i + 1, close - i - 1));
      i = close;
    } else if (c == '{') {
      ++array_depth;
      out += c;
    } else if (c == '}') {
      if (array_depth > 0) --array_depth;
      out += c;
    } else if (c == ';') {
      out += ',';
    } else if (c == '|' && array_depth > 0) {
      out += ';';
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace vorpane
