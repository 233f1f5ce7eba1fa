// Running a macro, recalculating and saving as one step on a working copy of the Vm: the Vm takes
// the copy over only when all three succeeded.
#pragma once

#include "python/vm_object.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace vorpane::py {

// Runs `macro_name` of `source` on a copy of the Vm (held exclusively by the caller), recalculates
// the copy with its spills and saves it to `output_path` (.ods by the ODS writer, otherwise the
// package writer, flushed and loaded back before it is published). On success the Vm takes over
// the copy's state and program cache. Returns false with the exception set and the Vm's cells and
// program cache as they were: ValueError, SyntaxError, TimeoutError or RuntimeError from the run,
// RuntimeError from the recalculation, OSError from the extension check or the save.
bool do_run_and_save(VmFields& vm, std::string_view source, std::string_view macro_name,
                     std::string_view output_path, std::optional<uint64_t> timeout_ms);

}  // namespace vorpane::py
