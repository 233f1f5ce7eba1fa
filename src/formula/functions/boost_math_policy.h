// The one error policy of every Boost.Math call in the worksheet functions: each error comes back
// as a value (NaN for a domain error or a pole, an infinity for an overflow, the best estimate when
// an iteration runs out), so no exception leaves a kernel and callers turn what is not finite into
// #NUM!. Boost computes doubles in long double by default, a few ulps closer; the plain-double
// policy is for the error function, whose double approximations are already within two ulps.
#pragma once

#include <boost/math/policies/policy.hpp>

namespace vorpane {

namespace boost_math_policies = boost::math::policies;

using MathPolicy = boost_math_policies::policy<
    boost_math_policies::domain_error<boost_math_policies::errno_on_error>,
    boost_math_policies::pole_error<boost_math_policies::errno_on_error>,
    boost_math_policies::overflow_error<boost_math_policies::errno_on_error>,
    boost_math_policies::evaluation_error<boost_math_policies::errno_on_error>,
    boost_math_policies::rounding_error<boost_math_policies::errno_on_error>,
    boost_math_policies::indeterminate_result_error<boost_math_policies::errno_on_error>>;

using MathDoublePolicy = boost_math_policies::normalise<MathPolicy, boost_math_policies::promote_double<false>>::type;

}  // namespace vorpane
