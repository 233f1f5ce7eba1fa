#include "vm/workbook_ops/defined_names.h"

#include "formula/formula_parser.h"
#include "formula/formula_rewrite.h"
#include "reader/package_archive.h"
#include "reader/utf8_valid.h"
#include "types/address.h"
#include "types/unicode.h"
#include "workbook/sheet_records.h"
#include "workbook/sheet_registry.h"

#include <fmt/format.h>

namespace vorpane {
namespace {

// A name the model keeps (and moves with row and column edits): a range, a list of whole lines and
// ranges (print titles and areas), or a formula that parses and is not a lone text. A '#' (an error
// literal, a table's special item) keeps it out.
bool accepted_target(std::string_view t) {
  if (t.empty() || t.find('#') != std::string_view::npos) return false;
  if (t.find('!') == std::string_view::npos && parse_range_a1(t)) return true;
  if (formula_text_is_reference_list(t)) return true;
  auto parsed = formula_parse_expr(t);
  return parsed && !parsed->is(FormulaExprKind::Text);
}

}  // namespace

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

TextMap<std::string> source_defined_names_map(std::span<const DefinedNameEntry> entries) {
  TextMap<std::string> out;
  for (const DefinedNameEntry& entry : entries) out.insert_or_assign(entry.name, entry.formula);
  return out;
}

Result<TextMap<std::string>> read_source_defined_names(const VmState& state) {
  const std::optional<std::string>& path = state.workbook.source_path;
  if (!path) return TextMap<std::string>{};
  auto part = read_package_part_at_path(*path, "xl/workbook.xml");
  if (!part) return fail(fmt::format("cannot read '{}': {}", *path, part.error()));
  if (!*part || !is_valid_utf8(**part)) return TextMap<std::string>{};
  auto entries = parse_defined_names(**part);
  if (!entries) return fail(entries.error());
  return source_defined_names_map(*entries);
}

Result<void> set_sheet_named_range(VmState& state, std::string_view sheet, std::string_view name,
                                   std::string_view address) {
  SheetKey key = sheet_key_of(sheet);
  if (!state.workbook.sheets.contains(key)) return fail(msg_sheet_not_found(sheet));
  if (trim_unicode_whitespace(name).empty()) return fail(kMsgNamedRangeNameEmpty);
  if (!parse_range_a1(address)) return fail(msg_invalid_named_range_address(address));
  // The name, its text and the room for them first: a failure leaves no empty name table behind.
  std::string folded = fold_defined_name(name);
  std::string text(address);
  SheetEntryRoom room(state.workbook.sheet_names, key, 1);
  room.entry().insert_or_assign(std::move(folded), std::move(text));
  room.commit();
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
