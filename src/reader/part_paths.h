// Part names inside a package and the names of their relationships parts. Shared with the writer,
// which resolves relationship targets the same way.
#pragma once

#include <string>
#include <string_view>

namespace vorpane {

// Empty and "." pieces dropped, ".." removes the last kept piece (ignored at the root), joined with
// "/" without a leading or trailing one. Never fails.
std::string normalize_part_path(std::string_view path);
// The name two entries share when readers take them for one part: percent escapes decoded, "\"
// read as "/" (as archive tools on some systems do), normalised, ASCII letters lower-cased. Used to
// keep a save from writing two entries that name one part. Never fails.
std::string part_name_identity(std::string_view name);
// "xl/worksheets/sheet1.xml" -> "xl/worksheets/_rels/sheet1.xml.rels"; "a.xml" -> "_rels/a.xml.rels".
std::string part_rels_path(std::string_view part_name);
// "xl/worksheets/_rels/sheet1.xml.rels" -> "xl/worksheets/": up to the "/" that begins the last
// "/_rels/"; empty when there is none.
std::string rels_base_dir(std::string_view rels_part_name);

}  // namespace vorpane
