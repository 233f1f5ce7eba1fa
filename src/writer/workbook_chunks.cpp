#include "writer/workbook_chunks.h"

#include "reader/part_numbers.h"
#include "writer/defined_names_chunk.h"
#include "reader/xml/xml_scan.h"
#include "reader/xml/xml_set_attribute.h"

#include <fmt/format.h>

#include <algorithm>

namespace vorpane {
namespace {

constexpr std::string_view kViewPositionAttributes[] = {"activeTab", "firstSheet"};

}  // namespace

std::string repoint_book_views(std::string_view book_views, std::span<const SheetState> states) {
  size_t from = 0;
  std::optional<TagSpan> tag;
  while ((tag = xml_next_start_tag(book_views, from)) && xml_local_name(tag->name) != "workbookView") {
    from = tag->start + 1;
  }
  if (!tag) return std::string(book_views);
  const auto visible = std::find(states.begin(), states.end(), SheetState::Visible);
  const size_t first_visible = visible == states.end() ? 0 : static_cast<size_t>(visible - states.begin());
  std::string tag_text(book_views.substr(tag->start, tag->end + 1 - tag->start));
  const std::string original = tag_text;
  for (const std::string_view name : kViewPositionAttributes) {
    const std::optional<std::string> value = xml_tag_attribute(tag_text, name);
    if (!value) continue;
    const std::optional<uint32_t> position = parse_part_unsigned<uint32_t>(*value);
    if (!position) continue;
    const bool stale = *position >= states.size() || states[*position] != SheetState::Visible;
    if (stale && *position != first_visible) {
      tag_text = xml_set_attribute(tag_text, name, fmt::format("{}", first_visible));
    }
  }
  if (tag_text == original) return std::string(book_views);
  std::string out(book_views.substr(0, tag->start));
  out += tag_text;
  out += book_views.substr(tag->end + 1);
  return out;
}

WorkbookChunks workbook_chunks_from_source(const VmState& state, const SavePlan& plan,
                                           std::span<const SheetPlan> sheets, std::span<const SheetState> states,
                                           const PassthroughSet& passthrough) {
  (void)sheets;
  (void)passthrough;
  WorkbookChunks chunks;
  if (!plan.source_workbook) return chunks;
  const std::string& text = *plan.source_workbook;
  chunks.workbook_pr = xml_find_element(text, "workbookPr");
  if (std::optional<std::string> views = xml_find_element(text, "bookViews")) {
    chunks.book_views = repoint_book_views(*views, states);
  }
  chunks.defined_names = defined_names_chunk(state, text);
  chunks.calc_pr = xml_find_element(text, "calcPr");
  chunks.ext_lst = xml_find_element(text, "extLst");
  return chunks;
}

}  // namespace vorpane
