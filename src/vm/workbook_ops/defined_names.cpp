#include "vm/workbook_ops/defined_names.h"

#include "formula/formula_parser.h"
#include "formula/structured_refs.h"
#include "formula/formula_rewrite.h"
#include "types/address.h"
#include "types/unicode.h"
#include "types/unicode_case.h"
#include "workbook/grid_limits.h"
#include "workbook/sheet_records.h"
#include "workbook/sheet_registry.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

namespace vorpane {
namespace {

// A name the model keeps (and moves with row and column edits): a range, a list of whole lines and
// ranges (print titles and areas), or a formula that parses and is not a lone text. A '#' (an error
// literal) keeps it out, except in a table reference (Sales[#Data]), which the recalculation reads
// on the name's expanded text.
bool accepted_target(std::string_view t) {
  if (t.empty()) return false;
  if (const TableReferenceText table = first_table_reference(t); !table.text.empty()) return table.readable;
  if (t.find('#') != std::string_view::npos) return false;
  if (t.find('!') == std::string_view::npos && parse_range_a1(t)) return true;
  if (formula_text_is_reference_list(t)) return true;
  auto parsed = formula_parse_expr(t);
  return parsed && !parsed->is(FormulaExprKind::Text);
}


// An A1 cell or range whose corners may be absolute ("$G$1", "A$1:$B2"): each corner letters then
// digits, each part after an optional '$'.
bool is_a1_address(std::string_view text) {
  // A corner within the grid: past XFD or row 1,048,576 it is no cell.
  auto corner = [](std::string_view c) {
    size_t i = 0;
    if (i < c.size() && c[i] == '$') ++i;
    const size_t letters = i;
    uint64_t col = 0;
    while (i < c.size() && std::isalpha(static_cast<unsigned char>(c[i])) != 0) {
      col = std::min<uint64_t>(col * 26 + static_cast<uint64_t>((c[i] | 0x20) - 'a' + 1), kMaxSheetCols + 1);
      ++i;
    }
    if (i == letters) return false;
    if (i < c.size() && c[i] == '$') ++i;
    const size_t digits = i;
    uint64_t row = 0;
    while (i < c.size() && std::isdigit(static_cast<unsigned char>(c[i])) != 0) {
      row = std::min<uint64_t>(row * 10 + static_cast<uint64_t>(c[i] - '0'), kMaxSheetRows + 1);
      ++i;
    }
    return i > digits && i == c.size() && col <= kMaxSheetCols && row >= 1 && row <= kMaxSheetRows;
  };
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) return corner(text);
  return corner(text.substr(0, colon)) && corner(text.substr(colon + 1));
}

}  // namespace

bool valid_defined_name(std::string_view name) {
  if (name.empty() || name.size() > 255) return false;
  auto letter = [](unsigned char c) { return std::isalpha(c) != 0 || c >= 0x80; };
  const auto first = static_cast<unsigned char>(name.front());
  if (!letter(first) && first != '_' && first != '\\') return false;
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (!letter(c) && std::isdigit(c) == 0 && c != '_' && c != '.' && c != '\\') return false;
  }
  // Only an address inside the grid reads as one: "TAX2024" is a name, "TAX1" a cell.
  if (const std::optional<CellAddress> at = parse_a1(name)) {
    if (at->row >= 1 && at->row <= kMaxSheetRows && at->col >= 1 && at->col <= kMaxSheetCols) return false;
  }
  const std::string lower = fold_defined_name(name);
  if (lower == "r" || lower == "c") return false;
  // R1C1, R2, C3 and the like.
  if (lower.front() == 'r' || lower.front() == 'c') {
    size_t i = 1;
    while (i < lower.size() && std::isdigit(static_cast<unsigned char>(lower[i])) != 0) ++i;
    if (i == lower.size()) return false;
    if (lower.front() == 'r' && lower[i] == 'c') {
      ++i;
      while (i < lower.size() && std::isdigit(static_cast<unsigned char>(lower[i])) != 0) ++i;
      if (i == lower.size()) return false;
    }
  }
  return true;
}

std::string_view defined_name_target(std::string_view formula) {
  std::string_view t = trim_unicode_whitespace(formula);
  while (!t.empty() && t.front() == '=') t.remove_prefix(1);
  return trim_unicode_whitespace(t);
}

std::string msg_invalid_named_range_address(std::string_view address) {
  return fmt::format("invalid named range address: {}", address);
}

void rebuild_defined_names(VmState& state, std::span<const DefinedNameEntry> entries) {
  WorkbookState& wb = state.workbook;
  wb.workbook_names.clear();
  wb.sheet_names.clear();
  for (const DefinedNameEntry& entry : entries) {
    const std::string_view target = defined_name_target(entry.formula);
    if (!accepted_target(target)) continue;
    std::string key = fold_defined_name(entry.name);
    if (entry.local_sheet_id) {
      if (*entry.local_sheet_id >= wb.sheet_order.size()) continue;
      wb.sheet_names[wb.sheet_order[static_cast<size_t>(*entry.local_sheet_id)]].insert_or_assign(std::move(key),
                                                                                               std::string(target));
    } else {
      wb.workbook_names.insert_or_assign(std::move(key), std::string(target));
    }
  }
}

void keep_defined_name_spellings(VmState& state, std::span<const DefinedNameEntry> entries) {
  for (const DefinedNameEntry& entry : entries) {
    state.workbook.defined_name_spellings.insert_or_assign(unicode_to_lower(entry.name), entry.name);
  }
}

Result<void> set_sheet_named_range(VmState& state, std::string_view sheet, std::string_view name,
                                   std::string_view address) {
  SheetKey key = sheet_key_of(sheet);
  if (!state.workbook.sheets.contains(key)) return fail(msg_sheet_not_found(sheet));
  if (trim_unicode_whitespace(name).empty()) return fail(kMsgNamedRangeNameEmpty);
  if (!is_a1_address(trim_unicode_whitespace(address))) return fail(msg_invalid_named_range_address(address));
  // The name, its text and the room for them first: a failure leaves no empty name table behind.
  std::string folded = fold_defined_name(name);
  std::string text(address);
  // The spelling goes first: one left behind by a failure below is never read.
  state.workbook.defined_name_spellings.insert_or_assign(unicode_to_lower(name), std::string(name));
  SheetEntryRoom room(state.workbook.sheet_names, key, 1);
  room.entry().insert_or_assign(std::move(folded), std::move(text));
  room.commit();
  state.flags.formulas_changed = true;
  return {};
}

Result<void> add_defined_name(VmState& state, std::string_view name, std::string_view refers_to) {
  WorkbookState& wb = state.workbook;
  std::optional<SheetKey> scope;
  std::string_view local = name;
  if (const size_t bang = name.rfind('!'); bang != std::string_view::npos) {
    std::string_view sheet = name.substr(0, bang);
    if (sheet.size() >= 2 && sheet.front() == '\'' && sheet.back() == '\'') sheet = sheet.substr(1, sheet.size() - 2);
    SheetKey key = sheet_key_of(sheet);
    if (!wb.sheets.contains(key)) return fail(fmt::format("Names.Add: sheet '{}' not found", sheet));
    scope = std::move(key);
    local = name.substr(bang + 1);
  }
  if (!valid_defined_name(local)) return fail(fmt::format("Names.Add: '{}' is not a valid name", name));
  const std::string_view formula = trim_unicode_whitespace(refers_to);
  if (!formula.starts_with('=')) {
    return fail(fmt::format("Names.Add: RefersTo must be a formula starting with '=' (a text constant is not "
                            "supported): {}", refers_to));
  }
  const std::string_view target = defined_name_target(formula);
  if (!accepted_target(target)) {
    return fail(fmt::format("Names.Add: RefersTo is not a formula a name can hold: {}", refers_to));
  }
  std::string key = fold_defined_name(local);
  const std::string lower = unicode_to_lower(local);
  // The spelling goes first: one left behind by a failure below is never read.
  wb.defined_name_spellings.insert_or_assign(lower, std::string(local));
  if (scope) {
    SheetEntryRoom room(wb.sheet_names, *scope, 1);
    room.entry().insert_or_assign(key, std::string(target));
    room.commit();
  } else {
    wb.workbook_names.insert_or_assign(key, std::string(target));
    // A name a macro gave a range earlier under the same key would hide this one.
    wb.runtime_names.erase(lower);
  }
  state.flags.formulas_changed = true;
  return {};
}

NameMap workbook_name_map(const VmState& state) {
  NameMap names = state.workbook.workbook_names;
  for (const auto& [name, address] : state.workbook.runtime_names) names.insert_or_assign(name, address);
  return names;
}

NameScope vm_name_scope(const VmState& state, std::string_view sheet_key) {
  const NameMap* own = nullptr;
  if (auto it = state.workbook.sheet_names.find(sheet_key); it != state.workbook.sheet_names.end()) own = &it->second;
  return NameScope(own, {&state.workbook.runtime_names, &state.workbook.workbook_names});
}

}  // namespace vorpane
