// The records of one .xlsx/.xlsm save plan: one record per output sheet, and the lists that say
// which archive entries are written from a new text, which are copied from the source package,
// which content types and relationships the output declares. They live for one save; nothing of
// them is stored in the VM state.
#pragma once

#include "workbook/sheet_key.h"

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vorpane {

// One output sheet, in the order of the state's sheet order list.
struct SheetPlan {
  SheetKey sheet_key;
  std::string sheet_name;       // the display name, else the key
  std::string sheet_id;         // the source sheetId text, or a new decimal number
  std::string relationship_id;  // "rId{n}", n the 1-based position in the order list
  std::string part_path;        // the worksheet part name
  std::string rels_path;        // the worksheet's relationships part name
  bool has_source_part = false;
  friend bool operator==(const SheetPlan&, const SheetPlan&) = default;
};

// One source relationship the output keeps: Type and Target as the source held them (entities
// resolved), and whether the Target is outside the package (TargetMode="External", written back so:
// such a target is an address, never a part). The output gives it a new Id.
struct CarriedRelationship {
  std::string type;
  std::string target;
  bool external = false;
  friend bool operator==(const CarriedRelationship&, const CarriedRelationship&) = default;
};

// The source package as a map from entry name to its bytes; entries the writer does not inspect
// hold an empty text.
using SourcePartTexts = std::map<std::string, std::string, std::less<>>;

// The source entries that may be carried into the output, as raw or as patched copies. Regenerated
// parts and the parts only deleted sheets lead to are not in it.
using PassthroughSet = TextSet;

// The kept source relationships parts with their texts, by part name. A kept part has a
// relationships part in the output exactly when its relationships part name is a key here.
using KeptRelationshipTexts = std::map<std::string, std::string, std::less<>>;

// What the plan decides beyond the regenerated parts. Empty for a package written from the model
// alone.
struct SavePlan {
  std::vector<std::pair<std::string, std::string>> part_overrides;          // (part name, text)
  std::vector<std::string> raw_copy_list;                                   // source part names
  std::vector<std::pair<std::string, std::string>> content_type_overrides;  // ("/" + part name, type)
  KeptRelationshipTexts kept_relationship_texts;                            // .rels name -> text
  std::vector<CarriedRelationship> carried_root_relationships;
  std::vector<CarriedRelationship> carried_workbook_relationships;
  std::optional<std::string> source_workbook;       // xl/workbook.xml
  std::optional<std::string> source_workbook_rels;  // xl/_rels/workbook.xml.rels
  std::optional<std::string> source_styles;         // xl/styles.xml
  std::map<SheetKey, std::string, std::less<>> source_worksheets;
  bool shared_strings_copied = false;
  bool macros_kept = false;  // the lower-cased target path ends with ".xlsm"
  bool has_vba = false;      // macros_kept and the source holds a part beginning "xl/vbaProject"
};

}  // namespace vorpane
