/*
 * Runs the front end in one pass: lex the source, parse the tokens through a cursor, then stamp
 * the module's name on its procedures. Both public entries share that pass and differ only in how
 * much of a failure they report.
 */
#include "parser/tokenize.h"

#include "parser/lexer.h"
#include "parser/module_parser.h"
#include "parser/parser_cursor.h"

namespace vorpane {

namespace {

struct ParseFailure {
  std::string message;
  std::optional<TokenSpan> span;
};

std::expected<ParsedModule, ParseFailure> run(std::string_view source) {
  auto tokens = lex_vba_source(source);
  // A lexer failure ends the run before a cursor exists, so it carries no span.
  if (!tokens) return std::unexpected(ParseFailure{std::move(tokens.error()), std::nullopt});
  ParserCursor cursor(*tokens);
  cursor.set_source(source);
  auto module = parse_module(cursor);
  if (!module) {
    // The position comes from the cursor, which must still be alive when the parse has failed.
    return std::unexpected(
        ParseFailure{std::move(module.error()), cursor.span_at(cursor.failure_position())});
  }
  // A module without a name leaves its procedures' module names as the parser set them.
  if (module->module_name) {
    const std::string& name = *module->module_name;
    for (Procedure& p : module->subs) p.module_name = name;
    for (FunctionProcedure& p : module->functions) p.module_name = name;
    for (PropertyProcedure& p : module->properties) p.module_name = name;
  }
  return std::move(*module);
}

}  // namespace

Result<ParsedModule> tokenize(std::string_view source) {
  auto r = run(source);
  if (!r) return fail(std::move(r.error().message));
  return std::move(*r);
}

std::expected<ParsedModule, VbaSyntaxError> tokenize_with_location(std::string_view source,
                                                                   std::string_view file) {
  auto r = run(source);
  if (r) return std::move(*r);
  VbaSyntaxError e;
  e.message = std::move(r.error().message);
  e.span = r.error().span;
  if (e.span) e.location = error_line_column(source, file, e.span->start, e.span->end);
  return std::unexpected(std::move(e));
}

}  // namespace vorpane
