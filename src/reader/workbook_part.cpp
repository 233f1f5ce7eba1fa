/*
 * Turns the text of a workbook part and of its relationships part into sheet entries, defined
 * names, the date system flag and part paths, and refuses what breaks the rules for them. Every
 * reader makes its own pass over the text it is given and shares no state with the others; results
 * own their strings. A sheet is followed from its entry's rel_id through the map of
 * parse_workbook_relationships to a target, which resolve_worksheet_target turns into a part path.
 * parse_workbook_sheet_entries skips incomplete sheet elements silently, so check_sheet_elements
 * has to run on the same text for them to be reported. Failures carry a message built from the
 * offending value or the limit passed.
 */
#include "reader/workbook_part.h"

#include "types/ascii.h"

#include "reader/package_archive.h"
#include "reader/part_numbers.h"
#include "reader/formula_prefixes.h"
#include "reader/part_paths.h"
#include "reader/utf8_valid.h"
#include "reader/xml/xml_scan.h"
#include "reader/xml/xml_tokenizer.h"
#include "types/unicode.h"
#include "types/unicode_case.h"

#include "types/flat_map.h"
#include <fmt/format.h>

#include <algorithm>

namespace vorpane {
namespace {

bool is_element(const XmlEvent& event, std::string_view local) { return xml_local_name(event.name) == local; }

// Keeps an absent attribute (nothing) apart from an empty one (""): callers skip an element for
// the first but take the second as a value.
std::optional<std::string> attribute_text(const XmlEvent& event, std::string_view name) {
  const XmlAttribute* found = xml_find_attribute(event.attributes, name);
  if (found == nullptr) return std::nullopt;
  return found->value().str();
}

// Calls f(event) for every Empty Relationship element with Id, Type and Target.
template <class F>
void for_each_relationship(std::string_view rels_text, F&& f) {
  // The callback owns the three strings it gets and returns false to end the pass. An element that
  // lacks one of the three attributes is passed over without an error, and the event is handed on
  // so that the callback can look up further attributes such as TargetMode.
  XmlPullReader reader(rels_text);
  while (const std::optional<XmlEvent> event = xml_next_event(reader)) {
    if (event->kind != XmlEventKind::Empty || !is_element(*event, "Relationship")) continue;
    std::optional<std::string> id = attribute_text(*event, "Id");
    std::optional<std::string> type = attribute_text(*event, "Type");
    std::optional<std::string> target = attribute_text(*event, "Target");
    if (!id || !type || !target) continue;
    if (!f(*event, std::move(*id), std::move(*type), std::move(*target))) return;
  }
}


}  // namespace

std::string msg_sheet_name_too_long(std::string_view name) {
  return fmt::format("worksheet name exceeds the 31-character limit: {}", name);
}
std::string msg_sheet_name_forbidden_char(std::string_view name) {
  return fmt::format("worksheet name contains a forbidden character: {}", name);
}
std::string msg_duplicate_sheet_name(std::string_view name) {
  return fmt::format("duplicate worksheet name is not allowed: {}", name);
}
std::string msg_duplicate_sheet_rel(std::string_view rel_id) {
  return fmt::format("duplicate worksheet relationship reference is not allowed: {}", rel_id);
}
std::string msg_invalid_sheet_id(std::string_view sheet_id) {
  return fmt::format("invalid worksheet sheetId is not allowed: {}", sheet_id);
}
std::string msg_duplicate_sheet_id(std::string_view sheet_id) {
  return fmt::format("duplicate worksheet sheetId is not allowed: {}", sheet_id);
}
std::string msg_invalid_sheet_state(std::string_view state) {
  return fmt::format("invalid worksheet state is not allowed: {}", state);
}
std::string msg_too_many_sheets(size_t count) {
  return fmt::format("workbook has too many sheets ({}; maximum is {})", count, kMaxSheets);
}
std::string msg_external_worksheet_target(std::string_view target) {
  return fmt::format("external worksheet relationship target is not allowed: {}", target);
}
std::string msg_duplicate_worksheet_rel_id(std::string_view id) {
  return fmt::format("duplicate worksheet relationship id is not allowed: {}", id);
}
std::string msg_worksheet_target_escapes(std::string_view target) {
  return fmt::format("worksheet relationship escapes ZIP root: {}", target);
}
std::string msg_worksheet_target_empty(std::string_view target) {
  return fmt::format("worksheet relationship has an empty target: {}", target);
}
// Prints the limit in both places: reading stops at the first text that would pass it, so the full
// size is never known.
std::string msg_defined_name_formula_too_large() {
  return fmt::format("defined-name formula is too large (more than {}; maximum is {})", kMaxDefinedNameFormulaBytes,
                     kMaxDefinedNameFormulaBytes);
}
std::string msg_defined_names_too_many() {
  return fmt::format("defined-name table is too large (more than {}; maximum is {})", kMaxDefinedNames,
                     kMaxDefinedNames);
}

// Reports the first sheet element without a name or an id; the name is tested first, so an element
// lacking both gets the name message. Empty values pass here and are left to
// validate_sheet_entries.
Result<void> check_sheet_elements(std::string_view workbook_text) {
  XmlPullReader reader(workbook_text);
  while (const std::optional<XmlEvent> event = xml_next_event(reader)) {
    // A sheet holds nothing; an end tag after white space is the same element.
    if (event->kind == XmlEventKind::End || event->kind == XmlEventKind::Text || !is_element(*event, "sheet")) continue;
    if (xml_find_attribute(event->attributes, "name") == nullptr) return fail(kMsgSheetMissingName);
    if (xml_find_attribute(event->attributes, "id") == nullptr) return fail(kMsgSheetMissingRelId);
  }
  return {};
}

// Keeps document order and the attribute texts as written. sheetId and state stay optional, so
// validate_sheet_entries can tell a missing one, which is allowed, from a bad one.
std::vector<SheetEntry> parse_workbook_sheet_entries(std::string_view workbook_text) {
  std::vector<SheetEntry> entries;
  XmlPullReader reader(workbook_text);
  while (const std::optional<XmlEvent> event = xml_next_event(reader)) {
    if (event->kind == XmlEventKind::End || event->kind == XmlEventKind::Text || !is_element(*event, "sheet")) continue;
    std::optional<std::string> name = attribute_text(*event, "name");
    std::optional<std::string> rel_id = attribute_text(*event, "id");
    if (!name || !rel_id) continue;
    entries.push_back(
        SheetEntry{std::move(*name), std::move(*rel_id), attribute_text(*event, "sheetId"), attribute_text(*event, "state")});
  }
  return entries;
}

// Stops at the first fault, so the order of the tests decides which message an entry with several
// faults gets. An entry is compared only with those before it, and an empty list passes.
Result<void> validate_sheet_entries(const std::vector<SheetEntry>& entries) {
  FlatSet<std::string> names;
  FlatSet<std::string> rel_ids;
  FlatSet<std::string> sheet_ids;
  for (const SheetEntry& entry : entries) {
    if (trim_unicode_whitespace(entry.name).empty()) return fail(kMsgWorksheetNameEmpty);
    if (utf8_length(entry.name) > kMaxSheetNameChars) return fail(msg_sheet_name_too_long(entry.name));
    if (entry.name.find_first_of(kForbiddenSheetNameChars) != std::string::npos) {
      return fail(msg_sheet_name_forbidden_char(entry.name));
    }
    if (trim_unicode_whitespace(entry.rel_id).empty()) return fail(kMsgSheetRelIdEmpty);
    // Names are compared in lower case, so "Data" and "DATA" clash; the message shows the later
    // spelling. Relationship ids are compared exactly as written.
    if (!names.insert(unicode_to_lower(entry.name)).second) return fail(msg_duplicate_sheet_name(entry.name));
    if (!rel_ids.insert(entry.rel_id).second) return fail(msg_duplicate_sheet_rel(entry.rel_id));
    if (entry.sheet_id) {
      const std::optional<uint32_t> number = parse_part_unsigned<uint32_t>(*entry.sheet_id);
      // Zero is refused along with text that does not parse as a 32-bit unsigned number.
      if (!number || *number == 0) return fail(msg_invalid_sheet_id(*entry.sheet_id));
      if (!sheet_ids.insert(*entry.sheet_id).second) return fail(msg_duplicate_sheet_id(*entry.sheet_id));
    }
    if (entry.state && *entry.state != "visible" && *entry.state != "hidden" && *entry.state != "veryHidden") {
      return fail(msg_invalid_sheet_state(*entry.state));
    }
  }
  return {};
}

// A count of exactly kMaxSheets still passes.
Result<void> check_sheet_count(size_t count) {
  if (count > kMaxSheets) return fail(msg_too_many_sheets(count));
  return {};
}

// The first workbookPr element decides, even when it lacks the attribute; without such an element
// the answer is false.
bool read_workbook_date1904(std::string_view workbook_text) {
  XmlPullReader reader(workbook_text);
  while (const std::optional<XmlEvent> event = xml_next_event(reader)) {
    if (event->kind != XmlEventKind::Start && event->kind != XmlEventKind::Empty) continue;
    if (is_element(*event, "workbookPr")) return xml_bool_attribute(event->attributes, "date1904");
  }
  return false;
}

// Maps the Id of each worksheet relationship to its target as written, not yet resolved against a
// folder.
Result<RelationshipMap> parse_workbook_relationships(std::string_view rels_text) {
  RelationshipMap map;
  // The callback can only say whether to go on, so it leaves its message here and returns false;
  // the failure is made after the pass.
  std::optional<std::string> failure;
  for_each_relationship(rels_text, [&](const XmlEvent& event, std::string id, std::string type, std::string target) {
    // The type is tested before TargetMode and before duplicates, so external targets or repeated
    // ids among other kinds of relationship do not fail the load.
    if (!type.ends_with("/worksheet")) return true;
    if (std::optional<std::string> mode = attribute_text(event, "TargetMode");
        mode && ascii_iequals(*mode, "external")) {
      failure = msg_external_worksheet_target(target);
      return false;
    }
    if (map.contains(id)) {
      failure = msg_duplicate_worksheet_rel_id(id);
      return false;
    }
    map.emplace(std::move(id), std::move(target));
    return true;
  });
  if (failure) return fail(std::move(*failure));
  return map;
}

// Resolves a target to a path from the package root, without a leading '/'. With base_dir "xl/",
// "worksheets/sheet1.xml" gives "xl/worksheets/sheet1.xml", "../sheet1.xml" gives "sheet1.xml",
// and "../../sheet1.xml" fails because the second ".." finds nothing left to remove. A target
// starting with '/' ignores base_dir.
Result<std::string> resolve_worksheet_target(std::string_view target, std::string_view base_dir) {
  std::string_view path = target;
  // Kept pieces; the first `base_kept` of them are the workbook's folder put before a relative target,
  // still whole while `base_kept` is the number of its pieces.
  std::vector<std::string_view> kept;
  size_t base_pieces = 0;
  if (path.starts_with('/')) {
    while (path.starts_with('/')) path.remove_prefix(1);
  } else {
    for (size_t from = 0; from < base_dir.size();) {
      // A missing slash becomes the end of the text, so "xl" and "xl/" give the same single piece.
      const size_t slash = std::min(base_dir.find('/', from), base_dir.size());
      if (slash > from) kept.push_back(base_dir.substr(from, slash - from));
      from = slash + 1;
    }
    base_pieces = kept.size();
  }
  size_t base_kept = base_pieces;
  size_t start = 0;
  for (;;) {
    const size_t slash = path.find('/', start);
    const std::string_view piece =
        path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (piece == "..") {
      if (kept.empty()) return fail(msg_worksheet_target_escapes(target));
      kept.pop_back();
      // This count only falls. With base "xl", the target "../xl" ends with one piece, as many as
      // the base, but base_kept is 0, so it counts as a path the target named itself; "a/.."
      // leaves base_kept at 1 and is refused below as empty.
      base_kept = std::min(base_kept, kept.size());
    } else if (!piece.empty() && piece != ".") {
      kept.push_back(piece);
    }
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  // A target that names nothing beyond the workbook's own folder ("./", ".") names no part either.
  if (kept.empty() || (base_pieces > 0 && base_kept == base_pieces && kept.size() == base_pieces)) {
    return fail(msg_worksheet_target_empty(target));
  }
  std::string out;
  for (size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) out += '/';
    out.append(kept[i]);
  }
  return out;
}

// The folder and target are joined with nothing between them, so a non-empty base_dir must end in
// '/': "xl/" and "styles.xml" give "xl/styles.xml". Unlike resolve_worksheet_target, this has no
// failure result.
std::string join_relationship_target(std::string_view base_dir, std::string_view target) {
  if (target.starts_with('/')) {
    while (target.starts_with('/')) target.remove_prefix(1);
    return normalize_part_path(target);
  }
  std::string joined(base_dir);
  joined.append(target);
  return normalize_part_path(joined);
}

// When an Id repeats among the matching relationships, the last target wins, where
// parse_workbook_relationships fails. TargetMode is not looked at, so external targets are in the
// map too.
RelationshipMap relationships_by_type_suffix(std::string_view rels_text, std::string_view suffix) {
  RelationshipMap map;
  for_each_relationship(rels_text, [&](const XmlEvent&, std::string id, std::string type, std::string target) {
    if (type.ends_with(suffix)) map.insert_or_assign(std::move(id), std::move(target));
    return true;
  });
  return map;
}

// parse_workbook_relationships leaves these sheet kinds out of its map, so a lookup there could
// only say that the id is missing; this names the real reason. An id that is not found, or is of
// another type, passes.
Result<void> check_sheet_kind(std::string_view rels_text, std::string_view sheet_name, std::string_view rel_id) {
  struct SheetKind {
    std::string_view type_suffix;
    std::string_view kind;
  };
  // The leading slash is part of each suffix, so a type has to match in its whole last segment.
  static constexpr SheetKind kRefused[] = {
      {"/chartsheet", "chart sheet"},
      {"/dialogsheet", "dialog sheet"},
      {"/xlMacrosheet", "macro sheet"},
      {"/xlIntlMacrosheet", "macro sheet"},
  };
  std::optional<std::string_view> found;
  for_each_relationship(rels_text, [&](const XmlEvent&, std::string id, std::string type, std::string) {
    if (id != rel_id) return true;
    for (const SheetKind& k : kRefused) {
      if (type.ends_with(k.type_suffix)) found = k.kind;
    }
    // Goes on past a matching id of an accepted type, so a later relationship repeating that id is
    // still tested.
    return !found;
  });
  if (found) return fail(fmt::format("workbook holds a {}, which is not supported: '{}'", *found, sheet_name));
  return {};
}

bool has_external_link_relationship(std::string_view rels_text) {
  return !relationships_by_type_suffix(rels_text, "/externalLink").empty();
}

// Returns the named definitions in document order, duplicates included. A localSheetId must parse
// as a number but is not compared with the sheets here.
Result<std::vector<DefinedNameEntry>> parse_defined_names(std::string_view workbook_text) {
  std::vector<DefinedNameEntry> entries;
  // The definition being read: open while inside a definedName, named when it will be recorded.
  bool open = false;
  std::optional<DefinedNameEntry> current;
  XmlPullReader reader(workbook_text);
  while (const std::optional<XmlEvent> event = xml_next_event(reader)) {
    switch (event->kind) {
      case XmlEventKind::Start: {
        if (!is_element(*event, "definedName")) break;
        open = true;
        current.reset();
        std::optional<uint64_t> local_sheet_id;
        if (const XmlAttribute* local = xml_find_attribute(event->attributes, "localSheetId")) {
          // Read before the name, so a bad localSheetId fails the whole parse even on a definition
          // that has no name and would be skipped.
          local_sheet_id = parse_part_unsigned<uint64_t>(local->value().view());
          if (!local_sheet_id) return fail(kMsgInvalidLocalSheetId);
        }
        if (std::optional<std::string> name = attribute_text(*event, "name")) {
          current = DefinedNameEntry{std::move(*name), local_sheet_id, std::string()};
        }
        break;
      }
      case XmlEventKind::Text: {
        if (!open || !current) break;
        const size_t size = event->text_size();
        // Text may arrive in several events, so the limit is on the running total, tested before
        // the append; exactly the limit passes. It applies to the formula before its prefixes are
        // stripped.
        if (current->formula.size() + size > kMaxDefinedNameFormulaBytes) return fail(msg_defined_name_formula_too_large());
        current->formula.append(event->text().view());
        break;
      }
      case XmlEventKind::End: {
        if (!is_element(*event, "definedName") || !open) break;
        if (current) {
          // Entries are added one at a time, so testing for equality is enough. Definitions
          // without a name do not count towards the limit.
          if (entries.size() == kMaxDefinedNames) return fail(msg_defined_names_too_many());
          if (may_hold_formula_prefix(current->formula)) current->formula = strip_formula_prefixes(current->formula);
          entries.push_back(std::move(*current));
        }
        open = false;
        current.reset();
        break;
      }
      // A self-closed definedName holds no formula: it is not recorded, and its localSheetId is
      // not checked.
      case XmlEventKind::Empty:
        break;
    }
  }
  return entries;
}

}  // namespace vorpane
