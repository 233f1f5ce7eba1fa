// Math functions: random numbers (RAND, RANDBETWEEN), drawn from the wall clock on every call.
#include "formula/functions/math_random.h"

#include "formula/functions/families.h"
#include "formula/functions/math_args.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>

namespace vorpane {
namespace {

std::chrono::system_clock::time_point system_now() { return std::chrono::system_clock::now(); }

std::atomic<RandomWallClock> g_wall_clock{system_now};

FormulaResult fn_rand(FormulaArgs, const SheetCells&, const FunctionSelector&) {
  return Value::number(clock_random_unit());
}

// Bottom + trunc(unit * span). The span is formed in 128 bits, so bounds as far apart as the whole
// 64-bit range work, and the result is held to [bottom, top] where the float span rounds up.
FormulaResult fn_randbetween(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto bottom_arg = eval_number_arg(args[0], cells);
  if (!bottom_arg) return fail(std::move(bottom_arg.error()));
  auto top_arg = eval_number_arg(args[1], cells);
  if (!top_arg) return fail(std::move(top_arg.error()));
  const int64_t bottom = truncate_to_i64(*bottom_arg);
  const int64_t top = truncate_to_i64(*top_arg);
  if (top < bottom) return Value::error(ErrorCode::Num);
  const __int128 span = static_cast<__int128>(top) - bottom + 1;
  const double t = clock_random_unit() * static_cast<double>(span);
  const uint64_t offset = t >= 0x1p64 ? UINT64_MAX : static_cast<uint64_t>(t);
  const __int128 result = std::min(static_cast<__int128>(bottom) + offset, static_cast<__int128>(top));
  return Value::integer(static_cast<int64_t>(result));
}

constexpr FunctionEntry kMathRandomFunctions[] = {
    {"RAND", Arity::none(), fn_rand},
    {"RANDBETWEEN", Arity::exactly(2), fn_randbetween},
};

}  // namespace

RandomWallClock set_random_wall_clock(RandomWallClock clock) noexcept {
  return g_wall_clock.exchange(clock != nullptr ? clock : system_now);
}

double clock_random_unit() noexcept {
  const auto since_epoch = g_wall_clock.load()().time_since_epoch();
  const int64_t nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  const uint64_t s = nanos < 0 ? 0 : static_cast<uint64_t>(nanos % 1'000'000'000);
  const uint64_t x = s * 6364136223846793005ULL + 1442695040888963407ULL;
  return static_cast<double>(x >> 11) * 0x1p-53;
}

FunctionTable math_random_functions() { return kMathRandomFunctions; }

}  // namespace vorpane
