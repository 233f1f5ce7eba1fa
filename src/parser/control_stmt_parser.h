// Statements that steer execution: If (block, single-line, ElseIf chains), For, For Each, Do,
// While, Select Case, With and the statements that start with a dot inside it, Exit, GoTo,
// Resume, On Error, Err.Clear and Err.Raise.
//
// Compound statements read their bodies with parse_block_until, consume their own closing line and
// the newlines after it; the others leave the end-of-statement check to the dispatcher.
#pragma once

#include "parser/parser_cursor.h"
#include "parser/stmt.h"
#include "types/result.h"

#include <optional>
#include <string>
#include <string_view>

namespace vorpane {

// Failures.
// A statement between Select Case and its first Case (VBA's own wording).
std::string expected_case_message();
std::string expected_comparison_message(std::string_view found);   // "expected a comparison operator after Is, found 'Like'"
std::string unknown_exit_target_message(std::string_view found);   // "expected Do, For, Sub, Function or Property after Exit, found 'Loop'"
std::string unexpected_on_error_message(std::string_view found);   // "expected GoTo or Resume Next after On Error, found 'Foo'"
std::string single_line_if_message();  // an If nested in a single-line If ends its line at Then
// Warnings (Unsupported statements).
inline constexpr std::string_view kSingleLineBranchWarning =
    "single-line 'If ... Then ...' branch isn't a recognized statement shape";
inline constexpr std::string_view kWithDottedWarning =
    "With-block dotted statement is not recognized and was skipped";
// "With-block '.{}' read without assignment has no effect"
std::string with_member_read_message(std::string_view display);

Result<Stmt> parse_if(ParserCursor& c, SyntaxTree& tree);
// The ElseIf clauses of a block If, as one flat list of entries (a StmtBlock's range): each an If
// of its own condition and block, with no Else. A chain of any length nests one level only.
Result<IdRange> parse_else_if_clauses(ParserCursor& c, SyntaxTree& tree);
Result<StmtEntry> parse_else_if_clause(ParserCursor& c, SyntaxTree& tree);
// The statements of one branch of a single-line If, separated by colons.
Result<StmtBlock> parse_single_line_branch(ParserCursor& c, SyntaxTree& tree);
Result<StmtEntry> parse_single_line_statement(ParserCursor& c, SyntaxTree& tree);

Result<Stmt> parse_for(ParserCursor& c, SyntaxTree& tree);
Result<Stmt> parse_for_each(ParserCursor& c, SyntaxTree& tree);
Result<Stmt> parse_do_loop(ParserCursor& c, SyntaxTree& tree);
Result<Stmt> parse_while_wend(ParserCursor& c, SyntaxTree& tree);
// At "while" or "until".
Result<LoopCondition> parse_loop_condition(ParserCursor& c, SyntaxTree& tree);

Result<Stmt> parse_select_case(ParserCursor& c, SyntaxTree& tree);
// The tests after Case; the range indexes StmtPool::tests.
Result<IdRange> parse_case_tests(ParserCursor& c, SyntaxTree& tree);
Result<CaseTest> parse_case_test(ParserCursor& c, SyntaxTree& tree);

Result<Stmt> parse_with(ParserCursor& c, SyntaxTree& tree);
// At the dot of a statement inside a With block.
Result<Stmt> parse_with_member_statement(ParserCursor& c, SyntaxTree& tree);

Result<Stmt> parse_exit(ParserCursor& c, SyntaxTree& tree);
Result<Stmt> parse_goto(ParserCursor& c, SyntaxTree& tree);
// The label a GoTo, Resume or On Error GoTo names at the cursor, or a line number starting a line:
// an identifier's text, or a line number's digits; nothing for any other token.
std::optional<std::string> line_label_at(const ParserCursor& c);
Result<Stmt> parse_resume(ParserCursor& c, SyntaxTree& tree);
Result<Stmt> parse_on_error(ParserCursor& c, SyntaxTree& tree);
Result<Stmt> parse_err_statement(ParserCursor& c, SyntaxTree& tree);
// Error n: raises error n, as Err.Raise n does.
Result<Stmt> parse_error_statement(ParserCursor& c, SyntaxTree& tree);

}  // namespace vorpane
