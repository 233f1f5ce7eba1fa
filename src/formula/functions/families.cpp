#include "formula/functions/families.h"

namespace vorpane {

std::span<const FunctionTable> all_function_tables() {
  static const FunctionTable tables[] = {
      text_substring_functions(),
      math_sum_functions(),
      dispatcher_arm_functions(),
      logical_functions(),
      conditional_functions(),
      lambda_functions(),
      information_functions(),
  };
  return tables;
}

}  // namespace vorpane
