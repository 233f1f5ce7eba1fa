/*
 * Splits an output path into components and derives its file name, directory and extension from
 * them. The names are views into the caller's string, which must outlive them; output_directory
 * relies on this, measuring its cut as the distance between the two data pointers.
 * check_output_extension rests on the same chain.
 */
#include "writer/output_paths.h"

#include "types/ascii.h"
#include "types/unicode_case.h"


namespace vorpane {
std::vector<std::string_view> path_components(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < path.size()) {
    const size_t slash = path.find('/', i);
    const size_t end = slash == std::string_view::npos ? path.size() : slash;
    const std::string_view part = path.substr(i, end - i);
    if (!part.empty() && part != ".") parts.push_back(part);
    // Steps past the separator; when none is left, end + 1 exceeds the size and ends the loop.
    i = end + 1;
  }
  return parts;
}

std::optional<std::string_view> output_file_name(std::string_view path) {
  const auto parts = path_components(path);
  if (parts.empty() || parts.back() == "..") return std::nullopt;
  return parts.back();
}

std::string output_directory(std::string_view path) {
  const auto name = output_file_name(path);
  // A path without a file name, such as "a/..", comes back unchanged.
  if (!name) return std::string(path);
  // Everything before the file name, without the separators that end it (a root stays).
  std::string_view dir = path.substr(0, static_cast<size_t>(name->data() - path.data()));
  while (dir.size() > 1 && dir.back() == '/') dir.remove_suffix(1);
  return std::string(dir);
}

std::optional<std::string_view> output_extension(std::string_view path) {
  const auto name = output_file_name(path);
  if (!name) return std::nullopt;
  const size_t dot = name->rfind('.');
  // "book.v2.xlsx" goes on to yield "xlsx"; a name without a dot yields nothing.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name->substr(dot + 1);
}

Result<void> check_output_extension(std::string_view path) {
  const auto ext = output_extension(path);
  if (ext && (ascii_iequals(*ext, "xlsx") || ascii_iequals(*ext, "xlsm") || ascii_iequals(*ext, "ods"))) return {};
  return fail(kMsgUnsupportedOutputExtension);
}

bool output_path_is_ods(std::string_view path) { return unicode_to_lower(path).ends_with(".ods"); }

}  // namespace vorpane
