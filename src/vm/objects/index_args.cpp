#include "vm/objects/index_args.h"

#include "vm/engine/vba_conversions.h"
#include "vm/engine/vba_number_rules.h"

namespace vorpane {

Result<int64_t> vba_index_arg(const Value& v) {
  if (v.is_boolean()) return v.as_boolean() ? int64_t{-1} : int64_t{0};
  auto number = vba_value_to_number(v);
  if (!number) return fail(std::move(number.error()));
  return vba_round_to_int(*number);
}

}  // namespace vorpane
