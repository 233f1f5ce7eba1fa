// Where a spreadsheet package keeps its parts, as the package itself says: the workbook part from the
// package's own relationships ("_rels/.rels", the officeDocument relationship), the parts the workbook
// uses from the workbook's relationships, and the content type of each part from
// "[Content_Types].xml" (an Override for the part's name, else the Default for its extension, both
// compared without regard to letter case). Every reading road (a whole load, a stream, a diagnosis,
// which loads) opens a package through this and refuses a part whose declared type is not the type of
// what it is read as.
//
// Two leniencies keep files that other programs write readable: a package without "_rels/.rels" is
// read by the names every spreadsheet program gives its parts ("xl/workbook.xml", and the shared
// strings and styles beside it when the workbook's relationships name none), and a package without a
// content types part has no declared types to check.
#pragma once

#include "reader/package_archive.h"
#include "reader/read_options.h"
#include "types/flat_map.h"
#include "types/result.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorpane {

inline constexpr char kContentTypesPart[] = "[Content_Types].xml";
inline constexpr char kPackageRelsPart[] = "_rels/.rels";
inline constexpr char kConventionalWorkbookPart[] = "xl/workbook.xml";

inline constexpr char kMsgNoOfficeDocument[] = "package relationships name no office document: _rels/.rels";

// What a part is read as; each kind accepts the content types of its row in the .cpp's table.
enum class PackagePartKind { Workbook, Worksheet, SharedStrings, Styles, CellMetadata, Comments };

std::string msg_part_without_content_type(std::string_view part_name);
std::string msg_part_content_type(std::string_view part_name, PackagePartKind kind, std::string_view found);

// The Default (Extension, ContentType) and Override (PartName, ContentType) entries of a content
// types part, in document order, as written.
struct SourceContentTypes {
  std::vector<std::pair<std::string, std::string>> defaults;
  std::vector<std::pair<std::string, std::string>> overrides;
};

// Every Default and Override element (by local name) with both of its attributes; the walk stops
// at markup the reader refuses, keeping what it read.
SourceContentTypes parse_content_types(std::string_view text);

// The same keyed for lookups.
struct ContentTypes {
  FlatMap<std::string, std::string> defaults;   // lower-case extension -> content type
  FlatMap<std::string, std::string> overrides;  // lower-case part name, no leading '/' -> content type
  // The part's content type; empty when neither an Override nor a Default gives one.
  [[nodiscard]] std::string_view type_of(std::string_view part_name) const;
};

ContentTypes content_types_by_name(const SourceContentTypes& source);

struct PackageLayout {
  // False for a package without a content types part: nothing is declared, nothing is checked.
  bool typed = false;
  // False for a package without "_rels/.rels": parts the workbook's relationships do not name are
  // sought under their conventional names.
  bool related = false;
  ContentTypes types;
  std::string workbook_part;       // "xl/workbook.xml" in nearly every package
  std::string workbook_rels_part;  // its relationships part
  std::string workbook_dir;        // the folder relative targets of the workbook start from ("xl/")
};

// The content types, the workbook part (present, and typed as a workbook) and where its relationships
// are. Parts are read under `budget`, or with no polls when it is null (the stream's opening).
Result<PackageLayout> read_package_layout(const PackageArchive& archive, const ReadBudget* budget);

// The workbook part of the package file at `path`, wherever the package keeps it: the file opened and
// preflighted under the default budget, the part found as above. Nothing when the part cannot be
// opened.
Result<std::optional<std::string>> read_workbook_part_at_path(const std::string& path);

// Fails unless the part's declared content type is one the kind accepts; passes every part of a
// package without content types.
Result<void> check_part_content_type(const PackageLayout& layout, std::string_view part_name, PackagePartKind kind);

// The parts the workbook's relationships (`rels_text`) name for its shared strings, styles and cell
// metadata (the lowest Id when several do), each when the package holds it, its content type checked;
// none when none is named or the one named is absent. A package without "_rels/.rels" falls back to
// the conventional names when its workbook names none. Both reading roads take all three, in this
// order, so that they refuse a package alike.
struct WorkbookRelatedParts {
  std::optional<std::string> shared_strings;
  std::optional<std::string> styles;
  std::optional<std::string> cell_metadata;
};
Result<WorkbookRelatedParts> workbook_related_parts(const PackageArchive& archive, const PackageLayout& layout,
                                                    std::string_view rels_text);

}  // namespace vorpane
