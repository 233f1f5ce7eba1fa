/*
 * Lists the cells that carry comments, each once and in row-major order, by reading just the ref
 * attribute of every comment element. Comments whose ref is missing or does not parse are skipped.
 */
#include "reader/comments_part.h"

#include "reader/cell_entries.h"
#include "reader/worksheet_part.h"
#include "reader/xml/xml_tokenizer.h"

#include "types/flat_map.h"

#include <algorithm>
#include <optional>

namespace vorpane {
std::vector<CellAddress> collect_comment_cells(std::string_view part_text) {
  // A set first, so that repeated references cost nothing; the order comes from the sort alone.
  FlatSet<uint64_t> keys;
  XmlPullReader reader(part_text);
  while (const std::optional<XmlEvent> event = xml_next_event(reader)) {
    if (event->kind != XmlEventKind::Start && event->kind != XmlEventKind::Empty) continue;
    if (xml_local_name(event->name) != "comment") continue;
    const XmlAttribute* ref = xml_find_attribute(event->attributes, "ref");
    if (ref == nullptr) continue;
    if (std::optional<CellAddress> at = parse_cell_reference(ref->value().view())) {
      keys.insert(parsed_cell_key(at->row, at->col));
    }
  }
  std::vector<uint64_t> sorted(keys.begin(), keys.end());
  // Plain number order is row-major because the row fills the high half of a key: row 1, column 5
  // sorts before row 2, column 1.
  std::sort(sorted.begin(), sorted.end());
  std::vector<CellAddress> cells;
  cells.reserve(sorted.size());
  for (uint64_t key : sorted) cells.push_back(CellAddress{parsed_cell_row(key), parsed_cell_col(key)});
  return cells;
}

}  // namespace vorpane
