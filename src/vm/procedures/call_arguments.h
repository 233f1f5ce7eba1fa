// The argument preparation shared by the Call statement and the module Function calls: the written
// arguments matched to the parameters, counted, evaluated and bound by reference, on one of two
// routes. A procedure none of whose parameters is declared with an object type takes the plain
// route (values converted to the declared types, ByRef through variables, elements, record fields
// and Properties); any other takes the object route (objects for object parameters, values left
// unconverted, ByRef through variables and array elements only, object variables bound too).
// Failures the diagnosis reports are recorded as the run's argument failure.
#pragma once

#include "parser/expr.h"
#include "parser/module.h"
#include "vm/procedures/argument_binding.h"
#include "vm/procedures/argument_plan.h"
#include "types/result.h"
#include "types/value.h"
#include "vm/engine/symbols.h"
#include "vm/engine/variables.h"
#include "vm/run_state.h"


#include <optional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace vorpane {

struct VmState;
class ModuleCode;
struct ProcEntry;
struct ArgumentPlan;

// Whether some argument written as a bare name stands for an object (an object variable,
// ActiveSheet): a call whose values cannot be read then binds its arguments as objects.
bool passes_an_object(VmState& state, const ModuleCode& caller, std::span<const ExprId> args);

// Some declared parameter type is an object type.
bool takes_object_route(const VmState& state, const ProcEntry& proc);

// The declaration of the procedure's i-th parameter; a default one past the last.
inline ParamDecl param_declaration(const Procedure& p, size_t i) {
  return i < p.params.size() ? p.params[i] : ParamDecl{};
}

// The values of a call's arguments, in parameter order: held inline for up to four, and only the
// ones pushed are made and taken apart (a call per row or per cell builds one of these).
class ArgumentValues {
 public:
  ArgumentValues() noexcept {}
  ~ArgumentValues() {
    if (spilled_) return;  // heap_ takes its own apart
    for (size_t i = 0; i < size_; ++i) std::destroy_at(&room_.values[i]);
  }
  ArgumentValues(const ArgumentValues&) = delete;
  ArgumentValues& operator=(const ArgumentValues&) = delete;

  void push_back(Value&& value) {
    if (!spilled_ && size_ < kInline) {
      std::construct_at(&room_.values[size_++], std::move(value));
      return;
    }
    spill();
    heap_.push_back(std::move(value));
  }
  [[nodiscard]] size_t size() const noexcept { return spilled_ ? heap_.size() : size_; }
  [[nodiscard]] std::span<Value> span() noexcept {
    return spilled_ ? std::span<Value>(heap_) : std::span<Value>(room_.values, size_);
  }

 private:
  static constexpr size_t kInline = 4;
  // The fifth argument: every value moves to the heap, which holds the rest.
  void spill() {
    if (spilled_) return;
    heap_.reserve(kInline * 2);
    for (size_t i = 0; i < size_; ++i) {
      heap_.push_back(std::move(room_.values[i]));
      std::destroy_at(&room_.values[i]);
    }
    spilled_ = true;
  }
  union Room {
    Room() {}
    ~Room() {}
    Value values[kInline];
  };
  Room room_;
  size_t size_ = 0;
  bool spilled_ = false;
  std::vector<Value> heap_;
};

struct PlainArguments {
  ArgumentValues values;  // parameter order
  std::vector<ByRefBinding> bindings;    // the parameters bound by reference, in parameter order
  std::vector<Symbol> omitted;           // left-out Optional Variants without a default (IsMissing)
};
// Matching, arity ("'{}' expects {} argument(s), got {}"), then each parameter in order, into
// `out`, which starts empty: filled in place, the values are not moved once more on every call.
// After a failure `out` holds what was prepared before it. `args` is the written list as the
// caller's module code holds it (the call site's argument plan is kept by its place); `plan`, when
// given, is that plan, already looked up.
Result<void> prepare_plain_arguments(VmState& state, const ModuleCode& caller, const ProcEntry& proc,
                                     std::span<const ExprId> args, PlainArguments& out,
                                     ArgumentPassing passing = ArgumentPassing::AsDeclared,
                                     const ArgumentPlan* plan = nullptr);

// The arguments of the call of a plan whose arguments are values or defaults (ArgumentPlan::values_only),
// evaluated and converted in order as prepare_plain_arguments does it, into `values` (one per
// step); `bound` gets per parameter the caller's variable a bare name binds by reference, kNoSymbol
// where none binds. No binding list is made: a call that binds
// for the general road gets it from bind_planned_values. `steps` are the plan's, copied (an
// argument's call may make plans of its own, or drop them all).
Result<void> planned_values(VmState& state, const ModuleCode& caller, const ProcEntry& proc,
                            std::span<const ArgumentStep> steps, std::span<Value> values, std::span<Symbol> bound);
// What prepare_plain_arguments would have made of planned_values' result: the values moved into
// `out` (empty), with a binding for each bound parameter.
void bind_planned_values(VmState& state, const ProcEntry& proc, std::span<Value> values, std::span<const Symbol> bound,
                         PlainArguments& out);

struct ObjectArguments {
  std::vector<BoundArgument> items;
  std::vector<std::optional<std::string>> value_targets;
  std::vector<std::optional<std::string>> object_targets;  // caller object variable per parameter
  std::vector<Symbol> omitted;
};
// Matching, arity ("'{}' expects at least {} argument(s), got {}"), then each parameter in order.
Result<ObjectArguments> prepare_object_arguments(VmState& state, const ModuleCode& caller, const ProcEntry& proc,
                                                 std::span<const ExprId> args,
                                                 ArgumentPassing passing = ArgumentPassing::AsDeclared);

// Runs a Sub or a module Function with object-route arguments: all three local maps shadowed under
// the parameter names, frame, trace, module switch, ByRef maps and omitted set pushed (no Static
// list), the body, then everything popped, restored and written back (values, then objects). A
// Function gives its result slot's value; a Sub gives Empty.
Result<Value> run_with_object_arguments(VmState& state, const ProcEntry& proc, ObjectArguments args, bool function);

}  // namespace vorpane
