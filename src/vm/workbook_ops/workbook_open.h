// Opening a workbook file into a VM: the reader's per-sheet records moved into the per-sheet maps of
// a fresh VmState, the first sheet made active, and the sheets' code names.
#pragma once

#include "reader/workbook_load.h"
#include "types/result.h"
#include "vm/vm_state.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorpane {

inline constexpr char kMsgWorkbookHasNoSheets[] = "workbook has no sheets";
// Internal error: the sheet just added must be there to activate.
inline constexpr char kMsgJustInsertedSheetMissing[] = "just-inserted sheet must exist";
// "cannot read '{}': {}" with the path as given and the reader's message.
std::string msg_cannot_read_workbook(std::string_view path, std::string_view message);

// The workbook's name as ThisWorkbook.Name and Workbooks(name) know it: the path's last part.
std::optional<std::string> file_name_of(std::string_view path);

// Reads the file with the VM loaders' options (within the deadline and cancellation flag of the
// state's run, when it has them) and loads it into the (fresh) state: file name, source path and
// the preserve policy are recorded first and stay whatever follows. The keys of the loaded sheets
// in file order, or a message.
Result<std::vector<SheetKey>> open_workbook_for_vm(VmState& state, const std::string& path,
                                                   ExternalLinksPolicy external_links = ExternalLinksPolicy::Preserve);

// Replaces the sheets (and the names, cursors and parse caches) of the state by the loaded ones and
// activates the first. The sheets are consumed; there must be at least one. Fails on a broken
// invariant, and with the thread's work meter's message once it stops the store of the cells (the
// state is then half loaded: the caller drops it).
Result<std::vector<SheetKey>> load_workbook_model(VmState& state, std::vector<LoadedSheet>&& sheets);

// Rebuilds the code-name map from the package at the path (opened once for all sheets). Paths that
// are not .xlsx or .xlsm have none. A failed read ends it with the reader's message.
Result<void> load_sheet_code_names(VmState& state, const std::string& path);
// The same from code names the load already read: names[i] belongs to keys[i].
void store_sheet_code_names(VmState& state, std::span<const SheetKey> keys,
                            std::span<const std::optional<std::string>> names);


}  // namespace vorpane
