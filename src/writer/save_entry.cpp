/*
 * Refuses an unsuitable extension before a writer runs, then hands the state to the ODS or the
 * package writer. The shorter overload passes on the state's own cancellation.
 */
#include "writer/save_entry.h"

#include "writer/ods_writer.h"
#include "writer/output_paths.h"
#include "writer/xlsx_package.h"

namespace vorpane {

Result<void> save_workbook_file(const VmState& state, std::string_view path, bool durable, bool read_back) {
  return save_workbook_file(state, path, durable, read_back, state.run.cancellation);
}

Result<void> save_workbook_file(const VmState& state, std::string_view path, bool durable, bool read_back,
                                const CancellationHandle& cancel) {
  if (auto ok = check_output_extension(path); !ok) return ok;
  // `durable` and `read_back` have no effect on this path.
  if (output_path_is_ods(path)) return write_ods_package(state, path, cancel);
  return save_xlsx_package(state, path, durable, read_back, cancel);
}

}  // namespace vorpane
