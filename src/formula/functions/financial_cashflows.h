// Pieces of the cash-flow functions that other code may call.
#pragma once

#include <vector>

namespace vorpane {

// MIRR's future value of the positive flows at the reinvestment rate: the sum over positions
// i = 0 ... m-1, in order, of v_i·(1 + rate)^(m-1-i) for v_i > 0 (0 for every other flow).
double mirr_positive_flows_future_value(const std::vector<double>& flows, double reinvest_rate);

}  // namespace vorpane
