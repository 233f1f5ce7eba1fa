#include "writer/shared_strings_writer.h"

#include "reader/xml/xml_part_text.h"
#include "types/unicode.h"
#include "writer/cell_order.h"

namespace vorpane {

uint64_t SharedStringIndex::add(std::string_view text) {
  if (const auto it = indexes_.find(text); it != indexes_.end()) return it->second;
  const uint64_t index = texts_.size();
  const std::string& stored = texts_.emplace_back(text);
  indexes_.emplace(std::string_view(stored), index);
  return index;
}

std::optional<uint64_t> SharedStringIndex::find(std::string_view text) const {
  if (const auto it = indexes_.find(text); it != indexes_.end()) return it->second;
  return std::nullopt;
}

SharedStringIndex build_shared_string_index(const WorkbookState& wb) {
  SharedStringIndex index;
  for (const SheetKey& key : wb.sheet_order) {
    const auto sheet = wb.sheets.find(key);
    if (sheet == wb.sheets.end()) continue;
    // The text a cell is written with: an array cell is written as its first element.
    for (const OrderedCell& cell : text_cells_in_row_order(sheet->second)) index.add(cell.value->as_str());
  }
  return index;
}

Result<void> write_shared_strings_part(CancellableOutput& out, const SharedStringIndex& index) {
  if (auto ok = out.print("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                          "<sst xmlns=\"{}\" count=\"{}\" uniqueCount=\"{}\">\n",
                          kSpreadsheetMainNamespace, index.size(), index.size());
      !ok) {
    return ok;
  }
  std::string entry;
  for (const std::string& text : index.texts()) {
    entry.clear();
    const bool preserve = trim_unicode_whitespace(text).size() != text.size();
    entry += preserve ? "<si><t xml:space=\"preserve\">" : "<si><t>";
    append_cell_text_xml(entry, text);
    entry += "</t></si>\n";
    if (auto ok = out.write(entry); !ok) return ok;
  }
  return out.write("</sst>\n");
}

}  // namespace vorpane
