// Array builtins: Array, LBound, UBound and IsArray. An array declared with an object element type
// lives in a table of its own and is read by name, never evaluated, so LBound, UBound and IsArray
// look at their first argument expression before the arguments are evaluated.
#include "vm/objects/builtin_families.h"

#include "types/vba_array.h"
#include "vm/engine/expr_eval.h"
#include "vm/engine/module_code.h"
#include "vm/engine/vba_conversions.h"
#include "vm/engine/vba_messages.h"
#include "vm/engine/vba_number_rules.h"
#include "vm/objects/builtin_args.h"
#include "vm/vm_state.h"

#include <array>
#include <iterator>

namespace vorpane {
namespace {

constexpr char kMsgLBoundArity[] = "LBound requires 1 argument";
constexpr char kMsgUBoundArity[] = "UBound requires 1 argument";

// Array's lower bound is the running module's Option Base, as VBA gives it.
Result<Value> builtin_array(VmState& state, BuiltinCall& call) {
  VbaArray array = vba_array_from_vec(
      std::vector<Value>(std::make_move_iterator(call.values.begin()), std::make_move_iterator(call.values.end())));
  if (state.run.option_base != 0) {
    for (ArrayBound& bound : array.bounds) {
      bound.upper += state.run.option_base - bound.lower;
      bound.lower = state.run.option_base;
    }
  }
  return Value::vba_array(std::move(array));
}

// The object array a bare-name first argument names, if it names one.
const ObjectArray* named_object_array(VmState& state, const BuiltinArgs& args) {
  if (args.exprs.empty()) return nullptr;
  const ExprNode& node = args.code->expr(args.exprs.front());
  if (node.kind != ExprKind::Name) return nullptr;
  const Symbol name = resolve_symbol(state.program.symbols, *args.code, node.name());
  auto it = state.run.vars.object_arrays.find(name);
  return it == state.run.vars.object_arrays.end() ? nullptr : &it->second;
}

// A dimension from its value: saturated to 64 bits, everything below 1 becoming 0, which no array has.
Result<uint64_t> bound_dimension(const Value& v) {
  auto n = vba_value_to_number(v);
  if (!n) return fail(std::move(n.error()));
  const int64_t d = vba_trunc_to_int(*n);
  return d < 1 ? uint64_t{0} : static_cast<uint64_t>(d);
}

// The dimension argument evaluated on its own (1 without one).
Result<uint64_t> eval_bound_dimension(VmState& state, const BuiltinArgs& args) {
  if (args.exprs.size() < 2) return uint64_t{1};
  auto v = vm_eval_expr(state, *args.code, args.exprs[1]);
  if (!v) return fail(std::move(v.error()));
  return bound_dimension(*v);
}

Result<std::vector<Value>> eval_all(VmState& state, const BuiltinArgs& args) {
  if (args.exprs.empty()) return std::vector<Value>{};
  return eval_args(state, *args.code, args.exprs);
}

struct BoundKind {
  bool upper;
  const char* arity;
};

Result<Value> bound_of_values(std::span<const Value> values, const BoundKind& kind);

Result<Value> array_bound(VmState& state, BuiltinCall& call, const BoundKind& kind) {
  const bool bare_name =
      !call.args.exprs.empty() && call.args.code->expr(call.args.exprs.front()).kind == ExprKind::Name;
  if (bare_name) {
    // The dimension first; an object array answers from its declared bounds and nothing else runs.
    auto dimension = eval_bound_dimension(state, call.args);
    if (!dimension) return fail(std::move(dimension.error()));
    if (const ObjectArray* objects = named_object_array(state, call.args)) {
      if (*dimension == 0 || *dimension > objects->bounds.size()) return fail(kMsgSubscriptOutOfRange);
      const ArrayBound& b = objects->bounds[*dimension - 1];
      return Value::integer(kind.upper ? b.upper : b.lower);
    }
  }
  // Every argument evaluated once more, the dimension included.
  auto values = eval_all(state, call.args);
  if (!values) return fail(std::move(values.error()));
  return bound_of_values(*values, kind);
}

// The bound of an array value given its arguments' values (the array, then the dimension if any).
Result<Value> bound_of_values(std::span<const Value> values, const BoundKind& kind) {
  if (values.empty()) return fail(kind.arity);
  uint64_t dimension = 1;
  if (values.size() >= 2) {
    auto d = bound_dimension(values[1]);
    if (!d) return fail(std::move(d.error()));
    dimension = *d;
  }
  const Value& array = values.front();
  if (array.is_array()) {
    const auto length = static_cast<int64_t>(array.as_array().size());
    return Value::integer(kind.upper ? length - 1 : 0);
  }
  if (!array.is_vba_array()) return fail(kMsgTypeMismatch);  // not an array
  auto bound = kind.upper ? vba_array_ubound(array.as_vba_array(), dimension)
                          : vba_array_lbound(array.as_vba_array(), dimension);
  if (!bound) return fail(std::move(bound.error()));
  return Value::integer(*bound);
}

constexpr BoundKind kLower{false, kMsgLBoundArity};
constexpr BoundKind kUpper{true, kMsgUBoundArity};

Result<Value> builtin_lbound(VmState& state, BuiltinCall& call) { return array_bound(state, call, kLower); }
Result<Value> builtin_ubound(VmState& state, BuiltinCall& call) { return array_bound(state, call, kUpper); }
// Over values already evaluated, for callers that hold the array itself (a frame's slot): no
// object array, and each argument evaluated once.
Result<Value> lbound_of_values(VmState&, BuiltinCall& call) { return bound_of_values(call.values, kLower); }
Result<Value> ubound_of_values(VmState&, BuiltinCall& call) { return bound_of_values(call.values, kUpper); }

Result<Value> builtin_is_array(VmState& state, BuiltinCall& call) {
  if (named_object_array(state, call.args) != nullptr) return Value::boolean(true);
  auto values = eval_all(state, call.args);
  if (!values) return fail(std::move(values.error()));
  if (values->empty()) return Value::boolean(false);
  const Value& v = values->front();
  return Value::boolean(v.is_array() || v.is_vba_array());
}

constexpr std::array<BuiltinEntry, 4> kArrays = {{
    {"array", builtin_array},
    {"lbound", builtin_lbound, true},
    {"ubound", builtin_ubound, true},
    {"isarray", builtin_is_array, true},
}};

constexpr std::array<BuiltinEntry, 2> kBoundsOfValues = {{
    {"lbound", lbound_of_values},
    {"ubound", ubound_of_values},
}};

}  // namespace

std::span<const BuiltinEntry> array_builtins() { return kArrays; }

std::span<const BuiltinEntry> array_bound_value_builtins() { return kBoundsOfValues; }

}  // namespace vorpane
