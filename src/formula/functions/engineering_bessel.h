// The Bessel power series of BESSELI, BESSELJ, BESSELK and BESSELY, for direct use and tests.
#pragma once

#include "types/result.h"

#include <cstdint>

namespace vorpane {

// I_n(x) (modified) or J_n(x) by their power series: at most 10,000 terms, stopped when the next
// term is at most max(|sum|, 1)·1e-15; a failure as #NUM! (error_failure) once the running sum
// is infinite or NaN.
Result<double> bessel_ij_series(double x, int64_t n, bool modified);

// K_n(x) and Y_n(x) from the order-0 and order-1 series and the upward recurrence.
Result<double> bessel_k_series(double x, int64_t n);
Result<double> bessel_y_series(double x, int64_t n);

}  // namespace vorpane
