#include "vm/procedures/implements_check.h"

namespace vorpane {

// Not built yet: classes are not checked against the interfaces they name.
Result<void> check_class_implements(VmState&) { return {}; }

}  // namespace vorpane
