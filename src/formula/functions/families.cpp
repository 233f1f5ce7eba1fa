/*
 * Gathers the tables that the worksheet-function families build in their own source files into one
 * array and hands it out as a read-only span, so a caller can walk the listed functions without
 * knowing the families.
 */
#include "formula/functions/families.h"

namespace vorpane {

std::span<const FunctionTable> all_function_tables() {
  // The array is static because the returned span only points into it: a plain local would be gone
  // when the caller reads it. It is filled once, on the first call.
  static const FunctionTable tables[] = {
      text_substring_functions(),
      text_find_functions(),
      text_replace_functions(),
      text_case_functions(),
      text_number_functions(),
      text_format_functions(),
      text_join_functions(),
      math_sum_functions(),
      math_rounding_functions(),
      math_elementary_functions(),
      math_matrix_functions(),
      math_combinatorics_functions(),
      math_numeral_functions(),
      math_random_functions(),
      date_time_functions(),
      date_text_functions(),
      week_number_functions(),
      workday_functions(),
      date_difference_functions(),
      dispatcher_arm_functions(),
      logical_functions(),
      conditional_functions(),
      lambda_functions(),
      information_functions(),
      statistical_functions(),
      conditional_aggregation_functions(),
      order_statistic_functions(),
      subtotal_functions(),
      lookup_reference_functions(),
      lookup_x_functions(),
      lookup_classic_functions(),
      lookup_index_functions(),
      array_sort_functions(),
      array_filter_functions(),
      array_reshape_functions(),
      array_generate_functions(),
  };
  return tables;
}

}  // namespace vorpane
