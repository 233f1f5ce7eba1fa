// Formula text inside package parts that the save carries over: the defined names of the source
// workbook part rebuilt for the pending sheet renames, and the UTF-8 guard a part passes before the
// save rewrites it as text.
#pragma once

#include "formula/formula_sheet_rename.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorpane {

// One definedName element of a source text: its outer text (start tag through end tag, or the
// self-closing tag alone) and where its formula text lies inside that outer text. A self-closing
// element has an empty formula at the end of its outer text.
struct DefinedNameSpan {
  std::string outer;
  size_t formula_start = 0;
  size_t formula_end = 0;
  friend bool operator==(const DefinedNameSpan&, const DefinedNameSpan&) = default;
};

// The definedName elements of the first definedNames element of the text, in document order. An
// element without its end tag ends the scan: the ones before it are the result.
std::vector<DefinedNameSpan> defined_name_formula_spans(std::string_view text);

// The definedNames element rebuilt as "<definedNames>...</definedNames>" from its definedName
// elements, each copied as it stands except that a formula naming a renamed sheet is rewritten (and
// re-escaped). Anything else inside the element (its own attributes, white space, comments) is not
// written. None when the element holds no definedName.
std::optional<std::string> rewrite_part_formulas(const SheetRenameMap& renames, std::string_view defined_names_element);

// The bytes as text when they are valid UTF-8; none for invalid bytes and for an absent part, so a
// part that is not UTF-8 counts as missing.
std::optional<std::string_view> utf8_part_text(std::optional<std::string_view> bytes);

// The refusal for a part the save must rewrite as text but cannot read as UTF-8, by the part's kind:
// a chart, pivot cache, drawing or form control part. None for a part of any other kind.
std::optional<std::string> part_not_utf8_error(std::string_view part_name);

}  // namespace vorpane
