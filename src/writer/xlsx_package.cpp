#include "writer/xlsx_package.h"

namespace vorpane {

// The package writer is not part of this build yet: refuse plainly rather than leave a file that
// is not a workbook. Nothing is created and an existing target is left as it was.
Result<void> save_xlsx_package(const VmState&, std::string_view, bool, bool) { return fail(kMsgXlsxSaveUnavailable); }

}  // namespace vorpane
