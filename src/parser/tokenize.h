// The front end's entry: one module's VBA source text to its ParsedModule.
#pragma once

#include "parser/module.h"
#include "parser/procedure_lookup.h"
#include "parser/token.h"
#include "types/result.h"

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace vorpane {

// Tokenizes the source under the front end's limits, parses the module and fills every
// procedure's module name from the module's Attribute VB_Name. Fails with the first message (a
// limit message or a syntax error), without a position; nothing is left behind.
Result<ParsedModule> tokenize(std::string_view source);

// A failed tokenize with the place it stopped.
struct VbaSyntaxError {
  std::string message;  // exactly what tokenize fails with
  // The token the parser stood on when it failed (the offending token), in characters; absent for
  // the three size limits, which are not tied to a token.
  std::optional<TokenSpan> span;
  // Line and column of the span's start (file as given); absent with the span.
  std::optional<SourceLocation> location;
};

// tokenize, with the position of a syntax error. `file` names the source in the location.
std::expected<ParsedModule, VbaSyntaxError> tokenize_with_location(std::string_view source,
                                                                   std::string_view file = "<vba>");

}  // namespace vorpane
