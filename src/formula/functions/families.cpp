#include "formula/functions/families.h"

namespace vorpane {

std::span<const FunctionTable> all_function_tables() {
  static const FunctionTable tables[] = {
      text_substring_functions(),
      math_sum_functions(),
      date_time_functions(),
      date_text_functions(),
      week_number_functions(),
      workday_functions(),
      date_difference_functions(),
  };
  return tables;
}

}  // namespace vorpane
