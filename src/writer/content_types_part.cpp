/*
 * Builds the [Content_Types].xml text of a saved package and works out which type a carried-over
 * part is declared with. The two lookup functions form a chain: the first searches the source
 * package's declarations, and the second takes that answer and falls back to a type inferred from
 * the part name. Their results can then reach the writer as name and type pairs, which it appends
 * after the entries it generates itself. Nothing is shared between calls.
 */
#include "writer/content_types_part.h"

#include "reader/xml/xml_part_text.h"
#include "reader/xml/xml_tokenizer.h"

#include <fmt/format.h>

namespace vorpane {
namespace {

// Leaves the Types element open; write_content_types_part closes it after the last Override.
constexpr std::string_view kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">\n"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>\n"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>\n";
constexpr std::string_view kWorksheetType = "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml";
constexpr std::string_view kRegeneratedTail =
    "<Override PartName=\"/xl/sharedStrings.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>\n"
    "<Override PartName=\"/xl/styles.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>\n";

}  // namespace

std::optional<std::string> content_type_from_source(std::string_view part_name, const SourceContentTypes& source) {
  // Overrides are searched before the extension is looked at, so an xml part with its own Override
  // still gets that type. The length test makes the match exact: "/xl/a.xml" matches "xl/a.xml",
  // while "/old/xl/a.xml" does not.
  for (const auto& [name, type] : source.overrides) {
    if (name.size() == part_name.size() + 1 && name.starts_with('/') && name.ends_with(part_name)) return type;
  }
  const size_t dot = part_name.rfind('.');
  // A name without a dot is used whole as its extension; "xl/media/image1.png" gives "png".
  const std::string_view extension = dot == std::string_view::npos ? part_name : part_name.substr(dot + 1);
  if (extension == "rels" || extension == "xml") return std::nullopt;
  for (const auto& [ext, type] : source.defaults) {
    if (ext == extension) return type;
  }
  return std::nullopt;
}

std::optional<std::string> content_type_of_part(std::string_view part_name, std::optional<std::string> from_source) {
  if (from_source) return from_source;
  if (part_name.starts_with("xl/vbaProject")) return std::string(kVbaProjectContentType);
  return std::nullopt;
}

std::string write_content_types_part(std::span<const SheetPlan> sheets, bool macros_kept,
                                     std::span<const std::pair<std::string, std::string>> overrides) {
  std::string out(kHead);
  // The inserter refers to the string itself, not to a position in it, so it stays usable as the
  // text grows.
  auto into = std::back_inserter(out);
  fmt::format_to(into, "<Override PartName=\"/xl/workbook.xml\" ContentType=\"{}\"/>\n",
                 macros_kept ? kMacroEnabledMainType : kWorkbookMainType);
  for (const SheetPlan& sheet : sheets) {
    fmt::format_to(into, "<Override PartName=\"/{}\" ContentType=\"{}\"/>\n", sheet.part_path, kWorksheetType);
  }
  out += kRegeneratedTail;
  // Entries are written in the order given, with no sorting or duplicate check here.
  for (const auto& [name, type] : overrides) {
    out += "<Override PartName=\"";
    append_xml_text(out, name, XmlTextKind::Attribute);
    out += "\" ContentType=\"";
    append_xml_text(out, type, XmlTextKind::Attribute);
    out += "\"/>\n";
  }
  out += "</Types>\n";
  return out;
}

}  // namespace vorpane
