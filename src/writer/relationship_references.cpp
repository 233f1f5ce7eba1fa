/*
 * Finds relationship references by scanning element text for a fixed mark, then either proves that
 * they lead to kept parts or rewrites their Ids. `check_relationship_references` does one
 * relationships part and pushes the parts it reaches on a worklist, which
 * `relationships_resolve_to_kept_parts` drains to follow the whole graph. `remap_relationship_ids`
 * uses the same scan but splices new Ids into the text. The two `keep_` functions turn such
 * answers into an element or none.
 */
#include "writer/relationship_references.h"

#include "reader/part_paths.h"
#include "reader/xml/xml_chars.h"
#include "reader/xml/xml_scan.h"
#include "reader/xml/xml_tokenizer.h"
#include "writer/package_relationships.h"
#include "writer/source_fragments.h"

#include "types/flat_map.h"
#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <tuple>
#include <utility>

namespace vorpane {
namespace {

// The equals sign and the double quote must follow the name directly; a space on either side of
// the equals sign hides the reference.
constexpr std::string_view kReferenceMark = ":id=\"";

// One reference in an element text: the value between its quotes, and whether the attribute is
// named exactly r:id or rel:id (the only names the renumbering rewrites).
struct Reference {
  // Offset of the first character after the opening quote.
  size_t value_start = 0;
  size_t value_end = 0;  // offset of the closing quote
  bool renumbered_name = false;
};

// Characters that cannot belong to a prefix, where the walk back from the colon stops.
bool ends_a_name(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '<' || c == '"' || c == '\'' || c == '/' || c == '>';
}

// The prefix written before ":id" at `colon`.
std::string_view prefix_before(std::string_view text, size_t colon) {
  // For `<drawing r:id="rId3"` the walk starts at the colon, steps over `r` and stops at the
  // space, giving "r".
  size_t start = colon;
  while (start > 0 && !ends_a_name(text[start - 1])) --start;
  return text.substr(start, colon - start);
}

// Every reference of the text in order; none when one has no closing quote.
std::optional<std::vector<Reference>> find_references(std::string_view text) {
  std::vector<Reference> references;
  for (size_t at = text.find(kReferenceMark); at != std::string_view::npos; at = text.find(kReferenceMark, at + 1)) {
    const size_t value_start = at + kReferenceMark.size();
    const size_t value_end = text.find('"', value_start);
    // One unclosed value discards the references already found, and both callers treat that as
    // failure.
    if (value_end == std::string_view::npos) return std::nullopt;
    const std::string_view prefix = prefix_before(text, at);
    // References with other prefixes are recorded too: they are checked like the rest, but keep
    // their value.
    references.push_back(Reference{value_start, value_end, prefix == "r" || prefix == "rel"});
  }
  return references;
}

bool is_web_address(std::string_view target) {
  return target.starts_with("http://") || target.starts_with("https://");
}

}  // namespace

bool check_relationship_references(const PassthroughSet& passthrough, std::string_view rels_name,
                                   std::string_view rels_text, std::optional<std::string_view> element_text,
                                   std::vector<std::string>& worklist, TextSet& visited) {
  if (visited.contains(rels_name)) return true;
  // Marked before its targets are followed, so parts that refer to each other in a circle end the
  // walk instead of repeating it.
  visited.emplace(rels_name);
  const auto relationships = parse_relationship_list(rels_text);
  // Holds views, so the text behind them has to outlive the map.
  FlatMap<std::string_view, std::string_view> targets;
  for (const auto& [id, type, target] : relationships) {
    if (!targets.emplace(id, target).second) return false;
  }
  std::vector<std::string_view> ids;
  if (element_text) {
    const std::optional<std::vector<Reference>> references = find_references(*element_text);
    if (!references) return false;
    for (const Reference& r : *references) {
      ids.push_back(element_text->substr(r.value_start, r.value_end - r.value_start));
    }
  } else {
    // Without an element nothing tells which relationships are in use, so all of them have to
    // resolve.
    for (const auto& relationship : relationships) ids.push_back(std::get<0>(relationship));
  }
  const std::string base = rels_base_dir(rels_name);
  for (const std::string_view id : ids) {
    const auto found = targets.find(id);
    if (found == targets.end()) return false;
    // A web address names no part of the package, so there is nothing to look up or follow.
    if (is_web_address(found->second)) continue;
    std::string path = resolve_relationship_target(base, found->second);
    if (!passthrough.contains(path)) return false;
    // The same part may be pushed more than once; `visited` makes the later checks of its
    // relationships pass at once.
    worklist.push_back(std::move(path));
  }
  return true;
}

bool relationships_resolve_to_kept_parts(std::string_view element_text, std::string_view owner_rels_name,
                                         std::string_view owner_rels_text, const KeptRelationshipTexts& kept,
                                         const PassthroughSet& passthrough) {
  std::vector<std::string> worklist;
  TextSet visited;
  // The owner is checked for the element's own references alone, so an unrelated relationship of
  // the sheet that leads to a dropped part does no harm. Parts reached later are checked in full.
  if (!check_relationship_references(passthrough, owner_rels_name, owner_rels_text, element_text, worklist, visited)) {
    return false;
  }
  while (!worklist.empty()) {
    const std::string part = std::move(worklist.back());
    worklist.pop_back();
    const std::string rels_name = part_rels_path(part);
    const auto rels = kept.find(rels_name);
    // A part without a kept relationships text leads nowhere further.
    if (rels == kept.end()) continue;
    if (!check_relationship_references(passthrough, rels_name, rels->second, std::nullopt, worklist, visited)) {
      return false;
    }
  }
  return true;
}

std::optional<std::string> remap_relationship_ids(std::string_view element_text, std::string_view source_rels_text,
                                                  std::span<const CarriedRelationship> carried,
                                                  uint64_t first_new_number) {
  // Looked up by type and target, because a carried relationship's Id changes while these two stay
  // the same. The keys are views into `carried`.
  std::map<std::pair<std::string_view, std::string_view>, std::string> new_ids;
  TextSet new_id_set;
  for (size_t i = 0; i < carried.size(); ++i) {
    // With first_new_number 5, the third carried relationship becomes "rId7".
    std::string id = fmt::format("rId{}", first_new_number + i);
    new_id_set.insert(id);
    new_ids.insert_or_assign(std::pair<std::string_view, std::string_view>{carried[i].type, carried[i].target},
                             std::move(id));
  }
  const std::optional<std::vector<Reference>> references = find_references(element_text);
  if (!references) return std::nullopt;
  auto value_of = [&](const Reference& r) { return element_text.substr(r.value_start, r.value_end - r.value_start); };

  // Decided against the text as received: a value once renumbered is neither renumbered again nor
  // tested, so an old Id equal to another relationship's new Id cannot chain.
  FlatMap<std::string_view, std::vector<size_t>> by_value;
  // Positions grouped by old Id, so one relationship reaches all its uses in the element.
  for (size_t i = 0; i < references->size(); ++i) by_value[value_of((*references)[i])].push_back(i);
  // Points at strings held in `new_ids`, which must not change from here on. Null means the value
  // stays as written.
  std::vector<const std::string*> replacement(references->size(), nullptr);
  for (const auto& [id, type, target] : parse_relationship_list(source_rels_text)) {
    const auto uses = by_value.find(std::string_view(id));
    if (uses == by_value.end()) continue;
    const auto mapped = new_ids.find({type, target});
    for (const size_t i : uses->second) {
      // When two source relationships share an Id, the first one listed decides the new value.
      if (replacement[i] != nullptr) continue;
      if (mapped == new_ids.end()) return std::nullopt;  // refers to a relationship the output drops
      if ((*references)[i].renumbered_name) replacement[i] = &mapped->second;
    }
  }

  std::string out;
  out.reserve(element_text.size());
  size_t copied = 0;
  for (size_t i = 0; i < references->size(); ++i) {
    const Reference& r = (*references)[i];
    const std::string_view value = replacement[i] != nullptr ? std::string_view(*replacement[i]) : value_of(r);
    // Also catches references that were not renumbered: a value that matches no source
    // relationship, or one under another prefix, passes only if it already equals a new Id.
    if (!new_id_set.contains(value)) return std::nullopt;
    // In `r:id="rId2"` the value spans 6 to 10: the text up to 6 is copied, the new Id appended,
    // and copying resumes at 10 with the closing quote.
    out.append(element_text.substr(copied, r.value_start - copied)).append(value);
    copied = r.value_end;
  }
  out.append(element_text.substr(copied));
  return out;
}

std::optional<std::string> keep_drawing_reference(const std::optional<std::string>& element, bool allowed,
                                                  std::optional<std::string_view> sheet_rels_text,
                                                  std::string_view sheet_rels_path, const KeptRelationshipTexts& kept,
                                                  const PassthroughSet& passthrough) {
  if (!element || !allowed || !sheet_rels_text) return std::nullopt;
  if (!relationships_resolve_to_kept_parts(*element, sheet_rels_path, *sheet_rels_text, kept, passthrough)) {
    return std::nullopt;
  }
  return element;
}

std::optional<std::string> keep_page_setup(const std::optional<std::string>& element, bool reference_kept) {
  if (!element || reference_kept) return element;
  // Edits go to a copy because the attributes below are views into `element`; their offsets are
  // measured there and applied here.
  std::string out = *element;
  // From the last reference back, so the earlier views stay where they were.
  const std::vector<XmlAttribute> attributes = xml_first_tag_attributes(*element);
  for (auto it = attributes.rbegin(); it != attributes.rend(); ++it) {
    // Matches `id` with any prefix or none.
    if (it->name != "id" && xml_local_name(it->name) != "id") continue;
    // The cut takes the white space before the name as well, so `<pageSetup scale="80"
    // r:id="rId1"/>` becomes `<pageSetup scale="80"/>`.
    size_t begin = static_cast<size_t>(it->name.data() - element->data());
    while (begin > 0 && xml_chars::is_ascii_space((*element)[begin - 1])) --begin;
    // The closing quote follows the value.
    const size_t end = static_cast<size_t>(it->raw_value.data() - element->data()) + it->raw_value.size() + 1;
    out.erase(begin, end - begin);
  }
  return out;
}

}  // namespace vorpane
