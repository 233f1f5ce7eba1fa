#include "parts/chart/part_patch_messages.h"

#include <fmt/format.h>

namespace vorpane {

std::string msg_chart_axis_unterminated(std::string_view kind) {
  return fmt::format("chart {} element is unterminated", kind);
}

std::string msg_chart_axis_index_out_of_range(uint64_t index) {
  return fmt::format("chart axis index {} is out of range", index);
}

std::string msg_chart_axis_index_malformed(uint64_t index) {
  return fmt::format("chart axis index {} is malformed", index);
}

std::string msg_chart_series_index_out_of_range(uint64_t index) {
  return fmt::format("chart series index {} is out of range", index);
}

std::string msg_chart_series_reference_missing(std::string_view container) {
  return fmt::format("chart series is missing {} reference", container);
}

std::string msg_chart_series_reference_unterminated(std::string_view container) {
  return fmt::format("chart series {} reference is unterminated", container);
}

std::string msg_chart_series_reference_missing_formula(std::string_view container) {
  return fmt::format("chart series {} reference is missing <c:f>", container);
}

}  // namespace vorpane
