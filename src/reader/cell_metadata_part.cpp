/*
 * Finds the cell metadata records that mark a formula as a dynamic array. One pass over the XML
 * gathers the type names, a dynamic flag per block of the matching future metadata, and the type
 * and value pairs of each cell record. The links between them are followed only after the pass, so
 * the order of the sections does not matter.
 */
#include "reader/cell_metadata_part.h"

#include "reader/part_numbers.h"
#include "reader/xml/xml_tokenizer.h"

#include <optional>
#include <string>

namespace vorpane {
namespace {

// The future-metadata type Excel names its dynamic array properties with.
constexpr std::string_view kDynamicArrayType = "XLDAPR";

// Only the exact texts \"1\" and \"true\" count; a missing attribute or any other spelling is
// false.
bool true_attribute(const XmlEvent& event, std::string_view name) {
  const XmlAttribute* a = xml_find_attribute(event.attributes, name);
  if (a == nullptr) return false;
  return a->value() == "1" || a->value() == "true";
}

std::optional<uint32_t> number_attribute(const XmlEvent& event, std::string_view name) {
  const XmlAttribute* a = xml_find_attribute(event.attributes, name);
  if (a == nullptr) return std::nullopt;
  return parse_part_unsigned<uint32_t>(a->value().view());
}

}  // namespace

std::vector<uint32_t> dynamic_array_cell_metadata(std::string_view metadata_text) {
  std::vector<std::string> type_names;        // metadataType names, t="1" is the first
  std::vector<bool> dynamic_blocks;           // the XLDAPR future metadata blocks, v="0" is the first
  std::vector<std::vector<std::pair<uint32_t, uint32_t>>> cell_records;  // (t, v) of each rc, by cm
  enum class Section { None, DynamicFuture, OtherFuture, Cells } section = Section::None;
  bool in_block = false;

  XmlPullReader reader(metadata_text);
  while (const std::optional<XmlEvent> event = xml_next_event(reader)) {
    const bool start = event->kind == XmlEventKind::Start;
    const bool empty = event->kind == XmlEventKind::Empty;
    const std::string_view local = xml_local_name(event->name);
    if (event->kind == XmlEventKind::End) {
      if (local == "futureMetadata" || local == "cellMetadata") section = Section::None;
      if (local == "bk") in_block = false;
      continue;
    }
    if (!start && !empty) continue;
    if (local == "metadataType") {
      const XmlAttribute* name = xml_find_attribute(event->attributes, "name");
      // A type without a name still takes a place, because records refer to types by position.
      type_names.push_back(name != nullptr ? name->value().str() : std::string());
    } else if (local == "futureMetadata" && start) {
      // Only a start tag opens a section, as an empty element has no children to read.
      const XmlAttribute* name = xml_find_attribute(event->attributes, "name");
      section = name != nullptr && name->value().view() == kDynamicArrayType ? Section::DynamicFuture
                                                                              : Section::OtherFuture;
    } else if (local == "cellMetadata" && start) {
      section = Section::Cells;
    } else if (local == "bk") {
      // Each block is entered as not dynamic until its properties say otherwise, which keeps
      // positions right for blocks without them.
      if (section == Section::DynamicFuture) dynamic_blocks.push_back(false);
      if (section == Section::Cells) cell_records.emplace_back();
      in_block = start;
    } else if (local == "dynamicArrayProperties" && section == Section::DynamicFuture && in_block &&
               !dynamic_blocks.empty()) {
      dynamic_blocks.back() = true_attribute(*event, "fDynamic");
    } else if (local == "rc" && section == Section::Cells && in_block && !cell_records.empty()) {
      const std::optional<uint32_t> t = number_attribute(*event, "t");
      const std::optional<uint32_t> v = number_attribute(*event, "v");
      // A record entry lacking a readable t or v is dropped, but its block keeps its cm number.
      if (t && v) cell_records.back().emplace_back(*t, *v);
    }
  }

  std::vector<uint32_t> dynamic;
  for (size_t k = 0; k < cell_records.size(); ++k) {
    for (const auto& [t, v] : cell_records[k]) {
      // t counts from 1, and testing that first keeps t - 1 from wrapping when t is 0. v counts
      // from 0. With XLDAPR as the first type and a first block that is dynamic, the pair (1, 0)
      // in the first record gives cm 1.
      const bool dynamic_type = t >= 1 && t <= type_names.size() && type_names[t - 1] == kDynamicArrayType;
      if (dynamic_type && v < dynamic_blocks.size() && dynamic_blocks[v]) {
        dynamic.push_back(static_cast<uint32_t>(k + 1));
        // One matching pair is enough, and stopping here keeps a cm value from being listed twice.
        break;
      }
    }
  }
  return dynamic;
}

}  // namespace vorpane
