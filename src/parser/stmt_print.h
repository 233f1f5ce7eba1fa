// A compact printed form of statements, blocks and whole parsed modules, for tests and
// diagnostics. Expressions print as expr_text / object_expr_text do.
//
// A statement prints as its kind name with its fields in order, Assign(x, Add(x, 1)); identifier
// texts bare, addresses, messages and other literal texts quoted, lists in brackets, an absent
// optional field as "-", flags as true/false. A compound statement prints its header line and
// then its blocks, one statement per line, indented by two spaces per level:
//   If(Gt(x, 1))          SelectCase(x)               ForNext(i, 1, 10, -)
//     Assign(y, 1)          Case [1, Range(2, 4)]       Assign(s, Add(s, i))
//   Else                      Assign(y, 1)
//     Assign(y, 2)          Case Else
//                             Assign(y, 2)
// With spans on, every entry line starts with "@start-end ".
#pragma once

#include "parser/module.h"
#include "parser/stmt.h"

#include <string>

namespace vorpane {

struct PrintOptions {
  bool spans = false;
};

// One statement; a compound one with its blocks on the following lines (no final newline).
std::string stmt_text(const SyntaxTree& tree, const Stmt& stmt, PrintOptions options = {});
// Every entry of a block, one per line (each line ends with a newline), at `indent` levels.
std::string block_text(const SyntaxTree& tree, StmtBlock block, PrintOptions options = {},
                       int indent = 0);
// The whole module: its options, Implements, Types, constants, variables, warnings, then every
// procedure with its parameters and body.
std::string module_text(const ParsedModule& module, PrintOptions options = {});

}  // namespace vorpane
