// The VBA constructs the parser refuses on purpose, each named in its failure with the form that
// does work, so that a macro's author meets the limit in VBA's terms rather than as a token the
// parser did not expect.
#pragma once

#include "parser/parser_cursor.h"

#include <optional>
#include <string>
#include <string_view>

namespace vorpane {

// Range(...) with anything but one text literal between its parentheses.
inline constexpr std::string_view kRangeTextLiteralMessage =
    "Range(...) takes a text literal: use Cells(i, 4) or a literal address";

// At the token after an operand: the refused operators Like, Is (but Is Nothing), Eqv and Imp.
std::optional<std::string> refused_operator_message(const ParserCursor& c);
// At the start of an operand: TypeOf ... Is, AddressOf, and the &H / &O number literals.
std::optional<std::string> refused_operand_message(const ParserCursor& c);

// "Application.Max(...) is not supported: use WorksheetFunction.Max(...)"
std::string application_function_message(std::string_view name);
// Workbooks.Open and the other members of the Workbooks collection.
std::string workbooks_collection_member_message(std::string_view member);
// ActiveSheet.Cells.Clear: Cells without an index after a sheet, in a statement.
std::string sheet_cells_without_index_message(std::string_view member);

}  // namespace vorpane
