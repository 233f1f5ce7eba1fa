// Temporary outputs that a killed save left behind. Every save names its temporary file
// ".{file name}.vorpane-tmp-{pid}-{n}.{ext}"; once the process of that pid is gone, nobody will
// publish or delete the file, so the next save into the same folder removes it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorpane {

// The pid a temporary output name carries, or nothing when the name is not exactly of that form:
// a leading '.', the name of the target (possibly shortened, possibly empty), ".vorpane-tmp-", a
// pid in decimal without leading zeros, '-', a candidate number below 100 in decimal, '.', and
// one of the extensions a save writes (xlsx, xlsm, ods in any letter case, or tmp).
std::optional<long> temp_output_owner_pid(std::string_view name);

// Removes from `directory` ("" for the current one) every temporary output whose writer is gone:
// the name matches exactly, the pid is not this process and no process of that pid exists, and the
// entry is a regular file (never a link) of this user. Best effort: nothing here fails a save.
void remove_stale_temp_outputs(const std::string& directory);

}  // namespace vorpane
