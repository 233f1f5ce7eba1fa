// The parts of the language the engine does not run yet. Each reports itself with one message
// instead of doing nothing; the lists live where the dispatch tables are (statement kinds in
// stmt_table.cpp, expression kinds in expr_table.cpp), and the other gaps call this function.
#pragma once

#include <string>
#include <string_view>

namespace vorpane {

// "{}: not implemented yet"
std::string msg_not_built(std::string_view what);

}  // namespace vorpane
