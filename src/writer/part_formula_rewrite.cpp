/*
 * Rebuilds a definedNames element for pending sheet renames and holds the UTF-8 checks for parts
 * patched as text. The scan cuts the element into spans that own their text and mark where the
 * formula lies; the rewrite then splices new formulas between those marks and copies the other
 * bytes of each span. Both UTF-8 functions work on their arguments alone and share no state with
 * the rewrite.
 */
#include "writer/part_formula_rewrite.h"

#include "reader/utf8_valid.h"
#include "reader/xml/xml_scan.h"
#include "reader/xml/xml_unescape.h"
#include "types/text_quote.h"

#include <fmt/format.h>

#include <array>
#include <utility>
#include <variant>

namespace vorpane {
namespace {

// Whether the start tag text (from its '<' to its '>') closes itself: the text between the name and
// the '>', trailing white space removed, ends with '/'.
bool is_self_closing(std::string_view tag) {
  std::string_view inner = tag.substr(0, tag.size() - 1);
  while (!inner.empty() && (inner.back() == ' ' || inner.back() == '\t' || inner.back() == '\n' || inner.back() == '\r')) {
    inner.remove_suffix(1);
  }
  // An empty remainder gives false, since ends_with finds no slash in it.
  return inner.ends_with('/');
}

// The refusal of each kind of part the save patches as text, by the folder the part lies in.
struct NotUtf8Kind {
  std::string_view folder;
  std::string_view message;
};
constexpr std::array<NotUtf8Kind, 4> kNotUtf8Kinds = {{
    {"xl/charts/", "chart part is not UTF-8 and cannot be safely rewritten: {}"},
    {"xl/pivotCache/", "pivot cache part is not UTF-8 and cannot be safely rewritten: {}"},
    {"xl/drawings/", "drawing part is not UTF-8 and cannot be safely rewritten: {}"},
    {"xl/ctrlProps/", "form control part is not UTF-8 and cannot be safely rewritten: {}"},
}};

}  // namespace

std::vector<DefinedNameSpan> defined_name_formula_spans(std::string_view text) {
  std::vector<DefinedNameSpan> spans;
  const std::optional<std::string> element = xml_find_element(text, "definedNames");
  if (!element) return spans;
  const std::string_view scope = *element;
  size_t from = 0;
  while (std::optional<TagSpan> tag = xml_next_start_tag(scope, from)) {
    if (xml_local_name(tag->name) != "definedName") {
      // Moving just past this '<' rather than past the whole element lets the scan reach the tags
      // nested inside it.
      from = tag->start + 1;
      continue;
    }
    const size_t after_tag = tag->end + 1;
    const std::string_view start_tag = scope.substr(tag->start, after_tag - tag->start);
    if (is_self_closing(start_tag)) {
      // Both offsets equal the length of the tag, so the formula is an empty range and the offsets
      // stay within the outer text.
      spans.push_back({std::string(start_tag), start_tag.size(), start_tag.size()});
      from = after_tag;
      continue;
    }
    // The name as written, prefix included, builds the end tag, so x:definedName is closed by
    // </x:definedName>.
    const std::string end_tag = fmt::format("</{}>", tag->name);
    const size_t end = scope.find(end_tag, after_tag);
    if (end == std::string_view::npos) break;
    const size_t outer_end = end + end_tag.size();
    // Offsets count from the element's own '<', not from the scope. For <definedName
    // name="A">S!$A$1</definedName> the start tag has 22 characters, so the formula spans 22 to
    // 28.
    spans.push_back({std::string(scope.substr(tag->start, outer_end - tag->start)), start_tag.size(), end - tag->start});
    from = outer_end;
  }
  return spans;
}

std::optional<std::string> rewrite_part_formulas(const SheetRenameMap& renames, std::string_view defined_names_element) {
  const std::vector<DefinedNameSpan> spans = defined_name_formula_spans(defined_names_element);
  if (spans.empty()) return std::nullopt;
  std::string out = "<definedNames>";
  for (const DefinedNameSpan& span : spans) {
    const std::string_view outer = span.outer;
    const XmlUnescaped formula = xml_unescape(outer.substr(span.formula_start, span.formula_end - span.formula_start));
    FormulaRewriteOutcome rewritten = rewrite_formula_sheet_renames(formula.view(), renames);
    if (auto* changed = std::get_if<FormulaRewritten>(&rewritten)) {
      out += outer.substr(0, span.formula_start);
      out += xml_escape(changed->body);
      out += outer.substr(span.formula_end);
    } else {
      // Any other outcome copies the source text, so an untouched formula keeps its original
      // escapes instead of being unescaped and escaped again.
      out += outer;
    }
  }
  out += "</definedNames>";
  return out;
}

std::optional<std::string_view> utf8_part_text(std::optional<std::string_view> bytes) {
  if (!bytes || !is_valid_utf8(*bytes)) return std::nullopt;
  return bytes;
}

std::optional<std::string> part_not_utf8_error(std::string_view part_name) {
  for (const NotUtf8Kind& kind : kNotUtf8Kinds) {
    if (part_name.starts_with(kind.folder)) {
      // The format string comes from a table at run time, so fmt cannot check it while compiling;
      // each message must keep exactly one {} for the part name.
      return fmt::format(fmt::runtime(kind.message), part_name);
    }
  }
  return std::nullopt;
}

}  // namespace vorpane
