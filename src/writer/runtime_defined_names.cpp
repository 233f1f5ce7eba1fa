/*
 * Adds the names held in the workbook model to the definedNames XML that a save writes. The names
 * already in that element are collected by scope and folded key, then `NameWriter` is fed workbook
 * names, runtime names and sheet names in turn and skips those found there. Targets pass through
 * link renumbering first and are then qualified with a sheet. The resulting text is inserted
 * before the element's closing tag, or wrapped in a new element when there was none.
 */
#include "writer/runtime_defined_names.h"

#include "formula/defined_name_scope.h"
#include "formula/external_link_numbers.h"
#include "formula/sheet_name_quote.h"
#include "reader/workbook_part.h"
#include "types/address.h"
#include "types/text_quote.h"
#include "types/unicode_case.h"
#include "workbook/sheet_registry.h"
#include "writer/formula_prefixes_out.h"

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

namespace vorpane {
namespace {

// A name's scope and key: the sheet position for a sheet-local name, none for a workbook-level one.
using ScopedName = std::pair<std::optional<uint64_t>, std::string>;

std::string absolute_corner(const CellAddress& at) { return "$" + column_letters(at.col) + "$" + std::to_string(at.row); }

// One plain area ("A1:B3", "$C$2") as a reference of the sheet with absolute corners; none for any
// other text.
std::optional<std::string> qualified_area(std::string_view area, const std::string& sheet_name) {
  // Dollar signs are dropped before parsing, so "$A1", "A$1" and "A1" all end as "$A$1".
  std::string plain;
  for (const char c : area) {
    if (c != '$') plain.push_back(c);
  }
  const auto corners = parse_range_a1(plain);
  if (!corners) return std::nullopt;
  std::string out = quote_sheet_name(sheet_name) + "!" + absolute_corner(corners->first);
  // The colon in the text decides, not the corners: "C2" gives one corner, "C2:C2" keeps both.
  if (plain.find(':') != std::string::npos) out += ":" + absolute_corner(corners->second);
  return out;
}

// A plain address, or a list of them ("A1:B3,D5"), with the sheet it belongs to; any other text (a
// qualified reference, a formula) as it stands.
std::string name_formula(std::string_view target, const std::string& sheet_name) {
  // For sheet Data, "A1:B3,D5" becomes "Data!$A$1:$B$3,Data!$D$5": the sheet is repeated for each
  // area.
  std::string out;
  size_t start = 0;
  while (true) {
    const size_t comma = target.find(',', start);
    // On the last piece `comma` is npos, and substr cuts the oversized length to what is left.
    const std::optional<std::string> area = qualified_area(target.substr(start, comma - start), sheet_name);
    // One piece that is no area makes the whole target a formula and throws away the areas built
    // so far. "SUM(A1,B2)" ends here at its first piece, "SUM(A1".
    if (!area) return add_formula_prefixes(target);
    if (!out.empty()) out += ',';
    out += *area;
    if (comma == std::string_view::npos) return out;
    start = comma + 1;
  }
}

class NameWriter {
 public:
  NameWriter(const VmState& state, const std::set<ScopedName>& written, std::span<const uint32_t> saved_link_numbers)
      : state_(state), written_(written), saved_link_numbers_(saved_link_numbers) {}

  void add(std::optional<uint64_t> position, std::string_view key, std::string_view target,
           const std::string& sheet_name) {
    // Both sides go through fold_defined_name, so spellings that fold alike count as one name. The
    // same name in another scope does not match.
    if (written_.contains({position, fold_defined_name(key)})) return;
    // Declared outside the `if` because `target` may become a view of its text, which is read
    // until the end of the method.
    SavedLinkFormula saved;
    if (!saved_link_numbers_.empty()) saved = formula_for_saved_links(target, saved_link_numbers_);
    // Leaves before anything is appended, so no half-written element remains in `out_`.
    if (saved.names_left_out_link) return;
    if (saved.text) target = *saved.text;
    const auto& spellings = state_.workbook.defined_name_spellings;
    // The spellings are looked up by lower-cased key; without an entry the key itself is written.
    const auto spelled = spellings.find(unicode_to_lower(key));
    const std::string_view name = spelled == spellings.end() ? key : std::string_view(spelled->second);
    out_ += "<definedName name=\"";
    out_ += xml_escape(name);
    out_ += '"';
    if (position) {
      out_ += " localSheetId=\"";
      out_ += std::to_string(*position);
      out_ += '"';
    }
    out_ += '>';
    out_ += xml_escape(name_formula(target, sheet_name));
    out_ += "</definedName>";
  }

  // Moves the text out, so it is called once, after the last `add`.
  std::string take() { return std::move(out_); }

 private:
  const VmState& state_;
  const std::set<ScopedName>& written_;
  std::span<const uint32_t> saved_link_numbers_;
  std::string out_;
};

template <class Map>
std::vector<std::pair<std::string_view, std::string_view>> sorted_entries(const Map& names) {
  // Views into the map, sorted by key so that the output does not depend on the map's own order.
  // The map must stay unchanged while they are in use.
  std::vector<std::pair<std::string_view, std::string_view>> out;
  out.reserve(names.size());
  for (const auto& [key, target] : names) out.emplace_back(key, target);
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

std::optional<std::string> with_runtime_defined_names(const VmState& state, std::optional<std::string> element,
                                                      std::span<const uint32_t> saved_link_numbers) {
  const WorkbookState& wb = state.workbook;
  std::set<ScopedName> written;
  if (element) {
    if (Result<std::vector<DefinedNameEntry>> entries = parse_defined_names(*element)) {
      for (const DefinedNameEntry& entry : *entries) written.emplace(entry.local_sheet_id, fold_defined_name(entry.name));
    }
  }
  NameWriter writer(state, written, saved_link_numbers);
  // A macro's Range.Name names cells of the sheet that is active when it is used.
  const std::string active = wb.active_sheet.empty() ? std::string() : sheet_display_name(wb, wb.active_sheet);
  for (const auto& [key, target] : sorted_entries(wb.workbook_names)) writer.add(std::nullopt, key, target, active);
  for (const auto& [key, target] : sorted_entries(wb.runtime_names)) {
    // `written` is not extended as names are added, so this test is what keeps a key present in
    // both maps from being written twice. The workbook name wins.
    if (!wb.workbook_names.contains(key)) writer.add(std::nullopt, key, target, active);
  }
  for (size_t i = 0; i < wb.sheet_order.size(); ++i) {
    const auto names = wb.sheet_names.find(wb.sheet_order[i]);
    if (names == wb.sheet_names.end()) continue;
    const std::string sheet = sheet_display_name(wb, wb.sheet_order[i]);
    // `i` is the zero-based place in the tab order and becomes localSheetId, so sheets without
    // names still count.
    for (const auto& [key, target] : sorted_entries(names->second)) writer.add(i, key, target, sheet);
  }
  std::string added = writer.take();
  if (added.empty()) return element;
  if (!element) return "<definedNames>" + added + "</definedNames>";
  // Before the closing tag, whatever its prefix.
  const size_t close = element->rfind("</");
  if (close == std::string::npos) return element;
  element->insert(close, added);
  return element;
}

}  // namespace vorpane
