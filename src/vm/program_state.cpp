/*
 * Defines the special members as memberwise defaults, so a copied program shares its installed
 * module and class modules through shared pointers.
 */
#include "vm/program_state.h"

namespace vorpane {

ProgramState::ProgramState() = default;
ProgramState::ProgramState(const ProgramState&) = default;
ProgramState::ProgramState(ProgramState&&) = default;
ProgramState& ProgramState::operator=(const ProgramState&) = default;
ProgramState& ProgramState::operator=(ProgramState&&) noexcept = default;
ProgramState::~ProgramState() = default;

}  // namespace vorpane
