#include "vm/engine/static_checks.h"

namespace vorpane {

// The checks are not built yet: every program passes, and what they would refuse fails when the
// offending statement runs instead.
StaticCheckResult vba_static_check(VmState&, const ModuleCode&) { return {}; }

StaticCheckResult check_option_explicit(VmState&, const ModuleCode&) { return {}; }

}  // namespace vorpane
