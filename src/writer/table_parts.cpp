/*
 * Produces the XML text of a table, either composed whole from a TableDef or made by running edits
 * over existing text. The edit path keeps one string: patch_table_part visits the edits in order,
 * and EditApplier replaces the string with the result of an attribute change or of a helper that
 * takes out one element, changes it and puts it back. Column edits read the tableColumn elements
 * as a list and rebuild their parent from it. Filter and sort edits act only on an element that is
 * already there.
 */
#include "writer/table_parts.h"

#include "reader/part_numbers.h"
#include "types/address.h"
#include "reader/xml/xml_part_text.h"
#include "reader/xml/xml_scan.h"
#include "reader/xml/xml_set_attribute.h"
#include "writer/autofilter_xml.h"
#include "writer/data_validation_xml.h"
#include "writer/formula_prefixes_out.h"
#include "writer/line_edit_replay.h"
#include "writer/styles/style_element_patchers.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <variant>
#include <vector>

namespace vorpane {
namespace {

// Every child replacement goes through here, so that kTableChildOrder decides the place of a new
// child. Passing no element is how SetStyleName clears the style.
std::string upsert(std::string_view text, std::string_view name, std::optional<std::string_view> element) {
  return upsert_child_element(text, name, kTableChildOrder, element);
}

// The element is built anew rather than patched, so its count always equals the number of children
// written after it.
std::string with_table_columns(std::string_view text, const std::vector<std::string>& children) {
  std::string element = fmt::format("<tableColumns count=\"{}\">", children.size());
  for (const std::string& child : children) element += child;
  element += "</tableColumns>";
  return upsert(text, "tableColumns", element);
}

// The new id is one above the highest in use, and gaps are not filled: ids 1, 4, 2 give 5.
// Children without a readable id are passed over, and with no id at all the column gets 1.
std::string add_column(std::string_view text, std::string_view name) {
  std::vector<std::string> children = xml_child_elements(text, "tableColumns", "tableColumn");
  std::optional<uint32_t> highest;
  for (const std::string& child : children) {
    if (const std::optional<uint32_t> id = tag_id_attribute(child)) highest = std::max(highest.value_or(0), *id);
  }
  // Added in 32 bits: a largest id of 4294967295 gives 0.
  const uint32_t id = highest ? static_cast<uint32_t>(*highest + 1u) : 1u;
  children.push_back(fmt::format("<tableColumn id=\"{}\" name=\"{}\"/>", id, xml_attribute_text(name)));
  return with_table_columns(text, children);
}

// Takes out every column whose name attribute equals the name exactly. The columns that stay keep
// their ids, so the numbering may have gaps afterwards.
std::string remove_column(std::string_view text, std::string_view name) {
  std::vector<std::string> children = xml_child_elements(text, "tableColumns", "tableColumn");
  std::erase_if(children, [&](const std::string& child) { return xml_tag_attribute(child, "name") == name; });
  return with_table_columns(text, children);
}

// The column's formula elements given the texts of the edit; a formula the column's element does
// not hold is left out (the edit never adds one).
std::string set_column_formulas(std::string_view text, const SetColumnFormulas& e) {
  std::vector<std::string> children = xml_child_elements(text, "tableColumns", "tableColumn");
  bool found = false;
  for (std::string& child : children) {
    // The first column with the name takes the formulas and ends the search. When none matches,
    // the text is returned as it was, without rebuilding tableColumns.
    if (xml_tag_attribute(child, "name") != e.name) continue;
    if (e.calculated) child = with_child_formula(child, "calculatedColumnFormula", *e.calculated);
    if (e.totals) child = with_child_formula(child, "totalsRowFormula", *e.totals);
    found = true;
    break;
  }
  return found ? with_table_columns(text, children) : std::string(text);
}

// The autofilter's filterColumn children without the one of the column offset, with `added` after
// them when given.
std::string set_filter_column(std::string_view text, uint32_t col_offset, const FilterCriteria* criteria) {
  const std::optional<std::string> element = xml_find_element(text, "autoFilter");
  if (!element) return std::string(text);
  const std::string ref = xml_tag_attribute(*element, "ref").value_or("");
  std::string children;
  for (const std::string& child : xml_child_elements(*element, "autoFilter", "filterColumn")) {
    const std::optional<std::string> col_id = xml_tag_attribute(child, "colId");
    const std::optional<uint32_t> number = col_id ? parse_part_unsigned<uint32_t>(*col_id) : std::nullopt;
    // Only a child whose colId reads as this offset is dropped; one with a missing or unreadable
    // colId is kept.
    if (number && *number == col_offset) continue;
    children += child;
  }
  // Null criteria mean a clear, so the old child goes and nothing takes its place. Otherwise the
  // new child comes last, whatever its offset: setting offset 0 beside a filter on 2 writes 2,
  // then 0.
  if (criteria != nullptr) {
    children += write_filter_column_xml(FilterColumn{std::nullopt, *criteria, col_offset, false, true, false});
  }
  return upsert(text, "autoFilter", write_autofilter_xml(*element, ref, children));
}

// The part with its sortState element, wherever it stands (a child of the table or of its
// autoFilter), replaced by `edit(element)`, or taken out when that gives none.
template <class Edit>
std::string with_sort_state(std::string_view text, Edit&& edit) {
  const std::optional<std::string> element = xml_find_element(text, "sortState");
  if (!element) return std::string(text);
  // xml_find_element gives a copy of the element and not its position, so the copy is searched for
  // in the text to learn where to cut.
  const size_t at = text.find(*element);
  if (at == std::string_view::npos) return std::string(text);
  const std::optional<std::string> replaced = edit(std::string_view(*element));
  std::string out(text.substr(0, at));
  if (replaced) out += *replaced;
  out += text.substr(at + element->size());
  return out;
}

// A sortState element with its ref and each condition's ref moved by the offsets.
std::string moved_sort_state(std::string_view element, int64_t rows, int64_t cols) {
  // A tag without a ref, or with one that does not parse as a range, is returned unchanged.
  const auto moved_ref = [&](std::string_view tag) {
    const std::optional<std::string> ref = xml_tag_attribute(tag, "ref");
    if (!ref) return std::string(tag);
    Result<CellRect> rect = parse_range_address(*ref);
    if (!rect) return std::string(tag);
    const CellRect r = *rect;
    // The sum is taken in signed 64 bits so that moves up or left work: row 5 moved by -2 gives 3.
    const auto row = [&](uint32_t v) { return static_cast<uint32_t>(int64_t{v} + rows); };
    const auto col = [&](uint32_t v) { return static_cast<uint32_t>(int64_t{v} + cols); };
    return xml_set_attribute(tag, "ref", range_a1_text(CellRect{row(r.first_row), col(r.first_col), row(r.last_row),
                                                                  col(r.last_col)}));
  };
  const std::optional<TagSpan> root = xml_next_start_tag(element, 0);
  if (!root) return std::string(element);
  std::string out = moved_ref(element.substr(0, root->end + 1));
  // `copied` marks how much of the element is already in `out`. It advances only past a rewritten
  // tag, so whatever lies between two sortCondition tags is carried over as it stands.
  size_t copied = root->end + 1;
  size_t pos = copied;
  while (const std::optional<TagSpan> tag = xml_next_start_tag(element, pos)) {
    pos = tag->end + 1;
    if (xml_local_name(tag->name) != "sortCondition") continue;
    out += element.substr(copied, tag->start - copied);
    out += moved_ref(element.substr(tag->start, tag->end + 1 - tag->start));
    copied = tag->end + 1;
  }
  out += element.substr(copied);
  return out;
}

// Each overload writes through the reference, so the next edit starts from its result. std::visit
// needs a call for every alternative of TableEdit, so a new kind of edit needs an overload here to
// compile.
struct EditApplier {
  std::string& text;

  void operator()(const SetDisplayName& e) { text = xml_set_attribute(text, "displayName", e.display_name); }
  // Only the table's own ref changes. The autofilter's range has its own edit, so resizing a table
  // that has a filter takes both.
  void operator()(const SetRef& e) { text = xml_set_attribute(text, "ref", table_ref_text(e.ref)); }
  void operator()(const SetAutoFilterRef& e) {
    const std::optional<std::string> element = xml_find_element(text, "autoFilter");
    if (!element) return;
    text = upsert(text, "autoFilter", xml_set_attribute(*element, "ref", table_ref_text(e.ref)));
  }
  void operator()(const SetStyleName& e) {
    if (!e.style_name) {
      text = upsert(text, "tableStyleInfo", std::nullopt);
      return;
    }
    const std::optional<std::string> element = xml_find_element(text, "tableStyleInfo");
    // With an existing element only the name is replaced, which keeps its other attributes, such
    // as the stripe flags. A new element carries the name alone.
    text = upsert(text, "tableStyleInfo",
                  element ? xml_set_attribute(*element, "name", *e.style_name)
                          : fmt::format("<tableStyleInfo name=\"{}\"/>", xml_attribute_text(*e.style_name)));
  }
  void operator()(const SetTotalsRowShown& e) { text = xml_set_attribute(text, "totalsRowShown", e.shown ? "1" : "0"); }
  void operator()(const AddColumn& e) { text = add_column(text, e.name); }
  void operator()(const RemoveColumn& e) { text = remove_column(text, e.name); }
  void operator()(const SetFilterColumn& e) { text = set_filter_column(text, e.col_offset, &e.criteria); }
  void operator()(const ClearFilterColumn& e) { text = set_filter_column(text, e.col_offset, nullptr); }
  void operator()(const SetColumnFormulas& e) { text = set_column_formulas(text, e); }
  void operator()(const ShiftSortState& e) {
    text = with_sort_state(text, [&](std::string_view element) {
      return replay_edits_on_sort_state(element, std::span<const LineEdit>(&e.edit, 1));
    });
  }
  // The result is always a present value, so a move never removes the sort state.
  void operator()(const MoveSortState& e) {
    text = with_sort_state(text, [&](std::string_view element) {
      return std::optional<std::string>(moved_sort_state(element, e.rows, e.cols));
    });
  }
};

}  // namespace

std::string table_ref_text(const CellRect& ref) { return range_a1_text(ref); }

std::string write_new_table_part(const TableDef& table, uint32_t id) {
  const std::string ref = table_ref_text(table.ref);
  std::string out = fmt::format(
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<table xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" id=\"{}\" name=\"{}\" "
      "displayName=\"{}\" ref=\"{}\" headerRowCount=\"1\"{} totalsRowShown=\"0\">",
      id, xml_attribute_text(table.name), xml_attribute_text(table.display_name), ref,
      table.totals_row_count > 0 ? fmt::format(" totalsRowCount=\"{}\"", table.totals_row_count) : std::string());
  // A copied table with a totals row filters its data only.
  out += write_autofilter_xml(std::nullopt, table.auto_filter_ref ? table_ref_text(*table.auto_filter_ref) : ref,
                              regenerate_filter_columns_xml(table.autofilter_columns));
  // The inserter appends to the same string as the += lines, so the two can be mixed and the
  // output keeps the order of the statements.
  auto into = std::back_inserter(out);
  fmt::format_to(into, "<tableColumns count=\"{}\">", table.columns.size());
  for (size_t k = 0; k < table.columns.size(); ++k) {
    const TableColumn& column = table.columns[k];
    // Ids follow the position, from 1 without gaps: the third column gets id 3.
    fmt::format_to(into, "<tableColumn id=\"{}\" name=\"{}\"", k + 1, xml_attribute_text(column.name));
    // A table copied with its sheet keeps what its columns compute.
    if (column.totals_row_function) {
      fmt::format_to(into, " totalsRowFunction=\"{}\"", xml_attribute_text(*column.totals_row_function));
    }
    if (column.totals_row_label) {
      fmt::format_to(into, " totalsRowLabel=\"{}\"", xml_attribute_text(*column.totals_row_label));
    }
    if (!column.calculated_column_formula && !column.totals_row_formula) {
      out += "/>";
      continue;
    }
    out += '>';
    // The order of the pairs is the order the table schema asks for, the calculated-column formula
    // before the totals-row one. The pairs hold pointers to the optionals, so no formula text is
    // copied.
    for (const auto& [tag, formula] : {std::pair{"calculatedColumnFormula", &column.calculated_column_formula},
                                       std::pair{"totalsRowFormula", &column.totals_row_formula}}) {
      if (!*formula) continue;
      fmt::format_to(into, "<{}>", tag);
      append_formula_xml_text(out, **formula);
      fmt::format_to(into, "</{}>", tag);
    }
    out += "</tableColumn>";
  }
  out += "</tableColumns>";
  if (table.style_name) {
    fmt::format_to(into,
                   "<tableStyleInfo name=\"{}\" showFirstColumn=\"0\" showLastColumn=\"0\" showRowStripes=\"1\" "
                   "showColumnStripes=\"0\"/>",
                   xml_attribute_text(*table.style_name));
  }
  out += "</table>\n";
  return out;
}

std::string patch_table_part(std::string_view part_text, std::span<const TableEdit> edits) {
  std::string text(part_text);
  // The order of the edits shows in the result. With column ids 1, 2, 3, removing the third and
  // then adding one gives the new column id 3; adding first gives it id 4.
  for (const TableEdit& edit : edits) std::visit(EditApplier{text}, edit);
  return text;
}

}  // namespace vorpane
