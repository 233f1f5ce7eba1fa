/*
 * Turns the styles part into two lookups and joins them with a sheet's cells. One walk over the
 * markup records the format id of each xf inside cellXfs, by position, and the custom codes by id.
 * Code lookups try those custom codes first and then a fixed table. The last function takes cells
 * that already carry format ids, not style indexes, and gives each a copy of its code, so the
 * styles must be parsed before it runs.
 */
#include "reader/styles_part.h"

#include "reader/part_numbers.h"
#include "reader/xml/xml_tokenizer.h"

#include "types/flat_map.h"
#include <array>
#include <utility>

namespace vorpane {
namespace {

constexpr std::array<std::pair<uint32_t, std::string_view>, 35> kBuiltinCodes = {{
    {1, "0"},
    {2, "0.00"},
    {3, "#,##0"},
    {4, "#,##0.00"},
    {5, "$#,##0;($#,##0)"},
    {6, "$#,##0;[Red]($#,##0)"},
    {7, "$#,##0.00;($#,##0.00)"},
    {8, "$#,##0.00;[Red]($#,##0.00)"},
    {9, "0%"},
    {10, "0.00%"},
    {11, "0.00E+00"},
    {12, "# ?/?"},
    {13, "# ?\?/??"},
    {14, "m/d/yyyy"},
    {15, "d-mmm-yy"},
    {16, "d-mmm"},
    {17, "mmm-yy"},
    {18, "h:mm AM/PM"},
    {19, "h:mm:ss AM/PM"},
    {20, "h:mm"},
    {21, "h:mm:ss"},
    {22, "m/d/yyyy h:mm"},
    {37, "#,##0 ;(#,##0)"},
    {38, "#,##0 ;[Red](#,##0)"},
    {39, "#,##0.00;(#,##0.00)"},
    {40, "#,##0.00;[Red](#,##0.00)"},
    {41, R"(_(* #,##0_);_(* (#,##0);_(* "-"_);_(@_))"},
    {42, R"(_($* #,##0_);_($* (#,##0);_($* "-"_);_(@_))"},
    {43, R"(_(* #,##0.00_);_(* (#,##0.00);_(* "-"??_);_(@_))"},
    {44, R"(_($* #,##0.00_);_($* (#,##0.00);_($* "-"??_);_(@_))"},
    {45, "mm:ss"},
    {46, "[h]:mm:ss"},
    {47, "mm:ss.0"},
    {48, "##0.0E+0"},
    {49, "@"},
}};

// Serves both xf and numFmt elements; a missing attribute and an unreadable number both give none.
std::optional<uint32_t> num_fmt_id(const XmlEvent& event) {
  const XmlAttribute* id = xml_find_attribute(event.attributes, "numFmtId");
  if (id == nullptr) return std::nullopt;
  return parse_part_unsigned<uint32_t>(id->value().view());
}

}  // namespace

ParsedStyles parse_styles_part(std::string_view part_text) {
  ParsedStyles styles;
  // Other lists, such as cellStyleXfs, hold xf elements too; counting those would shift every
  // style index.
  bool in_cell_xfs = false;
  XmlPullReader reader(part_text);
  while (const std::optional<XmlEvent> event = xml_next_event(reader)) {
    if (event->kind == XmlEventKind::Text) continue;
    const std::string_view name = xml_local_name(event->name);
    if (event->kind == XmlEventKind::End) {
      if (name == "cellXfs") in_cell_xfs = false;
      continue;
    }
    if (name == "cellXfs") {
      // An empty cellXfs element encloses no xf, so it leaves the flag down.
      if (event->kind == XmlEventKind::Start) in_cell_xfs = true;
    } else if (name == "xf") {
      // An xf without a usable id still takes a place, or the later records would move to wrong
      // indexes.
      if (in_cell_xfs) styles.xf_num_fmt_ids.push_back(num_fmt_id(*event));
    } else if (name == "numFmt") {
      const std::optional<uint32_t> id = num_fmt_id(*event);
      const XmlAttribute* code = xml_find_attribute(event->attributes, "formatCode");
      // When an id is defined twice, the later code wins.
      if (id && code != nullptr) styles.custom_num_fmts.insert_or_assign(*id, code->value().str());
    }
  }
  return styles;
}

std::optional<std::string_view> builtin_num_fmt_code_view(uint32_t id) {
  if (id == 0) return std::nullopt;
  for (const auto& [builtin, code] : kBuiltinCodes) {
    if (builtin == id) return code;
  }
  return std::nullopt;
}

std::optional<std::string> builtin_num_fmt_code(uint32_t id, const NumberFormatCodes& custom_num_fmts) {
  if (auto it = custom_num_fmts.find(id); it != custom_num_fmts.end()) return it->second;
  if (std::optional<std::string_view> code = builtin_num_fmt_code_view(id)) return std::string(*code);
  return std::nullopt;
}

constexpr size_t kPrefetchAhead = 16;

FlatMap<uint64_t, std::string> resolve_cell_number_formats(const CellEntries<uint32_t>& cell_ids,
                                                                       const NumberFormatCodes& custom_num_fmts) {
  FlatMap<uint64_t, std::string> codes;
  codes.reserve(cell_ids.size());
  // A sheet uses few format ids, each on many cells, in runs or scattered: each id is looked up
  // once (the built-in codes are a list searched in turn). The cell keys are distinct and land at
  // scattered places: each one's slot is fetched a few cells ahead, and each goes in with one probe.
  FlatMap<uint32_t, std::optional<std::string>> code_of_id;
  std::optional<uint32_t> last_id;
  // Points into code_of_id. An insertion there could move the slots, but one happens only in the
  // branch that sets this pointer anew.
  const std::optional<std::string>* last_code = nullptr;
  const size_t n = cell_ids.size();
  for (size_t i = 0; i < n; ++i) {
    if (i + kPrefetchAhead < n) codes.prefetch(cell_ids.key(i + kPrefetchAhead));
    const uint32_t id = cell_ids.value(i);
    // With ids 14, 14, 2, 14 the second cell skips the map, and the fourth finds the entry made by
    // the first. The empty last_id differs from any id, so the first cell always enters.
    if (id != last_id) {
      last_id = id;
      auto [slot, inserted] = code_of_id.try_emplace(id);
      if (inserted) slot->second = builtin_num_fmt_code(id, custom_num_fmts);
      last_code = &slot->second;
    }
    // A none is remembered as well: cells of an id without a code are left out, without another
    // search.
    if (*last_code) codes.emplace_built(cell_ids.key(i), std::string(**last_code));
  }
  return codes;
}

}  // namespace vorpane
