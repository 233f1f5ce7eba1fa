#include "vm/engine/store_messages.h"

#include <fmt/format.h>

namespace vorpane {

std::string msg_outside_declared_range(int64_t value, std::string_view type_name) {
  return fmt::format("value {} is outside the declared {} range", value, type_name);
}

std::string msg_cannot_convert_to_date(std::string_view text) {
  return fmt::format("Cannot convert '{}' to Date", text);
}

std::string msg_dictionary_item_needs_one_key(std::string_view name) {
  return fmt::format("Dictionary '{}' Item requires exactly one key", name);
}

}  // namespace vorpane
