#include "reader/sheet_code_name.h"

#include "reader/xml/xml_scan.h"

#include <cstring>

namespace vorpane {
namespace {

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' || c == '_';
}
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Whether "sheetPr" stands anywhere in the text. Searched by its rare capital 'P': a plain find
// stops at every 's' of a large sheet (t="s" on every shared-string cell) to compare the rest.
bool mentions_sheet_pr(std::string_view text) {
  constexpr std::string_view kName = "sheetPr";
  constexpr size_t kBefore = 5;  // "sheet"
  size_t from = kBefore;
  while (from < text.size()) {
    const void* found = std::memchr(text.data() + from, 'P', text.size() - from);
    if (found == nullptr) return false;
    const size_t at = static_cast<size_t>(static_cast<const char*>(found) - text.data());
    if (text.substr(at - kBefore, kName.size()) == kName) return true;
    from = at + 1;
  }
  return false;
}

}  // namespace

std::optional<std::string> raw_attribute_value(std::string_view text, std::string_view name) {
  if (name.empty()) return std::nullopt;
  size_t from = 0;
  for (;;) {
    const size_t at = text.find(name, from);
    if (at == std::string_view::npos) return std::nullopt;
    from = at + 1;
    if (at > 0 && is_name_char(text[at - 1])) continue;
    size_t i = at + name.size();
    if (i < text.size() && is_name_char(text[i])) continue;
    while (i < text.size() && is_blank(text[i])) ++i;
    if (i >= text.size() || text[i] != '=') continue;
    ++i;
    while (i < text.size() && is_blank(text[i])) ++i;
    if (i >= text.size() || (text[i] != '"' && text[i] != '\'')) continue;
    const char quote = text[i];
    const size_t close = text.find(quote, i + 1);
    if (close == std::string_view::npos) return std::nullopt;
    return std::string(text.substr(i + 1, close - i - 1));
  }
}

std::optional<std::string> worksheet_code_name(std::string_view worksheet_text) {
  // A cheap test first: most sheets are large and have no sheetPr at all.
  if (!mentions_sheet_pr(worksheet_text)) return std::nullopt;
  const std::optional<std::string> sheet_pr = xml_find_element(worksheet_text, "sheetPr");
  if (!sheet_pr) return std::nullopt;
  std::optional<std::string> code = raw_attribute_value(*sheet_pr, "codeName");
  if (!code) {
    if (const std::optional<std::string> element = xml_find_element(*sheet_pr, "codeName")) {
      code = raw_attribute_value(*element, "val");
    }
  }
  if (!code || code->empty()) return std::nullopt;
  return code;
}

}  // namespace vorpane
