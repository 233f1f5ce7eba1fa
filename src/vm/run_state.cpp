/*
 * Defines memberwise special members; a copied run state shares the clipboard and event program,
 * both held as const.
 */
#include "vm/run_state.h"

namespace vorpane {

RunState::RunState() = default;
RunState::RunState(const RunState&) = default;
RunState::RunState(RunState&&) = default;
RunState& RunState::operator=(const RunState&) = default;
RunState& RunState::operator=(RunState&&) noexcept = default;
RunState::~RunState() = default;

}  // namespace vorpane
