/*
 * Works on part names as plain text, without opening a package. part_name_identity decodes a name
 * and leaves the folder steps to normalize_part_path, while part_rels_path and rels_base_dir lead
 * from a part to its relationships part and from there to the folder its targets start from.
 */
#include "reader/part_paths.h"

#include "types/ascii.h"

#include <vector>

namespace vorpane {

std::string normalize_part_path(std::string_view path) {
  std::vector<std::string_view> kept;
  size_t start = 0;
  for (;;) {
    const size_t slash = path.find('/', start);
    const std::string_view piece =
        path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (piece == "..") {
      // Popping only when a piece is left holds the path at the root: "../a/./b//../c" becomes
      // "a/c".
      if (!kept.empty()) kept.pop_back();
    } else if (!piece.empty() && piece != ".") {
      kept.push_back(piece);
    }
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  std::string out;
  for (size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) out += '/';
    out.append(kept[i]);
  }
  return out;
}

std::string part_name_identity(std::string_view name) {
  std::string decoded;
  decoded.reserve(name.size());
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    // Decoding comes before the slash change and the normalising, so "%5C" acts as "/" and
    // "%2E%2E" as "..". It is a single pass: "%2541" gives "%41".
    if (c == '%' && i + 2 < name.size() && ascii_hex_digit(name[i + 1]) >= 0 && ascii_hex_digit(name[i + 2]) >= 0) {
      c = static_cast<char>(ascii_hex_digit(name[i + 1]) * 16 + ascii_hex_digit(name[i + 2]));
      i += 2;
    }
    decoded += c == '\\' ? '/' : ascii_lower(c);
  }
  return normalize_part_path(decoded);
}

std::string part_rels_path(std::string_view part_name) {
  const size_t slash = part_name.rfind('/');
  if (slash == std::string_view::npos) return "_rels/" + std::string(part_name) + ".rels";
  std::string out(part_name.substr(0, slash));
  out += "/_rels/";
  out.append(part_name.substr(slash + 1));
  out += ".rels";
  return out;
}

std::string rels_base_dir(std::string_view rels_part_name) {
  const size_t at = rels_part_name.rfind("/_rels/");
  if (at == std::string_view::npos) return std::string();
  return std::string(rels_part_name.substr(0, at + 1));
}

}  // namespace vorpane
