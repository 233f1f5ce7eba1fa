/*
 * Numbers the texts that cells show and writes them out as the sst part. build_shared_string_index
 * walks the sheets in tab order, sends text cells through add or add_rich, and keeps the indexes
 * in cell order for a sheet it could walk by rows. write_shared_strings_part then emits the
 * entries by position. An index is a position in the deque, so entries are only appended or
 * dropped from the end, and the lookup maps must change in step with it.
 */
#include "writer/shared_strings_writer.h"

#include "reader/xml/xml_part_text.h"
#include "types/unicode.h"
#include "workbook/cell_grid.h"
#include "writer/cell_order.h"

namespace vorpane {

uint64_t SharedStringIndex::add(std::string_view text) {
  if (const auto it = indexes_.find(text); it != indexes_.end()) return it->second;
  const uint64_t index = texts_.size();
  const std::string& stored = texts_.emplace_back(text);
  // The key must view the stored copy: the caller's text may be gone before the next lookup.
  indexes_.emplace(std::string_view(stored), index);
  return index;
}

// Looks the runs up by address, so two records with equal text get two entries. indexes_ is left
// alone: with plain "A" at 0 and rich "A" at 1, add("A") still gives 0.
uint64_t SharedStringIndex::add_rich(const RichText& rich) {
  if (const auto it = rich_indexes_.find(&rich); it != rich_indexes_.end()) return it->second;
  const uint64_t index = texts_.size();
  texts_.emplace_back(rich.text);
  rich_indexes_.emplace(&rich, index);
  rich_entries_.emplace(index, &rich);
  return index;
}

const RichText* SharedStringIndex::rich_at(uint64_t index) const {
  if (rich_entries_.empty()) return nullptr;
  const auto it = rich_entries_.find(index);
  return it == rich_entries_.end() ? nullptr : it->second;
}

std::optional<uint64_t> SharedStringIndex::find(std::string_view text) const {
  if (const auto it = indexes_.find(text); it != indexes_.end()) return it->second;
  return std::nullopt;
}

void SharedStringIndex::truncate(size_t n) {
  while (texts_.size() > n) {
    const uint64_t last = texts_.size() - 1;
    if (const auto rich = rich_entries_.find(last); rich != rich_entries_.end()) {
      // Erasing by text here would drop a plain entry of the same text that has a lower number and
      // must stay.
      rich_indexes_.erase(rich->second);
      rich_entries_.erase(rich);
    } else {
      // Erased before pop_back, since the key is a view into the text about to be destroyed.
      indexes_.erase(std::string_view(texts_.back()));
    }
    texts_.pop_back();
  }
}

const std::vector<uint64_t>* SharedStringIndex::cell_indexes(std::string_view sheet_key) const {
  const auto it = cell_indexes_.find(sheet_key);
  return it == cell_indexes_.end() ? nullptr : &it->second;
}

void SharedStringIndex::set_cell_indexes(std::string_view sheet_key, std::vector<uint64_t> indexes) {
  cell_indexes_.insert_or_assign(std::string(sheet_key), std::move(indexes));
}

SharedStringIndex build_shared_string_index(const WorkbookState& wb) {
  SharedStringIndex index;
  std::vector<uint64_t> cell_indexes;
  for (const SheetKey& key : wb.sheet_order) {
    const auto sheet = wb.sheets.find(key);
    if (sheet == wb.sheets.end()) continue;
    // The text a cell is written with: an array cell is written as its first element. The block
    // order is the row order unless a cell sits in row or column 0, which the blocks put last.
    cell_indexes.clear();
    const size_t before = index.size();
    const CellKeyed<std::shared_ptr<const RichText>>* rich = find_in(wb.rich_texts, key);
    const bool in_row_order = for_each_cell_in_block_row_order(
        sheet->second, [&](uint32_t row, uint32_t col, const Value& value, const Value*) {
          if (row == 0 || col == 0) return false;
          const Value* shown = written_cell_value(value);
          // Cells without text add nothing, while a repeated text adds its index again: "a", "b",
          // "a" on the first sheet gives the list 0, 1, 0.
          if (shown == nullptr || !shown->is_str()) return true;
          if (rich != nullptr) [[unlikely]] {
            // The runs while the cell shows their text; a cell written anew is plain.
            const auto runs = rich->find(cell_grid::cell_key(row, col));
            if (runs != rich->end() && runs->second->text == shown->as_str()) {
              cell_indexes.push_back(index.add_rich(*runs->second));
              return true;
            }
          }
          cell_indexes.push_back(index.add(shown->as_str()));
          return true;
        });
    if (in_row_order) {
      index.set_cell_indexes(key, cell_indexes);
      continue;
    }
    // Texts met before the stray cell keep the numbers they got only if the sorted walk gives them
    // the same ones: number the sheet again from where it began.
    index.truncate(before);
    // No list is stored for such a sheet, so cell_indexes gives null. If the sheet began at size 5
    // and had added three texts, the index is back at 5 and new texts are numbered from there.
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
  uint64_t number = 0;
  for (const std::string& text : index.texts()) {
    entry.clear();
    // The number advances for plain entries too, as it must match the text's position in the
    // deque.
    if (const RichText* rich = index.rich_at(number++)) {
      entry.append("<si>").append(rich->markup).append("</si>\n");
      if (auto ok = out.write(entry); !ok) return ok;
      continue;
    }
    const bool preserve = trim_unicode_whitespace(text).size() != text.size();
    entry += preserve ? "<si><t xml:space=\"preserve\">" : "<si><t>";
    append_cell_text_xml(entry, text);
    entry += "</t></si>\n";
    if (auto ok = out.write(entry); !ok) return ok;
  }
  return out.write("</sst>\n");
}

}  // namespace vorpane
