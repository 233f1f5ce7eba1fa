// The module-level parser: one module's tokens, from the first to Eof, to a ParsedModule. It reads
// the header lines of exported class modules, Attribute and Option lines, Implements, module
// variables and constants, Type blocks and Sub, Function and Property procedures; statements
// inside procedures go to the statement parser. Lines it does not understand at module level are
// skipped with a warning; malformed procedure headers and bodies fail the whole module.
#pragma once

#include "parser/module.h"
#include "parser/parser_cursor.h"
#include "types/result.h"

#include <string>
#include <string_view>

namespace vorpane {

inline constexpr std::string_view kPropertyKindMessage = "expected Get, Let, or Set after Property";
// Warnings of skipped module-level lines.
// "Module-level statement starting with '{}' is not recognized and was skipped"
std::string module_statement_warning(std::string_view word);
inline constexpr std::string_view kModuleStatementWarning =
    "Module-level statement is not recognized and was skipped";

// Parses from the cursor's position to Eof. Procedures come back without their module name (see
// tokenize).
Result<ParsedModule> parse_module(ParserCursor& c);

}  // namespace vorpane
