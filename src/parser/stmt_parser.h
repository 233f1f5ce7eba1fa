// The statement layer of the VBA parser: the two statement dispatchers, how a statement ends, and
// the block readers that collect the statements of a body up to its closing keyword, each entry
// with its character span.
//
// Every parser returns a statement (or a block) or the first error message; an error ends the parse
// of the whole module. Shapes that are recognised but not modelled become Unsupported statements
// carrying their warning text, and parsing goes on.
#pragma once

#include "parser/parser_cursor.h"
#include "parser/stmt.h"
#include "types/result.h"

#include <optional>
#include <string>
#include <string_view>

namespace vorpane {

// "unexpected ':' at the start of a statement"
std::string unexpected_statement_token_message(std::string_view found);

// Where a block reader stops (the closing word itself is left for the caller). The first six are
// the compound statements' terminators; Wend and the End of a procedure are the While loop's and
// the module parser's.
enum class BlockEnd : uint8_t {
  Loop,         // "loop"
  Next,         // "next"
  EndWith,      // "end" "with"
  Case,         // "case", or "end" "select"
  Else,         // "else", "elseif", "else" "if", or "end" "if"
  EndIf,        // "end" "if"
  Wend,         // "wend"
  EndSub,       // "end" "sub"
  EndFunction,  // "end" "function"
  EndProperty,  // "end" "property"
};

// True when the cursor stands on the terminator.
bool at_block_end(const ParserCursor& c, BlockEnd end);

// The failure of the innermost open block that was never closed, in VBA's words ("Block If without
// End If", "Expected End Sub"), pointing at the block's opening token.
Failure fail_unclosed_block(ParserCursor& c);
// At the end of the module or at a closing line (Next, Loop, Wend, End If, End With, End Select,
// Else, ElseIf, Case, End Sub/Function/Property) that does not close the innermost open block: the
// innermost block's failure when an outer block is closed there, otherwise the closing line's own
// ("Next without For"), pointing at it. Nothing at any other token.
std::optional<Failure> misplaced_block_end(ParserCursor& c);

// One statement: a statement, nothing (the cursor is on a Newline or Eof; nothing consumed), or an
// error. Simple statements are followed by the end-of-statement check; compound ones consume their
// closing line and the newlines after it.
Result<std::optional<Stmt>> parse_statement(ParserCursor& c, SyntaxTree& tree);
// The second dispatcher, at an identifier (any other token fails): by the first word, the
// statement parser for it, or the generic identifier statement. Does not check the statement end.
Result<Stmt> parse_identifier_statement(ParserCursor& c, SyntaxTree& tree);
// Collects statements up to `end` or Eof (neither consumed). Blank lines produce nothing.
Result<StmtBlock> parse_block_until(ParserCursor& c, SyntaxTree& tree, BlockEnd end);

// --- Building blocks shared by the statement parsers ---------------------------------------------

inline Stmt make_stmt(StmtKind kind) {
  Stmt s;
  s.kind = kind;
  return s;
}
// Unsupported {message}.
Stmt unsupported_stmt(SyntaxTree& tree, std::string_view message);
// On an Unsupported statement that began at `start` and ends at the cursor: its source text, as a
// StrLiteral in its skipped_text slot, for the message it fails with when it runs.
void note_unsupported_text(const ParserCursor& c, SyntaxTree& tree, Stmt& s, uint32_t start);
// Consumes every token up to, not including, the next Newline or Eof (colons included).
void skip_to_line_end(ParserCursor& c);

}  // namespace vorpane
