// Quoting text for the JSON and XML the system writes by hand.
#pragma once

#include <string>
#include <string_view>

namespace vorpane {

// A complete JSON string literal, quotes included.
std::string json_quote(std::string_view text);
// The five XML special characters as entity references; everything else unchanged.
std::string xml_escape(std::string_view text);
// The argument of a message in double quotes, with quotes, backslashes and control characters
// escaped by a backslash ("\n", "\t", "\u{1}").
std::string debug_quote(std::string_view text);

}  // namespace vorpane
