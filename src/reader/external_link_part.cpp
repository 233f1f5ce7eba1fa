/*
 * Builds the caches that a workbook's references to other workbooks read from. read_external_links
 * walks the workbook part, numbers the externalReference elements in document order, resolves them
 * through the relationships and passes the text of each part it finds to read_external_link_part.
 * That function adds the link's sheets, cached cells and names to the one shared
 * ExternalLinkCaches, under keys that carry the link number. A link that cannot be resolved still
 * takes its number, while a part that is present but cannot be read fails the whole call.
 */
#include "reader/external_link_part.h"

#include "formula/defined_name_scope.h"
#include "formula/formula_parser.h"
#include "formula/sheet_bands.h"
#include "formula/sheet_name_quote.h"
#include "reader/part_numbers.h"
#include "reader/worksheet_part.h"
#include "reader/xml/xml_scan.h"
#include "reader/xml/xml_tokenizer.h"
#include "types/error_code.h"
#include "types/unicode_case.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

namespace vorpane {
namespace {

bool external_link_element(const XmlEvent& event, std::string_view local) {
  return xml_local_name(event.name) == local;
}

// A cached cell's value by its type attribute and the text of its v element.
Value external_cell_value(std::string_view type, std::string_view text) {
  // The text of an s cell is taken as it stands, not as an index into a string table.
  if (type == "str" || type == "s" || type == "inlineStr") return Value::str(text);
  if (type == "b") return Value::boolean(text == "1" || text == "true" || text == "TRUE");
  // Error text that is not recognised still becomes an error (ErrorCode::Value), so the cell does
  // not turn into a string.
  if (type == "e") return Value::error(parse_error_literal(text).value_or(ErrorCode::Value));
  // Type n, which the caller also puts in for an absent type, and unknown types end up here; text
  // that is no number is kept as text.
  if (std::optional<double> x = parse_part_float(text)) return part_number_value(*x);
  return Value::str(text);
}

// What a name of the linked workbook stands for, as a reference qualified by its link
// ('[2]Rates'!$B$1), or nothing when its formula is no single reference to one of its sheets.
std::optional<std::string> external_name_target(std::string_view refers_to, uint32_t link) {
  const Result<ParsedFormula> parsed = formula_parse(refers_to);
  if (!parsed) return std::nullopt;
  const FormulaExpr& e = parsed->expr;
  if (!e.is(FormulaExprKind::CellRef) && !e.is(FormulaExprKind::Range)) return std::nullopt;
  // The reference must name its sheet, since the target is built from that name, and it must be
  // the only reference in the formula.
  if (e.sheet() == nullptr || parsed->references.size() != 1) return std::nullopt;
  const std::string_view body = formula_body(refers_to);
  // The address follows the qualifier's '!', the last one of the text (no address holds one).
  const size_t bang = body.rfind('!');
  if (bang == std::string_view::npos) return std::nullopt;
  // The link number goes in front of the sheet name before quoting, so the quotes enclose both.
  // For link 2 and Rates!$B$1 the '!' is at index 5, the qualifier is [2]Rates and the address is
  // what starts at index 6, $B$1.
  std::string qualifier = "[" + std::to_string(link) + "]" + e.sheet()->name;
  return quote_sheet_name(qualifier) + "!" + std::string(body.substr(bang + 1));
}

}  // namespace

void read_external_link_part(std::string_view part_text, uint32_t link, ExternalLinkCaches& caches) {
  std::vector<std::string> sheet_names;
  struct PendingName {
    std::string name;
    std::string refers_to;
  };
  std::vector<PendingName> names;
  // Points into caches.sheets. During the walk only the start of another sheetData adds to that
  // map, and it replaces this pointer at the same time, so the pointer is not used after an
  // insertion.
  SheetCells* sheet = nullptr;   // the cells of the sheetData being read
  std::optional<CellAddress> cell;  // the cell being read
  std::string cell_type;
  std::string cell_text;
  bool in_value = false;
  XmlPullReader reader(part_text);
  // The loop ends at the end of the text or at malformed markup and does not tell the two apart;
  // what was collected up to there is kept. read_external_links passes in text that
  // read_validated_part has already accepted.
  while (const std::optional<XmlEvent> event = xml_next_event(reader)) {
    const bool opens = event->kind == XmlEventKind::Start || event->kind == XmlEventKind::Empty;
    if (opens && external_link_element(*event, "sheetName")) {
      // A sheetName without val still adds an entry, because sheetData refers to sheets by their
      // position in this list.
      sheet_names.push_back(xml_attribute_text(event->attributes, "val").value_or(""));
    } else if (opens && external_link_element(*event, "definedName")) {
      // A name of one sheet of the other workbook (sheetId) is no [n]!Name: only workbook-level ones.
      if (xml_find_attribute(event->attributes, "sheetId") != nullptr) continue;
      std::optional<std::string> name = xml_attribute_text(event->attributes, "name");
      std::optional<std::string> refers_to = xml_attribute_text(event->attributes, "refersTo");
      if (name && refers_to) names.push_back(PendingName{std::move(*name), std::move(*refers_to)});
    } else if (event->kind == XmlEventKind::Start && external_link_element(*event, "sheetData")) {
      sheet = nullptr;
      const XmlAttribute* id = xml_find_attribute(event->attributes, "sheetId");
      const std::optional<uint32_t> index = id == nullptr ? std::nullopt : parse_part_unsigned<uint32_t>(id->value().view());
      // sheetId counts from 0 in the sheetName list: with Data and Rates listed, sheetId 1 is
      // Rates. The list has to come before the cells. With a missing, unreadable or too large
      // index the pointer stays null and the cells of this sheetData are skipped.
      if (index && *index < sheet_names.size()) sheet = &caches.sheets[external_sheet_key(link, sheet_names[*index])];
    } else if (event->kind == XmlEventKind::End && external_link_element(*event, "sheetData")) {
      sheet = nullptr;
    } else if (event->kind == XmlEventKind::Start && external_link_element(*event, "cell")) {
      const XmlAttribute* r = xml_find_attribute(event->attributes, "r");
      // A cell whose r is absent or unreadable leaves this empty, and its value is then passed
      // over below.
      cell = r == nullptr ? std::nullopt : parse_cell_reference(r->value().view());
      cell_type = xml_attribute_text(event->attributes, "t").value_or("n");
      cell_text.clear();
    } else if (event->kind == XmlEventKind::Start && external_link_element(*event, "v")) {
      in_value = true;
    } else if (event->kind == XmlEventKind::End && external_link_element(*event, "v")) {
      in_value = false;
      // The value is stored when v closes, once its whole text is there and the type is known from
      // the cell's start tag.
      if (sheet != nullptr && cell) sheet->set_value(cell->row, cell->col, external_cell_value(cell_type, cell_text));
    } else if (event->kind == XmlEventKind::Text && in_value) {
      // Appended, not assigned, so a value that arrives as several text events is put together
      // whole.
      cell_text.append(event->text().view());
    } else if (event->kind == XmlEventKind::End && external_link_element(*event, "cell")) {
      cell.reset();
    }
  }
  // Every sheet the link lists can be referred to, cached cells or none.
  for (const std::string& name : sheet_names) caches.sheets.try_emplace(external_sheet_key(link, name));
  for (PendingName& name : names) {
    if (std::optional<std::string> target = external_name_target(name.refers_to, link)) {
      // The key for a name of link 2 is [2]! followed by the folded name. Of two names that fold
      // alike, the later one replaces the earlier.
      caches.names.insert_or_assign("[" + std::to_string(link) + "]!" + fold_defined_name(name.name), std::move(*target));
    }
  }
}

std::string msg_too_many_link_sheets(std::string_view part, size_t sheets) {
  return fmt::format("external links list too many sheets ({} with the workbook's own, up to part {}; maximum is {})",
                     sheets, part, kMaxSheetBands);
}

Result<std::shared_ptr<const ExternalLinkCaches>> read_external_links(const PackageArchive& archive,
                                                                      std::string_view workbook_text,
                                                                      std::string_view workbook_rels,
                                                                      std::string_view workbook_dir,
                                                                      size_t workbook_sheets,
                                                                      const ReadBudget& budget) {
  // A plain text search spares most of the work for a workbook without links. A hit proves nothing
  // yet, as the word may stand outside an element name; the count after the walk decides.
  if (workbook_text.find("externalReference") == std::string_view::npos) return nullptr;
  const RelationshipMap links = relationships_by_type_suffix(workbook_rels, "/externalLink");
  auto caches = std::make_shared<ExternalLinkCaches>();
  uint32_t link = 0;
  XmlPullReader reader(workbook_text);
  while (const std::optional<XmlEvent> event = xml_next_event(reader)) {
    if (event->kind != XmlEventKind::Start && event->kind != XmlEventKind::Empty) continue;
    if (!external_link_element(*event, "externalReference")) continue;
    // The number is taken, and an empty entry added to parts, before anything can go wrong with
    // this link. Link n therefore stays at parts[n - 1]: if link 1 is unresolved, the next one is
    // still [2].
    ++link;
    caches->parts.emplace_back();
    const std::optional<std::string> id = xml_attribute_text(event->attributes, "id");
    if (!id) {
      caches->unresolved.emplace_back(link, "relationship id");
      continue;
    }
    const auto target = links.find(*id);
    if (target == links.end()) {
      caches->unresolved.emplace_back(link, "relationship " + *id);
      continue;
    }
    std::string part = join_relationship_target(workbook_dir, target->second);
    if (!archive_has_part(archive, part)) {
      caches->unresolved.emplace_back(link, "part " + part);
      continue;
    }
    Result<std::string> text = read_validated_part(archive, part, budget);
    if (!text) return fail(std::move(text.error()));
    // Polled between reading the part and walking it, since read_external_link_part has no budget
    // to look at.
    if (auto polled = check_read_budget(budget); !polled) return fail(std::move(polled.error()));
    read_external_link_part(*text, link, *caches);
    // Every sheet of the workbook and of its links takes a band of the recalculation's cell space.
    if (workbook_sheets + caches->sheets.size() > kMaxSheetBands) {
      return fail(msg_too_many_link_sheets(part, workbook_sheets + caches->sheets.size()));
    }
    // Moved last, because the message above still needs the path.
    caches->parts.back() = std::move(part);
  }
  if (link == 0) return nullptr;
  caches->links = link;
  return std::shared_ptr<const ExternalLinkCaches>(std::move(caches));
}

void drop_external_link_names(std::vector<DefinedNameEntry>& names) {
  std::erase_if(names, [](const DefinedNameEntry& entry) { return formula_refers_to_external_link(entry.formula); });
}

}  // namespace vorpane
