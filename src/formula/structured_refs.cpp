#include "formula/structured_refs.h"

#include "types/ascii.h"
#include "formula/table_specifier.h"
#include "types/error_code.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <optional>

namespace vorpane {
namespace {

// A word character next to a match keeps it: an ASCII letter, digit or '_'. A byte of a multi-byte
// character is never one.
bool is_word_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// An optional single '+', then one or more digits, at most 4,294,967,295.
std::optional<uint32_t> parse_template_row(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<uint64_t>(c - '0');
    if (v > std::numeric_limits<uint32_t>::max()) return std::nullopt;
  }
  return static_cast<uint32_t>(v);
}

// The text a key puts in for a formula on this sheet and row, or nothing when its row template
// cannot be read. A current-row reference from a row the table does not hold (or from another
// sheet) is #VALUE!, as a spreadsheet gives where no row of the table meets the formula's.
std::optional<std::string_view> choose_replacement(std::string_view replacement, std::string_view sheet_key,
                                                   uint32_t row) {
  if (!replacement.starts_with(kRowTemplatePrefix)) return replacement;
  std::string_view rest = replacement.substr(kRowTemplatePrefix.size());
  // "{sheet};rows:{first}-{last}|{target}": a sheet name may itself hold ';' or '|', so the rows
  // part is the first ";rows:" followed by two row numbers and a '|'.
  constexpr std::string_view kRows = ";rows:";
  std::optional<uint32_t> first;
  std::optional<uint32_t> last;
  std::string_view sheet;
  std::string_view target;
  for (size_t at = rest.find(kRows); at != std::string_view::npos; at = rest.find(kRows, at + 1)) {
    const std::string_view after = rest.substr(at + kRows.size());
    const size_t bar = after.find('|');
    if (bar == std::string_view::npos) break;
    const std::string_view rows = after.substr(0, bar);
    const size_t dash = rows.find('-');
    if (dash == std::string_view::npos) continue;
    first = parse_template_row(rows.substr(0, dash));
    last = parse_template_row(rows.substr(dash + 1));
    if (!first || !last) continue;
    sheet = rest.substr(0, at);
    target = after.substr(bar + 1);
    break;
  }
  if (!first || !last) return std::nullopt;
  if (!ascii_iequals(sheet, sheet_key) || row < *first || row > *last) return error_code_text(ErrorCode::Value);
  return target;
}

void append_with_row(std::string& out, std::string_view replacement, const std::string& row_text) {
  constexpr std::string_view kRowMark = "{row}";
  size_t from = 0;
  while (true) {
    const size_t at = replacement.find(kRowMark, from);
    if (at == std::string_view::npos) break;
    out.append(replacement.substr(from, at - from));
    out.append(row_text);
    from = at + kRowMark.size();
  }
  out.append(replacement.substr(from));
}

}  // namespace

StructuredReferenceList prepare_structured_references(const StructuredReferenceMap& map) {
  StructuredReferenceList list;
  list.entries.reserve(map.size());
  for (const auto& [key, replacement] : map) {
    if (key.empty()) continue;  // an empty key matches nowhere useful and would never advance
    list.entries.push_back({ascii_lower(key), &replacement});
  }
  std::sort(list.entries.begin(), list.entries.end(), [](const auto& a, const auto& b) {
    if (a.lower_key.size() != b.lower_key.size()) return a.lower_key.size() > b.lower_key.size();
    return a.lower_key < b.lower_key;
  });
  return list;
}

std::string expand_structured_references(std::string_view text, std::string_view sheet_key, uint32_t row,
                                         const StructuredReferenceMap& map) {
  if (map.empty()) return std::string(text);
  return expand_structured_references(text, sheet_key, row, prepare_structured_references(map));
}

std::string expand_structured_references(std::string_view text, std::string_view sheet_key, uint32_t row,
                                         const StructuredReferenceList& list) {
  std::string current(text);
  if (list.entries.empty()) return current;
  std::string lower = ascii_lower(current);
  const std::string row_text = std::to_string(row);
  for (const auto& entry : list.entries) {
    const std::string_view key = entry.lower_key;
    if (lower.find(key) == std::string::npos) continue;
    const auto replacement = choose_replacement(*entry.replacement, sheet_key, row);
    if (!replacement) continue;

    std::string next;
    next.reserve(current.size());
    size_t copied = 0;   // bytes of current already copied to next
    size_t quotes = 0;   // '"' in current before `counted`
    size_t counted = 0;
    bool changed = false;
    for (size_t at = lower.find(key); at != std::string::npos; at = lower.find(key, at + key.size())) {
      quotes += static_cast<size_t>(std::count(current.begin() + static_cast<ptrdiff_t>(counted),
                                               current.begin() + static_cast<ptrdiff_t>(at), '"'));
      counted = at;
      const size_t end = at + key.size();
      const bool touched = (at > 0 && is_word_byte(current[at - 1])) || (end < current.size() && is_word_byte(current[end]));
      if (touched || quotes % 2 == 1) continue;  // kept as written
      next.append(current, copied, at - copied);
      append_with_row(next, *replacement, row_text);
      copied = end;
      changed = true;
    }
    if (!changed) continue;
    next.append(current, copied, std::string::npos);
    current = std::move(next);
    lower = ascii_lower(current);
  }
  return current;
}

TableReferenceText first_table_reference(std::string_view text) {
  bool in_string = false;
  for (size_t open = 0; open < text.size(); ++open) {
    if (text[open] == '"') in_string = !in_string;
    if (in_string || text[open] != '[') continue;
    size_t start = open;
    while (start > 0) {
      const char c = text[start - 1];
      if (!is_word_byte(c) && c != '.' && c != '\\' && static_cast<unsigned char>(c) < 0x80) break;
      --start;
    }
    // A link to another workbook ([1]Data!A1) is no table reference.
    const size_t close = text.find(']', open);
    if (close != std::string_view::npos && close + 1 < text.size() &&
        (is_word_byte(text[close + 1]) || text[close + 1] == '!' || text[close + 1] == '\'')) {
      if (start == open) continue;
    }
    if (const auto spec = read_table_specifier(text, open)) return {text.substr(start, spec->end - start), true};
    // Unread brackets: up to the ']' that balances the first '['.
    size_t depth = 0;
    size_t end = open;
    for (; end < text.size(); ++end) {
      if (text[end] == '[') ++depth;
      if (text[end] == ']' && --depth == 0) break;
    }
    return {text.substr(start, std::min(end + 1, text.size()) - start), false};
  }
  return {};
}

std::string unresolved_table_reference_reason(const TableReferenceText& reference) {
  if (reference.readable) {
    return fmt::format("the table reference {} names no table, column or row of this workbook", reference.text);
  }
  return fmt::format("the table reference {} is not a form that is read", reference.text);
}

std::optional<std::string> rename_table_references(std::string_view text, const TextMap<std::string>& renames) {
  if (renames.empty()) return std::nullopt;
  std::string out;
  size_t copied = 0;
  char quote = 0;     // '"' inside a string literal, '\'' inside a quoted sheet name
  size_t depth = 0;   // brackets open: column names and specifiers, another workbook's index
  size_t name_start = 0;  // where the run of name bytes ending here began
  bool replaced = false;
  for (size_t i = 0; i <= text.size(); ++i) {
    const char c = i < text.size() ? text[i] : '\0';
    if (quote != 0) {
      if (c == quote) quote = 0;
      name_start = i + 1;
      continue;
    }
    // A table name holds letters, digits, '_', '.', '\\' and any character past ASCII.
    if (i < text.size() && (is_word_byte(c) || c == '.' || c == '\\' || static_cast<unsigned char>(c) >= 0x80)) {
      continue;
    }
    // A name outside brackets: before '[' it names a table's part, alone the table's data; before
    // '(' it is a function, before '!' a sheet, after '!' a sheet's own name.
    if (depth == 0 && name_start < i && c != '(' && c != '!' && (name_start == 0 || text[name_start - 1] != '!')) {
      const std::string_view name = text.substr(name_start, i - name_start);
      if (auto it = renames.find(ascii_lower(name)); it != renames.end()) {
        out.append(text, copied, name_start - copied);
        out += it->second;
        copied = i;
        replaced = true;
      }
    }
    if (c == '[') {
      ++depth;
    } else if (c == ']' && depth > 0) {
      --depth;
    } else if (c == '\'' && depth > 0) {
      ++i;  // inside brackets a quote escapes the next character
    } else if (c == '"' || (c == '\'' && depth == 0)) {
      quote = c;
    }
    name_start = i + 1;
  }
  if (!replaced) return std::nullopt;
  out.append(text, copied, std::string_view::npos);
  return out;
}

}  // namespace vorpane
