// What each parameter of a worksheet function takes: one value, or a range or array whole.
//
// The evaluator lifts a function over a parameter that takes one value: given a range of more than
// one cell or an array there, the function is applied to each element and the results form an array
// of that shape (LEN(A1:A3), VLOOKUP(A1:A3, G1:H5, 2, FALSE), COUNTIF(A1:A5, A1:A3)). A parameter
// that takes a range or an array receives it whole, as written. A function listed nowhere here
// evaluates its arguments itself and is never lifted (SUM, IF, FILTER, MAP, ROW, ...).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace vorpane {

// One letter per parameter position: 'v' takes one value, 'a' a range or array. Positions past
// the letters repeat the last `period` of them (COUNTIFS: "av" with period 2, range then criteria
// again and again; ROUND: "v", every position one value).
struct ParameterKinds {
  std::string_view name;
  std::string_view kinds;
  uint8_t period = 1;

  [[nodiscard]] bool takes_one_value(size_t position) const {
    if (position < kinds.size()) return kinds[position] == 'v';
    const size_t tail = (position - kinds.size()) % period;
    return kinds[kinds.size() - period + tail] == 'v';
  }
};

// The parameter kinds of a recognised function name, or nullptr for a function that is not lifted.
const ParameterKinds* function_parameter_kinds(std::string_view name);
// Every listed function, by name.
std::span<const ParameterKinds> listed_parameter_kinds();

}  // namespace vorpane
