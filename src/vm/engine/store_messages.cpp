/*
 * Formats the Dictionary Item failure text, with the given name quoted as passed.
 */
#include "vm/engine/store_messages.h"

#include <fmt/format.h>

namespace vorpane {

std::string msg_dictionary_item_needs_one_key(std::string_view name) {
  return fmt::format("Dictionary '{}' Item requires exactly one key", name);
}

}  // namespace vorpane
