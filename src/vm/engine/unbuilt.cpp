/*
 * Puts the name of an unsupported language part into one message.
 */
#include "vm/engine/unbuilt.h"

#include <fmt/format.h>

namespace vorpane {

std::string msg_not_built(std::string_view what) { return fmt::format("{}: not implemented yet", what); }

}  // namespace vorpane
