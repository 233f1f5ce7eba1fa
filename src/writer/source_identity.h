// Which file a save may copy parts out of: the one the workbook was loaded from, or what a save of
// this process published over it since (the same workbook written again, so a load, save in place,
// save in place again keeps working). Anything else at the source path is another file.
#pragma once

#include "types/file_identity.h"

#include <optional>
#include <string>

namespace vorpane {

// The identity of the package at the path (links followed) with its content fingerprint, or none
// when it cannot be read as a package.
std::optional<FileIdentity> file_identity_at(const std::string& path);

// Whether `current` is the loaded file `loaded`, or a file saves of this process published over it,
// one after another.
bool is_loaded_source(const FileIdentity& loaded, const std::optional<FileIdentity>& current);

// A save published `written` over the file `replaced`, which was a loaded source or one of its
// successors: later saves of workbooks loaded from it take `written` as their source.
void note_source_rewritten(const FileIdentity& replaced, const FileIdentity& written);

}  // namespace vorpane
