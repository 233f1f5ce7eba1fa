#include "vm/objects/range_addressing.h"

#include "types/unicode_case.h"
#include "vm/engine/unbuilt.h"
#include "vm/vm_state.h"

namespace vorpane {
namespace {

std::optional<CellRect> a1_rect(std::string_view text) {
  auto corners = parse_range_a1(text);
  if (!corners) return std::nullopt;
  return CellRect{corners->first.row, corners->first.col, corners->second.row, corners->second.col};
}

}  // namespace

std::optional<CellRect> resolve_address_or_name(const VmState& state, std::string_view text) {
  if (auto rect = a1_rect(text)) return rect;
  const auto& names = state.workbook.runtime_names;
  auto it = names.find(unicode_to_lower(text));
  if (it == names.end()) return std::nullopt;
  return a1_rect(it->second);
}

}  // namespace vorpane

namespace vorpane {

std::optional<std::vector<CellRect>> parse_area_list(std::string_view) { return std::nullopt; }
std::optional<std::vector<CellRect>> parse_range_areas(const VmState&, std::string_view) { return std::nullopt; }
Result<RangeRef> range_cells(VmState&, const ModuleCode&, const RangeRef&, ExprId, ExprId) {
  return fail(msg_not_built("Range.Cells"));
}
Result<RangeRef> range_cell_at(const RangeRef&, uint32_t, uint32_t) { return fail(msg_not_built("Range.Cells")); }
Result<RangeRef> range_relative_range(const RangeRef&, std::string_view) { return fail(msg_not_built("Range.Range")); }
std::string format_areas_address(std::span<const CellRect>) { return {}; }
std::string area_address_text(const CellRect&) { return {}; }

}  // namespace vorpane
