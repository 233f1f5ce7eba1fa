/*
 * Defines WorkbookState's special member functions as memberwise defaults, so a field added to the
 * struct is copied, moved and destroyed without a change here.
 */
#include "workbook/workbook_state.h"

namespace vorpane {

WorkbookState::WorkbookState() = default;
WorkbookState::WorkbookState(const WorkbookState&) = default;
WorkbookState::WorkbookState(WorkbookState&&) = default;
WorkbookState& WorkbookState::operator=(const WorkbookState&) = default;
WorkbookState& WorkbookState::operator=(WorkbookState&&) noexcept = default;
WorkbookState::~WorkbookState() = default;

}  // namespace vorpane
