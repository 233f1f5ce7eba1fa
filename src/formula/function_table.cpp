/*
 * Words the message for a call whose argument count the entry's Arity does not accept: a custom
 * message as it stands, else one built from min and max.
 */
#include "formula/function_table.h"

#include <fmt/format.h>

namespace vorpane {

std::string Arity::failure_message(std::string_view entry_name) const {
  if (style == Style::Custom) return std::string(text);
  const std::string_view label = text.empty() ? entry_name : text;
  // Has to come before the min == max test, which none() also meets.
  if (max == 0) return fmt::format("{} takes no arguments", label);
  if (min == max) return fmt::format("{} requires {} argument{}", label, min, min == 1 ? "" : "s");
  if (max == kUnbounded) return fmt::format("{} requires at least {} argument{}", label, min, min == 1 ? "" : "s");
  if (max == min + 1) return fmt::format("{} requires {} or {} argument{}", label, min, max, max == 1 ? "" : "s");
  return fmt::format("{} requires {} to {} arguments", label, min, max);
}

}  // namespace vorpane
