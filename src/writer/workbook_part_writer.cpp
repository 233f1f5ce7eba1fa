/*
 * Builds the workbook part as one string, from the root tag down, in a single pass. Carried chunks
 * go in verbatim around a sheet list generated from the plan, so they must already be well-formed
 * XML.
 */
#include "writer/workbook_part_writer.h"

#include "reader/xml/xml_part_text.h"

namespace vorpane {
namespace {

constexpr std::string_view kDefaultWorkbookRoot =
    "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">\n";

// An absent chunk adds nothing, not even a blank line.
void append_chunk(std::string& out, const std::optional<std::string>& chunk) {
  if (!chunk) return;
  out += *chunk;
  out += '\n';
}

// By SheetState: visible sheets carry no state.
constexpr std::string_view kStateAttributes[] = {"", " state=\"hidden\"", " state=\"veryHidden\""};

}  // namespace

std::string write_workbook_part(std::span<const SheetPlan> sheets, std::span<const SheetState> states,
                                const WorkbookChunks& chunks) {
  std::string out;
  if (chunks.root_attributes) {
    out += "<workbook ";
    // This text must bind the r prefix, because each sheet element below uses r:id.
    out += *chunks.root_attributes;
    out += ">\n";
  } else {
    out += kDefaultWorkbookRoot;
  }
  append_chunk(out, chunks.workbook_pr);
  append_chunk(out, chunks.book_views);
  out += "<sheets>\n";
  for (size_t i = 0; i < sheets.size(); ++i) {
    out += "<sheet name=\"";
    // Escaping keeps a name such as A&B from breaking the attribute; the two ids below are
    // appended raw.
    append_xml_text(out, sheets[i].sheet_name, XmlTextKind::Attribute);
    out += "\" sheetId=\"";
    out += sheets[i].sheet_id;
    out += '"';
    if (i < states.size()) out += kStateAttributes[static_cast<size_t>(states[i])];
    out += " r:id=\"";
    out += sheets[i].relationship_id;
    out += "\"/>\n";
  }
  out += "</sheets>\n";
  // The order here is the schema's element sequence, not the struct's field order: pivot caches
  // follow calcPr.
  for (const auto* chunk :
       {&chunks.external_references, &chunks.defined_names, &chunks.calc_pr, &chunks.pivot_caches, &chunks.ext_lst}) {
    append_chunk(out, *chunk);
  }
  out += "</workbook>\n";
  return out;
}

}  // namespace vorpane
