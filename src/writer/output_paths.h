// The names in an output path: its file name, directory and extension, and the extension rule of
// every workbook save.
#pragma once

#include "types/result.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorpane {

inline constexpr char kMsgUnsupportedOutputExtension[] = "unsupported output extension; use .xlsx, .xlsm, or .ods";

// The components of a '/'-separated path, as views into it: empty ones (repeated or trailing
// separators) and "." do not count.
std::vector<std::string_view> path_components(std::string_view path);
// The last component of a '/'-separated path; empty separators and "." components do not count. A
// path that ends in "..", or has no component besides a root, has none.
std::optional<std::string_view> output_file_name(std::string_view path);
// The path of the directory that holds the file name ("" for a bare file name, "/" at the root).
std::string output_directory(std::string_view path);
// The text after the last '.' of the file name, unless that '.' begins the name: ".ods" has none,
// "book." an empty one.
std::optional<std::string_view> output_extension(std::string_view path);

// xlsx, xlsm or ods in any ASCII letter case; otherwise kMsgUnsupportedOutputExtension.
Result<void> check_output_extension(std::string_view path);
// Whether the path, lower-cased by the Unicode mapping, ends with ".ods": the save then writes ODS.
bool output_path_is_ods(std::string_view path);

}  // namespace vorpane
