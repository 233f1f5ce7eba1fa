// Escaping texts for the XML parts the system writes: the one place that decides how a text of the
// workbook becomes part text, for every writer and patcher of saved packages.
//
// XML 1.0 cannot hold most C0 control characters, U+FFFE and U+FFFF in any form, and a parser
// normalises a raw carriage return to a line feed, and tab, line feed and carriage return in an
// attribute value to blanks. So:
// - cell texts (shared strings, inline strings) write every such character, a carriage return
//   and U+007F to U+009F as the spreadsheet text escape "_xHHHH_", which the readers decode, and
//   protect a literal "_xHHHH_" in the text by writing its underscore as "_x005F_";
// - every other text (attribute values, formulas, names, ODS cell texts) writes a carriage return
//   and U+007F to U+009F as numeric character references, in attribute values tab and line feed
//   too; a character XML cannot hold at all makes the save fail (check_xml_text) before any file
//   is created.
// The five XML special characters become entity references in every kind of text.
#pragma once

#include "types/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorpane {

enum class XmlTextKind : uint8_t {
  Element,    // character data between tags
  Attribute,  // a value between double quotes
};

// Appends the cell text in its escaped form. Never fails: every character has a written form.
void append_cell_text_xml(std::string& out, std::string_view text);
std::string cell_text_xml(std::string_view text);

// The first character of the text that no XML text can hold (U+0000 to U+0008, U+000B, U+000C,
// U+000E to U+001F, U+FFFE, U+FFFF), or nothing.
std::optional<char32_t> first_unwritable_xml_char(std::string_view text);
// "cannot save: {place} contains a character that cannot be written to XML (U+{:04X})".
std::string msg_unwritable_xml_char(std::string_view place, char32_t c);
// Fails with that message when the text holds such a character. `place` names where the text
// goes ("cell Data!B3", "the name of sheet 2").
Result<void> check_xml_text(std::string_view text, std::string_view place);

// Appends an element text or attribute value in its escaped form. Never fails: a character XML
// cannot hold (one that check_xml_text refuses) is written as a character reference, as the
// source part held it; writers of new texts check them first.
void append_xml_text(std::string& out, std::string_view text, XmlTextKind kind);
std::string xml_text(std::string_view text, XmlTextKind kind);
// The text escaped for an attribute value.
inline std::string xml_attribute_text(std::string_view text) { return xml_text(text, XmlTextKind::Attribute); }

}  // namespace vorpane
