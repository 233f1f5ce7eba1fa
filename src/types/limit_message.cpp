/*
 * Builds the figures of a limit message: each public function only supplies the closing phrase,
 * and one shared helper sets the count and maximum before it.
 */
#include "types/limit_message.h"

#include <fmt/format.h>

namespace vorpane {
namespace {

std::string figures(std::string_view counted, uint64_t maximum, std::string_view lifted) {
  if (counted.empty()) return fmt::format("(maximum is {}, {})", maximum, lifted);
  return fmt::format("({}; maximum is {}, {})", counted, maximum, lifted);
}

}  // namespace

std::string limit_figures(std::string_view counted, uint64_t maximum, LimitLift lift) {
  // The formatted temporary lives until the full expression ends, so the view that figures takes
  // of it stays valid while the result is built.
  return figures(counted, maximum, fmt::format("raise it with {}({}=...)", lift.call, lift.parameter));
}

std::string fixed_limit_figures(std::string_view counted, uint64_t maximum) {
  return figures(counted, maximum, "a fixed limit");
}

}  // namespace vorpane
