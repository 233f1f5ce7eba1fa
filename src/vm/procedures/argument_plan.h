// The argument plan of a call site: for a call whose arguments are all positional (the everyday
// call), which argument goes to which parameter, which parameters are left to their defaults, how
// each argument is passed as far as its written form decides it, and which arguments a ParamArray
// gathers, worked out at the site's first call of that callee and kept for the next ones. A call
// then only evaluates, converts and binds.
#pragma once

#include "parser/expr.h"
#include "vm/engine/symbols.h"
#include "vm/procedures/argument_binding.h"

#include <absl/container/inlined_vector.h>

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace vorpane {

struct VmState;
class ModuleCode;
struct ProcEntry;

// How one parameter receives its argument.
struct ArgumentStep {
  enum class Form : uint8_t {
    Default,   // left out: the parameter's default (an expression of the callee's module), or Empty
    Copy,      // a value with nothing to write back: passed ByVal, parenthesised, or an expression
    Variable,  // a bare name given ByRef: bound to the variable unless the name is a constant or a
               // Function (which only the running program can tell)
    Decided,   // a field, an element or a member given ByRef: the binding is decided at each call
    List,      // the ParamArray: the values of the arguments from the step's position on
  };
  Form form = Form::Copy;
  ParamKind kind = ParamKind::Plain;  // as passed (ByValue passing turns ByRef kinds into ByVal)
  // Optional and, left out or passing the caller's missing argument on, missing in the callee
  // (IsMissing): a Variant without a default.
  bool may_be_missing = false;
  ExprId expr = kNoExpr;     // the argument (the caller's) or the default (the callee's)
  Symbol name = kNoSymbol;   // an argument written as a bare name: its symbol in the caller's code
};

struct ArgumentPlan {
  // The call site: its written argument list, as the caller's module code holds it.
  const ExprId* site = nullptr;
  // The identity the plan was made for: the callee's entry (its serial, so that an entry made
  // later at the same address is told apart), the caller's code and the passing mode.
  const ProcEntry* callee = nullptr;
  uint64_t callee_serial = 0;
  const ModuleCode* caller = nullptr;
  ArgumentPassing passing = ArgumentPassing::AsDeclared;
  // The site's calls of the callee take the general path (kept, so that it is not asked again).
  bool general = false;
  // The site is an expression's call of a module Function that returns no object and takes no
  // object parameter, which the expression evaluator reached through the procedure table (set by
  // it after such a call): its next calls may go to the callee at once, while no variable, field
  // or Me of the running code claims the name first.
  bool function_call = false;
  // Every argument is passed as a copy or by a bare name or left to its default, none missing
  // (planned_values prepares the call): the plans of the calls of procedures with frame code.
  bool values_only = false;
  absl::InlinedVector<ArgumentStep, 4> steps;  // one per parameter, in parameter order
};

// The plans of the call sites met so far, by their written argument lists (a place in their
// module's code). A table of fixed size where a site's place picks its entry, looked up without
// hashing on every call: a site whose entry another site took makes its plan again. Dropped
// whenever procedures are installed (an entry points at its callee), and never copied (a copy of
// a run starts without plans).
class ArgumentPlans {
 public:
  ArgumentPlans() = default;
  ArgumentPlans(const ArgumentPlans&) {}
  ArgumentPlans& operator=(const ArgumentPlans&) {
    clear();
    return *this;
  }
  ArgumentPlans(ArgumentPlans&&) noexcept = default;
  ArgumentPlans& operator=(ArgumentPlans&&) noexcept = default;

  // The plan of the site, or null when its entry holds another site's (or none).
  [[nodiscard]] [[gnu::always_inline]] const ArgumentPlan* find(const ExprId* site) const noexcept {
    if (entries_.empty()) return nullptr;
    const ArgumentPlan& plan = entries_[index(site)];
    return plan.site == site ? &plan : nullptr;
  }
  [[nodiscard]] ArgumentPlan* find(const ExprId* site) noexcept {
    return const_cast<ArgumentPlan*>(std::as_const(*this).find(site));
  }
  // The site's entry, emptied and keyed by it (the table is made at the first plan).
  ArgumentPlan& make(const ExprId* site);
  void clear() noexcept { entries_.clear(); }

 private:
  static constexpr unsigned kIndexBits = 10;
  [[nodiscard]] static size_t index(const ExprId* site) noexcept {
    return static_cast<size_t>((reinterpret_cast<uintptr_t>(site) * UINT64_C(0x9E3779B97F4A7C15)) >> (64 - kIndexBits));
  }
  std::vector<ArgumentPlan> entries_;
};

// The plan of the call site whose written arguments are `args` for `proc`, made now when the site
// has none for it yet. `args` is the list as the caller's module code holds it: its place keys the
// plan, so a list built for the call (which another call could build at the same place) must not
// be given; null when the call takes the general path: a named argument, an argument a ParamArray
// would gather left out, too many or too few arguments, a required parameter left out, or an
// explicit ByRef parameter given an expression (each of which the general path reports).
const ArgumentPlan* argument_plan(VmState& state, const ModuleCode& caller, const ProcEntry& proc,
                                  std::span<const ExprId> args, ArgumentPassing passing);

}  // namespace vorpane
