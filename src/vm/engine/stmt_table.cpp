// The dispatch table of the statement executor, one entry per statement kind. The kinds that do
// not run yet point at exec_not_built; each is replaced here by its handler when it is built.
#include "vm/engine/stmt_exec.h"

#include <array>

namespace vorpane {
namespace {

constexpr std::array<StmtHandler, kStmtKindCount> make_table() {
  std::array<StmtHandler, kStmtKindCount> t{};
  for (auto& h : t) h = exec_not_built;
  auto set = [&](StmtKind k, StmtHandler h) { t[static_cast<size_t>(k)] = h; };
  set(StmtKind::Label, exec_label);
  set(StmtKind::NoOp, exec_label);
  set(StmtKind::Sequence, exec_sequence);
  set(StmtKind::ProcCall, exec_proc_call);
  set(StmtKind::Assign, exec_assign);
  set(StmtKind::SetVariable, exec_set_variable);
  return t;
}

}  // namespace

constinit const std::array<StmtHandler, kStmtKindCount> kStatementHandlers = make_table();

}  // namespace vorpane
