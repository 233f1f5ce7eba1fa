#include "vm/procedures/frame_run.h"

#include "types/stack_guard.h"
#include "vm/engine/array_alloc.h"
#include "vm/engine/binary_rules.h"
#include "vm/engine/declared_types.h"
#include "vm/engine/expr_eval.h"
#include "vm/engine/flow_stmts.h"
#include "vm/engine/loop_tick.h"
#include "vm/engine/module_code.h"
#include "vm/engine/range_stmts.h"
#include "vm/engine/sheet_expr_eval.h"
#include "vm/engine/stmt_step.h"
#include "vm/engine/trace.h"
#include "vm/engine/variables.h"
#include "vm/engine/vba_conversions.h"
#include "vm/engine/vba_operators.h"
#include "vm/objects/builtin_dispatch.h"
#include "vm/value_budgets.h"
#include "types/vba_array.h"
#include "vm/objects/builtin_families.h"
#include "vm/objects/index_args.h"
#include "vm/objects/range_values.h"
#include "vm/procedures/argument_plan.h"
#include "vm/procedures/call_protocol.h"
#include "vm/procedures/frame_bindings.h"
#include "vm/procedures/frame_cells.h"
#include "vm/procedures/frame_code.h"
#include "vm/procedures/frame_module_values.h"
#include "vm/procedures/frame_statics.h"
#include "vm/procedures/function_call_site.h"
#include "vm/procedures/proc_entry.h"
#include "vm/vm_state.h"
#include "vm/workbook_ops/edit_history.h"
#include "workbook/grid_limits.h"

#include <absl/container/inlined_vector.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <string>

namespace vorpane {
namespace {

// A value that may own storage, which its slot then takes apart (FrameValues::hold_texts): a text
// or an array.
[[gnu::always_inline]] inline bool owns_storage(const Value& v) {
  const ValueTag tag = v.tag();
  return tag == ValueTag::Str || tag >= ValueTag::Array;  // a record never comes into a frame
}

// The module a callee's body runs in, made the running one for the call as the call protocol makes
// it (what a name resolves against) and given back after it; a class's member, as its call on an
// instance makes it (FrameEntry).
class ModuleSwitch {
 public:
  ModuleSwitch(VmState& state, const ProcEntry& callee)
      : state_(state), caller_(enter_procedure_module(state, callee)) {}
  ModuleSwitch(VmState& state, const ProcEntry& callee, FrameEntry entry)
      : state_(state), caller_(enter(state, callee, entry)) {}
  ~ModuleSwitch() { leave_procedure_module(state_, caller_); }
  ModuleSwitch(const ModuleSwitch&) = delete;
  ModuleSwitch& operator=(const ModuleSwitch&) = delete;

 private:
  static ModuleScope enter(VmState& state, const ProcEntry& callee, FrameEntry entry) {
    if (entry == FrameEntry::Procedure) return enter_procedure_module(state, callee);
    const ModuleScope caller{state.run.vars.current_module, state.run.compare_mode};
    if (entry == FrameEntry::ClassModule) state.run.vars.current_module = callee.module;
    return caller;
  }

  VmState& state_;
  ModuleScope caller_;
};

// A Function's result slot when the body starts takes the declaration the caller has under the
// Function's name (a Variant result is an ordinary store into that name): the frame holds only the
// undeclared case.
[[gnu::always_inline]] inline bool result_name_undeclared(const VmState& state, const ProcEntry& proc,
                                                         const FrameCode& code) {
  return code.result_slot < 0 || proc.result_type != ScalarType::None ||
         state.run.vars.locals.declared(proc.name) == DeclaredType{};
}

// A slot's value as a read of its variable gives it: a declared integer variable's number is of
// its type, whatever kind the number was stored with (a loop steps its counter in place).
[[gnu::always_inline]] inline void read_frame_slot(const FrameCode& code, uint16_t slot, const Value* slots,
                                                   Value& out) {
  const Value& v = slots[slot];
  const uint8_t kind = code.slots[slot].operand_kind;
  if (kind != kKindPlain && kind <= kKindLongLong && v.is_integer()) {
    out.set_integer(v.as_integer(), kind);
    return;
  }
  out = v;
}

class FrameRunner {
 public:
  // `depth`: the frames the runner starts in (1 for a call, 0 for a loop region, which is none).
  explicit FrameRunner(VmState& state, uint64_t depth = 1)
      : state_(state), run_(state.run), outer_frames_(run_.call_stack.size() + run_.outer_call_depth), depth_(depth),
        cells_(state) {
    next_check_ = check_after(run_.instruction_count);
  }
  FrameRunner(const FrameRunner&) = delete;
  FrameRunner& operator=(const FrameRunner&) = delete;

  // The body over `slots`; false when the frame gave up.
  bool run_body(const FrameCode& code, FrameValues& frame) {
    Value* const slots = frame.data();
    const FrameOp* const ops = code.ops.data();
    const FrameOp* const end = ops + code.ops.size();
    for (const FrameOp* op = ops; op != end;) {
      switch (op->kind) {
        case FrameOp::Kind::Declare:
          if (!count_statement(op->span)) return false;
          ++op;
          break;
        case FrameOp::Kind::Assign: {
          if (!count_statement(op->span)) return false;
          Value value;
          bool typed = false;
          if (!eval(code, op->expr, slots, value, typed) || !store(code, op->slot, frame, std::move(value))) {
            return false;
          }
          ++op;
          break;
        }
        case FrameOp::Kind::Const:
          if ((op->counts && !count_statement(op->span)) || !constant(code, *op, frame)) return false;
          ++op;
          break;
        case FrameOp::Kind::ClearErr:
          if (!count_statement(op->span)) return false;
          clear_err_once();
          ++op;
          break;
        case FrameOp::Kind::Call: {
          if (!count_statement(op->span)) return false;
          Value discarded;
          bool typed = false;
          if (!call(code, code.exprs[op->expr], slots, discarded, typed)) return false;
          ++op;
          break;
        }
        case FrameOp::Kind::Append:
          if (!count_statement(op->span) || !append(code, *op, frame)) return false;
          ++op;
          break;
        case FrameOp::Kind::Branch: {
          if (op->counts) {
            if (!count_statement(op->span)) return false;
          } else {
            last_span_ = &op->span;
          }
          bool holds = false;
          if (!condition(code, op->expr, slots, holds)) return false;
          op = holds ? op + 1 : ops + op->target;
          break;
        }
        case FrameOp::Kind::Jump:
          op = ops + op->target;
          break;
        case FrameOp::Kind::Select: {
          if (!count_statement(op->span)) return false;
          bool typed = false;
          if (!eval(code, op->expr, slots, slots[op->slot], typed)) return false;
          if (owns_storage(slots[op->slot]) && !take_text(frame)) return false;
          ++op;
          break;
        }
        case FrameOp::Kind::LoopTest: {
          bool holds = false;
          if (!condition(code, op->expr, slots, holds)) return false;
          op = holds != op->until ? op + 1 : ops + op->target;
          break;
        }
        case FrameOp::Kind::Leave:
          if (!count_statement(op->span)) return false;
          op = ops + op->target;
          break;
        case FrameOp::Kind::Case: {
          bool matched = false;
          if (!case_matches(code, *op, slots, matched)) return false;
          op = matched ? ops + op->target : op + 1;
          break;
        }
        case FrameOp::Kind::Exit:
          return count_statement(op->span);
        case FrameOp::Kind::ForStart: {
          if (op->counts && !count_statement(op->span)) return false;
          int64_t start = 0;
          if (!for_start(code, *op, slots, start)) return false;
          op = in_range(start, *op, slots) ? op + 1 : ops + op->target;
          break;
        }
        case FrameOp::Kind::ForEach:
          if (!count_statement(op->span) || !for_each(code, *op, frame)) return false;
          ++op;
          break;
        case FrameOp::Kind::ForEachNext: {
          bool more = false;
          if (!for_each_next(code, *op, frame, more)) return false;
          op = more ? op + 1 : ops + op->target;
          break;
        }
        case FrameOp::Kind::DimArray:
        case FrameOp::Kind::ReDim:
        case FrameOp::Kind::StoreElement:
        case FrameOp::Kind::GiveUp:
        case FrameOp::Kind::Static:
        case FrameOp::Kind::KeepStatics:
        case FrameOp::Kind::WriteCell:
        case FrameOp::Kind::StoreModule:
          if (!rare_statement(code, *op, frame)) return false;
          ++op;
          break;
        case FrameOp::Kind::ForTick:
          if (!loop_tick()) return false;
          ++op;
          break;
        case FrameOp::Kind::ForNext: {
          int64_t next = 0;
          if (!for_next(code, *op, slots, next)) return false;
          op = in_range(next, *op, slots) ? ops + op->target : op + 1;
          break;
        }
      }
    }
    return true;
  }
  [[nodiscard]] const SourceSpan* last_span() const noexcept { return last_span_; }

  // After the frame gave up: Err as it was when the frame started, for the general road to run
  // the call from there.
  void give_back_err() {
    if (!err_) return;
    run_.err_number = err_->number;
    run_.err_help_context = err_->help_context;
    run_.err_description = std::move(err_->description);
    run_.err_source = std::move(err_->source);
    run_.err_help_file = std::move(err_->help_file);
    err_.reset();
  }

 private:
  // Err cleared, as On Error and Err.Clear clear it; what it held is kept the first time, for a
  // frame that gives up to give it back.
  [[gnu::noinline]] void clear_err_once() {
    if (!err_) {
      err_ = HeldErr{run_.err_number, run_.err_help_context, std::move(run_.err_description),
                     std::move(run_.err_source), std::move(run_.err_help_file)};
    }
    clear_err(run_);
  }

  [[gnu::noinline]] bool err_property(const FrameExpr& e, Value& out) const {
    switch (e.err) {
      case ExprKind::ErrNumber: out = Value::integer(run_.err_number); return true;
      case ExprKind::ErrHelpContext: out = Value::integer(run_.err_help_context); return true;
      case ExprKind::ErrDescription: out = Value::str(run_.err_description); break;
      case ExprKind::ErrSource: out = Value::str(run_.err_source); break;
      case ExprKind::ErrHelpFile: out = Value::str(run_.err_help_file); break;
      default: return false;
    }
    return true;
  }

  // The count at which the next statement is due for the budget or the poll: the next 256th, or
  // the first past the budget.
  [[nodiscard]] uint64_t check_after(uint64_t count) const noexcept {
    uint64_t due = (count | 0xFFu) + 1;
    if (const auto& max = state_.budgets.max_instructions; max && *max < due - 1) due = *max + 1;
    return due;
  }

  // The statement step's budget and poll. A statement past the budget gives up (the general road
  // tells it where it stands); a failed poll too (the general road polls again and stops).
  [[gnu::noinline]] bool statement_checks() {
    const uint64_t count = run_.instruction_count;
    if (const auto& max = state_.budgets.max_instructions; max && count > *max) return false;
    if ((count & 0xFFu) == 0 && !poll_cancellation_and_deadline(state_)) return false;
    next_check_ = check_after(count);
    return true;
  }

  [[gnu::always_inline]] bool count_statement(const SourceSpan& span) {
    last_span_ = &span;
    if (++run_.instruction_count >= next_check_) [[unlikely]] return statement_checks();
    return true;
  }

  // The loop's own tick of a pass, as check_loop_iteration counts it: a pass past the instruction
  // budget, or a failed poll, gives up.
  bool loop_tick() {
    if (run_.instruction_count != std::numeric_limits<uint64_t>::max()) ++run_.instruction_count;
    if (const auto& max = state_.budgets.max_instructions; max && run_.instruction_count > *max) return false;
    if ((++run_.loop_tick_count & 0xFFu) == 0 && !poll_cancellation_and_deadline(state_)) return false;
    return true;
  }

  // A For bound, when it is a whole number (the general road counts any other in doubles).
  bool whole_bound(const FrameCode& code, uint32_t id, Value* slots, int64_t& out) {
    Value v;
    bool typed = false;
    if (!eval(code, id, slots, v, typed) || !v.is_integer()) return false;
    out = v.as_integer();
    return true;
  }

  // The counter `v` into its slot as the loop stores it (store_whole_counter): as it is where the
  // declaration keeps it (of the declared kind), converted otherwise.
  bool store_counter(const FrameCode& code, uint16_t slot, Value* slots, int64_t v) {
    const FrameSlot& target = code.slots[slot];
    if (run_.vars.module_constants.may_hold(target.name)) return false;
    if (keeps_integer(target.declared.scalar, v)) {
      slots[slot].set_integer(v, static_cast<uint8_t>(target.declared.scalar));
      return true;
    }
    auto converted = convert_to_declared(state_, Value::integer(v), target.declared.scalar);
    if (!converted) return false;
    slots[slot] = std::move(*converted);
    return true;
  }

  // The bounds read once, in order, and the counter's first value stored. A zero step is the
  // general road's failure.
  bool for_start(const FrameCode& code, const FrameOp& op, Value* slots, int64_t& start) {
    int64_t end = 0;
    int64_t step = 1;
    if (!whole_bound(code, op.expr, slots, start) || !whole_bound(code, op.end, slots, end)) return false;
    if (op.step != FrameOp::kNoStep && !whole_bound(code, op.step, slots, step)) return false;
    if (step == 0) return false;
    slots[op.last_slot].set_integer(end);
    slots[op.step_slot].set_integer(step);
    if (!code.region_stores.empty() && &op == code.ops.data() && !region_copies_pay(code, op, slots, start)) {
      return false;
    }
    return store_counter(code, op.slot, slots, start);
  }

  // A loop region storing elements of its procedure's arrays copies each array at its first store
  // (the local keeps the original for a region that gives up): the region runs only when its
  // loop's passes are many beside the arrays' elements. A short loop over a large array keeps the
  // general road, which stores in place.
  [[gnu::noinline]] static bool region_copies_pay(const FrameCode& code, const FrameOp& op, const Value* slots,
                                                  int64_t start) {
    constexpr int64_t kSmall = 64;    // an array this small is copied whatever the loop
    constexpr int64_t kPerPass = 8;   // the elements a pass may pay the copy of
    const int64_t end = slots[op.last_slot].as_integer();
    const int64_t step = slots[op.step_slot].as_integer();
    const __int128 span = step > 0 ? static_cast<__int128>(end) - start : static_cast<__int128>(start) - end;
    const __int128 passes = span < 0 ? 0 : span / (step > 0 ? static_cast<__int128>(step) : -static_cast<__int128>(step)) + 1;
    for (uint16_t stored : code.region_stores) {
      if (!slots[stored].is_vba_array()) continue;
      const auto elements = static_cast<__int128>(slots[stored].as_vba_array().elements.size());
      if (elements > kSmall + kPerPass * passes) return false;
    }
    return true;
  }

  [[gnu::always_inline]] static bool in_range(int64_t v, const FrameOp& op, const Value* slots) {
    const int64_t last = slots[op.last_slot].as_integer();
    return slots[op.step_slot].as_integer() > 0 ? v <= last : v >= last;
  }

  // The counter stepped on from what the variable holds, as run_whole_counter steps it: in place
  // where the declaration keeps the next value, through the store otherwise. A counter the body
  // left other than whole, or a step past the 64 bits, gives up.
  bool for_next(const FrameCode& code, const FrameOp& op, Value* slots, int64_t& next) {
    Value& counter = slots[op.slot];
    if (!counter.is_integer()) return false;
    if (__builtin_add_overflow(counter.as_integer(), slots[op.step_slot].as_integer(), &next)) return false;
    const DeclaredType declared = code.slots[op.slot].declared;
    if (!declared.elements && keeps_integer(declared.scalar, next)) {
      counter.set_integer(next);
      return true;
    }
    return store_counter(code, op.slot, slots, next);
  }

  // For Each over the array the variable holds, or the call gives, as for_each_values walks it:
  // what it holds now (an array of one dimension; the general road tells what any other value
  // means). The call reaches a frame's Function or a builtin over values, which give no object:
  // the general road, finding none, evaluates it once as well.
  [[gnu::noinline]] bool for_each(const FrameCode& code, const FrameOp& op, FrameValues& frame) {
    // A variable of a module constant's name is the general road's failure, even over no element.
    if (run_.vars.module_constants.may_hold(code.slots[op.slot].name)) return false;
    Value* slots = frame.data();
    Value given;
    if (op.walks_call) {
      bool typed = false;
      if (!call(code, code.exprs[op.expr], slots, given, typed)) return false;
    }
    const Value& source = op.walks_call ? given : slots[op.end];
    if (!source.is_array() && !(source.is_vba_array() && source.as_vba_array().bounds.size() == 1)) return false;
    slots[op.last_slot] = source;
    slots[op.step_slot].set_integer(0);
    return take_text(frame);
  }

  // The next element into the loop's variable, as bind_item stores it (no conversion: the
  // variable is a Variant), or `more` false once the array is walked.
  [[gnu::noinline]] bool for_each_next(const FrameCode& code, const FrameOp& op, FrameValues& frame, bool& more) {
    Value* slots = frame.data();
    const Value& array = slots[op.last_slot];
    const std::vector<Value>& elements = array.is_array() ? array.as_array() : array.as_vba_array().elements;
    const int64_t at = slots[op.step_slot].as_integer();
    more = static_cast<uint64_t>(at) < elements.size();
    if (!more) return true;
    Value element = elements[static_cast<size_t>(at)];
    if (!frame_value(element)) return false;
    slots[op.step_slot].set_integer(at + 1);
    return store(code, op.slot, frame, std::move(element));
  }

  // A Case test against the selector its Select read, as the statement step matches it: its
  // values read first (a range's two bounds before anything is compared).
  [[gnu::noinline]] bool case_matches(const FrameCode& code, const FrameOp& op, Value* slots, bool& matched) {
    Value first;
    Value second;
    bool typed = false;
    if (!eval(code, op.expr, slots, first, typed)) return false;
    if (op.test == CaseTestKind::Range && !eval(code, op.end, slots, second, typed)) {
      return false;
    }
    auto result = vba_case_matches(slots[op.slot], op.test, op.op, first, second, run_.compare_mode);
    if (!result) return false;
    matched = *result;
    return true;
  }

  [[gnu::always_inline]] bool condition(const FrameCode& code, uint32_t id, Value* slots, bool& holds) {
    // A comparison of two whole numbers in place (n < 2), with no Boolean made.
    if (const FrameExpr& e = code.exprs[id]; e.leaves) {
      const Value& left = leaf_value(code.exprs[e.left], slots);
      const Value& right = leaf_value(code.exprs[e.right], slots);
      if (left.is_integer() && right.is_integer() &&
          vba_integer_comparison(e.op, left.as_integer(), right.as_integer(), holds)) {
        return true;
      }
    }
    Value room;
    bool typed = false;
    const Value* v = operand(code, id, slots, room, typed);
    if (v == nullptr) return false;
    const Value& value = *v;
    if (value.is_boolean()) {
      holds = value.as_boolean();
      return true;
    }
    auto truth = vba_condition_truth(value);
    if (!truth) return false;
    holds = *truth;
    return true;
  }

  // A store into a slot, as into a variable of its declaration. A module's constant of the name
  // makes the store the general road's failure.
  [[gnu::always_inline]] bool store(const FrameCode& code, uint16_t slot, FrameValues& frame, Value&& value) {
    const FrameSlot& target = code.slots[slot];
    Value* const slots = frame.data();
    if (run_.vars.module_constants.may_hold(target.name)) return false;
    if (owns_storage(value)) [[unlikely]] return store_owned(target, frame, slots[slot], std::move(value));
    if (!target.declared.of_variable()) {
      slots[slot] = std::move(value);
      return true;
    }
    auto converted = convert_to_declared(state_, std::move(value), target.declared.scalar);
    if (!converted) return false;
    slots[slot] = std::move(*converted);
    return true;
  }

  // A text or an array came into a slot (or is about to): the frame's slots are taken apart. False
  // when the run's texts and arrays have gone past their bound (the run memory budget), which the
  // general road tells at the end of the statement that took them there.
  [[nodiscard]] bool take_text(FrameValues& frame) {
    frame.hold_texts();
    return !run_.array_meter.grew_past_limit;
  }

  // A text or an array stored: one past the value budgets is the general road's failure (a text a
  // conversion makes is checked by the conversion).
  [[gnu::noinline]] bool store_owned(const FrameSlot& target, FrameValues& frame, Value& slot, Value&& text) {
    if (!check_value_budgets(state_, text) || !take_text(frame)) return false;
    if (!target.declared.of_variable()) {
      slot = std::move(text);
      return true;
    }
    auto converted = convert_to_declared(state_, std::move(text), target.declared.scalar);
    if (!converted) return false;
    slot = std::move(*converted);
    return true;
  }

  // What an operand brings to integer arithmetic, as the evaluator's operand_of tells it: an
  // Integer literal and a declared integer variable their own kind; an operation's or a typed
  // Function's integer result its kind; anything else its value's kind, as a Variant.
  [[nodiscard]] [[gnu::always_inline]] static IntegerOperand operand_for(const FrameCode& code, const FrameExpr& e, const Value& v, bool typed) {
    const uint8_t k = v.number_kind();
    switch (e.kind) {
      case FrameExpr::Kind::Literal:
        return integer_operand(k, !e.integer_literal);
      case FrameExpr::Kind::Slot: {
        const uint8_t declared = code.slots[e.slot].operand_kind;
        return declared != kKindPlain && declared <= kKindLongLong ? integer_operand(declared, false)
                                                                  : integer_operand(k, true);
      }
      case FrameExpr::Kind::Binary:
      case FrameExpr::Kind::Neg:
      case FrameExpr::Kind::Not:
        return integer_operand(k, !(k >= kKindByte && k <= kKindLongLong));
      case FrameExpr::Kind::Call:
      case FrameExpr::Kind::Outer:  // typed: a module-level variable declared with an integer type
        return integer_operand(k, !(k >= kKindByte && k <= kKindLongLong && typed));
      case FrameExpr::Kind::Err:
      case FrameExpr::Kind::Element:
      case FrameExpr::Kind::Sheet:
      case FrameExpr::Kind::Implicit:
        return integer_operand(k, true);  // what these read has no integer type of its own
    }
    return integer_operand(k, true);
  }

  // A slot's value as a read of its variable gives it: a declared integer variable's number is of
  // its type, whatever kind the number was stored with (a loop steps its counter in place).
  [[gnu::always_inline]] static void read_slot(const FrameCode& code, uint16_t slot, const Value* slots, Value& out) {
    read_frame_slot(code, slot, slots, out);
  }

  // The value of a literal or a slot, in place.
  [[gnu::always_inline]] static const Value& leaf_value(const FrameExpr& e, const Value* slots) {
    return e.kind == FrameExpr::Kind::Slot ? slots[e.slot] : e.literal;
  }

  // A literal or a slot, read in place; null for any other node.
  [[gnu::always_inline]] static const Value* leaf(const FrameExpr& e, const Value* slots) {
    if (e.kind == FrameExpr::Kind::Slot) return &slots[e.slot];
    if (e.kind == FrameExpr::Kind::Literal) return &e.literal;
    return nullptr;
  }

  // The expression's value; `typed` tells, for a call, whether the Function is declared with a
  // type (its integers then count as declared).
  bool eval(const FrameCode& code, uint32_t id, Value* slots, Value& out, bool& typed) {
    const FrameExpr& e = code.exprs[id];
    switch (e.kind) {
      case FrameExpr::Kind::Literal:
        out = e.literal;
        return true;
      case FrameExpr::Kind::Slot:
        read_slot(code, e.slot, slots, out);
        return true;
      case FrameExpr::Kind::Binary:
        if (e.leaves && integer_leaves(code, e, slots, out)) return true;
        return binary(code, e, slots, out);
      case FrameExpr::Kind::Neg:
        return negate(code, e, slots, out);
      case FrameExpr::Kind::Not:
        return logical_not(code, e, slots, out);
      case FrameExpr::Kind::Call:
        return call(code, e, slots, out, typed);
      case FrameExpr::Kind::Outer:
        // A name of no slot, read as eval_name reads a name the procedure has no variable of.
        return module_values_.read(state_, e, out, typed);
      case FrameExpr::Kind::Err:
        return err_property(e, out);
      case FrameExpr::Kind::Element:
        return element(code, e, slots, out);
      case FrameExpr::Kind::Sheet:
        return sheet_read(code, e, slots, out);
      case FrameExpr::Kind::Implicit:
        // Nothing stored in it yet: the general road's read fails (or finds another name).
        if (slots[e.slot].is_error()) return false;
        out = slots[e.slot];
        return true;
    }
    return false;
  }

  // Cells(r, c)'s row and column, read in that order and each made a coordinate as the statement
  // step makes it (cell_index_arg); false where either fails.
  bool cell_position(const FrameCode& code, uint32_t row, uint32_t col, Value* slots, uint32_t (&at)[2]) {
    for (int i = 0; i < 2; ++i) {
      Value v;
      bool typed = false;
      if (!eval(code, i == 0 ? row : col, slots, v, typed)) return false;
      auto index = cell_index_arg(v, i == 0 ? "row" : "col");
      if (!index) return false;
      at[i] = *index;
    }
    return true;
  }

  // A cell of the active sheet, as eval_cells_read reads Cells(r, c): the row read and made a
  // coordinate, then the column, then the cell's value; Range("A1") as eval_range_read reads it.
  // Reads change nothing. A failure, or a value no slot holds (an error value), gives up.
  [[gnu::noinline]] bool sheet_read(const FrameCode& code, const FrameExpr& e, Value* slots, Value& out) {
    if (!cells_.may_read()) return false;
    if (e.read == ExprKind::RangeRead) {
      auto read = eval_range_read(state_, *code.code, code.code->expr(e.left));
      if (!read || !frame_value(*read)) return false;
      out = std::move(*read);
      return true;
    }
    if (e.read == ExprKind::SheetCellsRead) {
      const SheetKey* key = sheet_of(code, code.sheets[e.sheet], slots);
      uint32_t at[2] = {0, 0};
      if (key == nullptr || !cell_position(code, e.left, e.right, slots, at)) return false;
      if (at[0] > kMaxSheetRows || at[1] > kMaxSheetCols) return false;
      Value read = sheet_cell_value(state_, *key, at[0], at[1], e.value2);
      if (!frame_value(read)) return false;
      out = std::move(read);
      return true;
    }
    uint32_t at[2] = {0, 0};
    if (!cell_position(code, e.left, e.right, slots, at)) return false;
    auto read = active_cell_value(state_, at[0], at[1]);
    if (!read || !frame_value(*read)) return false;
    out = std::move(*read);
    return true;
  }

  // The key of the sheet a sheet-qualified cell lies on (frame_sheet_key), a Named sheet's
  // expression read first; null where the frame gives up.
  const SheetKey* sheet_of(const FrameCode& code, const FrameSheet& sheet, Value* slots) {
    if (sheet.kind != FrameSheet::Kind::Named) return frame_sheet_key(state_, sheet, nullptr);
    Value name;
    bool typed = false;
    if (!eval(code, sheet.expr, slots, name, typed)) return nullptr;
    return frame_sheet_key(state_, sheet, &name);
  }

  // An operand of an operator: a leaf in place, anything else evaluated into `room`.
  [[gnu::always_inline]] const Value* operand(const FrameCode& code, uint32_t id, Value* slots, Value& room,
                                              bool& typed) {
    const FrameExpr& e = code.exprs[id];
    if (const Value* v = leaf(e, slots)) return v;
    // A call (Fib(n - 1) + Fib(n - 2)) goes to the call at once.
    if (e.kind == FrameExpr::Kind::Call) return call(code, e, slots, room, typed) ? &room : nullptr;
    return eval(code, id, slots, room, typed) ? &room : nullptr;
  }

  // An operator over two leaves (e.leaves) holding Integers (n - 1, n < 2), computed in place by
  // the integer rules; false, with nothing done, for any other operands or an overflow (which
  // binary tells).
  [[gnu::always_inline]] static bool integer_leaves(const FrameCode& code, const FrameExpr& e, const Value* slots,
                                                    Value& out) {
    const FrameExpr& l = code.exprs[e.left];
    const FrameExpr& r = code.exprs[e.right];
    const Value& left = leaf_value(l, slots);
    const Value& right = leaf_value(r, slots);
    if (!left.is_integer() || !right.is_integer()) return false;
    return apply_integer_rules(
               e.op, left.as_integer(), right.as_integer(), [&] { return operand_for(code, l, left, false); },
               [&] { return operand_for(code, r, right, false); }, out) == IntegerRule::Applied;
  }

  [[gnu::noinline]] bool binary(const FrameCode& code, const FrameExpr& e, Value* slots, Value& out) {
    Value left_room;
    Value right_room;
    bool left_typed = false;
    bool right_typed = false;
    const Value* left = operand(code, e.left, slots, left_room, left_typed);
    if (left == nullptr) return false;
    const Value* right = operand(code, e.right, slots, right_room, right_typed);
    if (right == nullptr) return false;
    const FrameExpr& l = code.exprs[e.left];
    const FrameExpr& r = code.exprs[e.right];
    return apply_binary_rules(
        e.op, *left, *right, run_.compare_mode, [&] { return operand_for(code, l, *left, left_typed); },
        [&] { return operand_for(code, r, *right, right_typed); },
        [&](Value& compared) {
          return variant_number_text_order(
              e.op, *left, *right, [&] { return variant_operand(code, l) && variant_operand(code, r); }, compared);
        },
        out, error_);
  }

  // Whether an operand is read from a Variant variable, as the evaluator tells it: a slot declared
  // without a type, not the Function's result (its name is a Function's), or a module-level
  // variable declared so.
  [[nodiscard]] bool variant_operand(const FrameCode& code, const FrameExpr& e) {
    if (e.kind == FrameExpr::Kind::Outer) {
      return !state_.program.functions.contains(e.name) && module_values_.variant_variable(state_, e.name);
    }
    if (e.kind != FrameExpr::Kind::Slot && e.kind != FrameExpr::Kind::Implicit) return false;
    const FrameSlot& slot = code.slots[e.slot];
    return slot.declared == DeclaredType{} && slot.name != kNoSymbol && !state_.program.functions.contains(slot.name);
  }

  // `name` = value (StoreModule): a module-level variable or Me's field (frame_module_values.h).
  [[gnu::noinline]] bool store_module(const FrameCode& code, const FrameOp& op, FrameValues& frame) {
    Value value;
    bool typed = false;
    return eval(code, op.expr, frame.data(), value, typed) && module_values_.store(state_, op, std::move(value));
  }

  static constexpr uint32_t kMaxSubscripts = 8;

  // The `count` subscripts from argument `first` on, read in order and rounded as
  // subscript_of_value rounds them.
  bool read_subscripts(const FrameCode& code, uint32_t first, uint32_t count, Value* slots, int64_t* out) {
    for (uint32_t i = 0; i < count; ++i) {
      Value v;
      bool typed = false;
      if (!eval(code, code.arguments[first + i].expr, slots, v, typed)) return false;
      auto subscript = subscript_of_value(v);
      if (!subscript) return false;
      out[i] = *subscript;
    }
    return true;
  }

  // An element of the array a slot holds, read as eval_call reads a variable's array when nothing
  // before it takes the name (an object variable, a Function of Me's class, a module Function): a
  // list of values (a ParamArray's, a Dictionary's Keys) by its one subscript, a VBA array
  // (Split's, Array's) by all of them, each subscript
  // read in order and the array looked at after them (a call among them may have changed it). A
  // subscript out of range, or a slot holding no array, gives up (the general road tells it).
  [[gnu::noinline]] bool element(const FrameCode& code, const FrameExpr& e, Value* slots, Value& out) {
    if (state_.program.functions.contains(e.name) || find_object_var(state_, e.name) != nullptr ||
        (!run_.me_stack.empty() && class_has_function(state_, run_.me_stack.back(), e.name))) {
      return false;
    }
    const bool list = slots[e.slot].is_array();
    if ((list && e.right != 1) || (!list && !slots[e.slot].is_vba_array()) || e.right > kMaxSubscripts) return false;
    int64_t subscripts[kMaxSubscripts];
    if (!read_subscripts(code, e.left, e.right, slots, subscripts)) return false;
    const Value& base = slots[e.slot];
    if (list) {
      if (!base.is_array() || subscripts[0] < 0 || static_cast<uint64_t>(subscripts[0]) >= base.as_array().size()) {
        return false;
      }
      out = base.as_array()[static_cast<size_t>(subscripts[0])];
    } else {
      if (!base.is_vba_array()) return false;
      auto held = vba_array_element(base.as_vba_array(), {subscripts, e.right});
      if (!held) return false;
      out = **held;
    }
    return frame_value(out);
  }

  // The statements over arrays (a Dim's, a ReDim, an element stored), Static and the keeping of
  // Static variables, and GiveUp, out of the loop over the steps: a body calling small helpers
  // runs none of them, or two per call.
  [[gnu::noinline]] bool rare_statement(const FrameCode& code, const FrameOp& op, FrameValues& frame) {
    if (op.kind == FrameOp::Kind::GiveUp) return false;
    if (op.counts && !count_statement(op.span)) return false;
    switch (op.kind) {
      case FrameOp::Kind::StoreElement: return store_element(code, op, frame);
      case FrameOp::Kind::Static: return load_static(code, op, frame);
      case FrameOp::Kind::KeepStatics: return statics_.save(run_.vars, code, frame.data());
      case FrameOp::Kind::WriteCell: return write_cell(code, op, frame);
      case FrameOp::Kind::StoreModule: return store_module(code, op, frame);
      default: return shape_array(code, op, frame);
    }
  }

  // Static v: the value the procedure's last call left, as restore_static_values gives it back
  // (the slot keeps its initial value at the first call, which the general road's Dim gives it). A
  // variable kept as an object, holding a value no slot holds (Null, an error value, a general
  // road's call left there), or an array (which the run's memory meter counts where it lies),
  // keeps the general road.
  bool load_static(const FrameCode& code, const FrameOp& op, FrameValues& frame) {
    const FrameCode::StaticVariable& variable = code.statics[op.first];
    const Value* kept = nullptr;
    if (!FrameStatics::find(run_.vars, variable, kept)) return false;
    if (kept == nullptr) return true;
    if (!frame_value(*kept) || kept->is_array() || kept->is_vba_array()) return false;
    Value& slot = frame.data()[variable.slot];
    slot = *kept;
    return !owns_storage(slot) || take_text(frame);
  }

  // Cells(r, c) = v (ws.Cells(r, c) = v, a With block's .Cells(r, c) = v): the sheet, the row and
  // the column made coordinates and the value read, in the statement step's order, and the value
  // entered as it enters it (enter_cell_if_plain), when that is a plain write: any other (a
  // formula, a text typed into a cell formatted as text, an event handler, a formula or a spill at
  // the cell...) keeps the general road. What a frame that gives up after writing leaves in the
  // cells is frame_cells.h's.
  [[gnu::noinline]] bool write_cell(const FrameCode& code, const FrameOp& op, FrameValues& frame) {
    Value* const slots = frame.data();
    Value value;
    bool typed = false;
    if (op.value_first && !eval(code, op.expr, slots, value, typed)) return false;
    const SheetKey* key = &state_.workbook.active_sheet;
    if (op.sheet != FrameOp::kActiveSheet && (key = sheet_of(code, code.sheets[op.sheet], slots)) == nullptr) {
      return false;
    }
    uint32_t at[2] = {0, 0};
    if (!cell_position(code, op.first, op.end, slots, at)) return false;
    if (at[0] > kMaxSheetRows || at[1] > kMaxSheetCols) return false;
    if (!op.value_first && !eval(code, op.expr, slots, value, typed)) return false;
    if (!cells_.may_write(!cell_entry_format(value).empty())) return false;
    auto entered = enter_cell_if_plain(state_, *key, at[0], at[1], std::move(value));
    return entered && *entered;
  }

 public:
  // After the frame gave up: the cells it wrote, taken back where the undo history holds them as
  // they were (frame_cells.h).
  void give_back_cells() { cells_.give_back(); }
  // After the frame ran to its end: the cells it wrote are kept.
  void keep_cells() { cells_.keep(); }
  // After the frame gave up: the Static variables the calls it ran saved, back as they were.
  void give_back_statics() { statics_.give_back(run_.vars); }
  // After the frame gave up: the module-level variables and fields it stored into, back as they were.
  void give_back_module_values() { module_values_.give_back(state_); }

 private:
  // Whether the general road's element statements and ReDim may reach another variable than the
  // slot's by its name, which they look for first: an object variable or an array of objects (the
  // caller's, or the module's), a record.
  [[nodiscard]] bool array_name_taken(Symbol name) const {
    return find_object_var(state_, name) != nullptr || run_.vars.object_arrays.contains(name) ||
           lookup_record_type(state_, name) != nullptr;
  }

  // A Dim's array, or a ReDim's, as exec_dim_array and redim_value_array make it: the bounds read
  // in order (a lower one not written is Option Base's), the elements the default of the slot's
  // element type, the run's budgets looked at before the array is made.
  [[gnu::noinline]] bool shape_array(const FrameCode& code, const FrameOp& op, FrameValues& frame) {
    Value* const slots = frame.data();
    std::vector<ArrayBound> bounds(op.count);
    for (uint32_t d = 0; d < op.count; ++d) {
      const FrameArgument& lower = code.arguments[op.first + 2 * d];
      if (lower.expr == FrameOp::kNoBound) {
        bounds[d].lower = run_.option_base;
      } else if (!array_bound(code, lower.expr, slots, bounds[d].lower)) {
        return false;
      }
      if (!array_bound(code, code.arguments[op.first + 2 * d + 1].expr, slots, bounds[d].upper)) return false;
    }
    const FrameSlot& target = code.slots[op.slot];
    if (op.kind == FrameOp::Kind::DimArray && op.count == 0) {
      slots[op.slot] = Value::vba_array(VbaArray{});  // Dim a(): an array of no dimension yet
      return take_text(frame);
    }
    if (op.kind == FrameOp::Kind::ReDim && array_name_taken(target.name)) return false;
    Value& slot = slots[op.slot];
    const uint64_t replaced = held_array_elements(&slot);
    auto made = redimmed_array(state_, &slot, std::move(bounds), op.preserve, element_default(target.declared),
                               replaced);
    if (!made) return false;
    slot = std::move(*made);
    if (!charge_released_elements(replaced)) return false;
    return take_text(frame);
  }

  bool array_bound(const FrameCode& code, uint32_t id, Value* slots, int64_t& out) {
    Value v;
    bool typed = false;
    if (!eval(code, id, slots, v, typed)) return false;
    auto bound = array_bound_of_value(v);
    if (!bound) return false;
    out = *bound;
    return true;
  }

  // a(i) = v, as exec_indexed_assign stores it: the value read first (within the value budgets),
  // then the subscripts, then the array the slot holds now (a call among them may have changed
  // it), the value converted to the slot's element type. A slot holding no VBA array, a subscript
  // out of range or a failed conversion gives up (the general road tells them).
  [[gnu::noinline]] bool store_element(const FrameCode& code, const FrameOp& op, FrameValues& frame) {
    Value* const slots = frame.data();
    Value value;
    bool typed = false;
    if (!eval(code, op.expr, slots, value, typed)) return false;
    if (owns_storage(value) && !check_value_budgets(state_, value)) return false;
    const FrameSlot& target = code.slots[op.slot];
    if (array_name_taken(target.name)) return false;
    if (op.count > kMaxSubscripts) return false;
    int64_t subscripts[kMaxSubscripts];
    if (!read_subscripts(code, op.first, op.count, slots, subscripts)) return false;
    Value& slot = slots[op.slot];
    if (!slot.is_vba_array()) return false;
    auto index = vba_array_flat_index(slot.as_vba_array(), {subscripts, op.count});
    if (!index || *index >= slot.as_vba_array().elements.size()) return false;
    if (target.declared.of_elements()) {
      auto converted = convert_to_declared(state_, std::move(value), target.declared.scalar);
      if (!converted) return false;
      value = std::move(*converted);
    }
    slot.vba_array_mut().elements[*index] = std::move(value);
    return take_text(frame);
  }

  // A Const's value, converted to its written type as the declaration converts it, into its slot.
  [[gnu::noinline]] bool constant(const FrameCode& code, const FrameOp& op, FrameValues& frame) {
    Value value;
    bool typed = false;
    if (!eval(code, op.expr, frame.data(), value, typed)) return false;
    if (op.scalar != ScalarType::None) {
      auto converted = coerce_to_boundary_type(std::move(value), BoundaryType{op.scalar, false});
      if (!converted) return false;
      value = std::move(*converted);
    }
    if (value.is_str() && (!check_value_budgets(state_, value) || !take_text(frame))) return false;
    frame.data()[op.slot] = std::move(value);
    return true;
  }

  // slot = slot & expr: the right operand read, then the slot's text handed to the concatenation,
  // which appends to it in place when nothing else shares it (a text built in a loop grows as on
  // the general road, not copied at every pass). On a failure the frame gives up.
  [[gnu::noinline]] bool append(const FrameCode& code, const FrameOp& op, FrameValues& frame) {
    Value* const slots = frame.data();
    Value right;
    bool typed = false;
    if (!eval(code, op.expr, slots, right, typed)) return false;
    Value left;
    if (slots[op.slot].is_str()) {
      left = std::move(slots[op.slot]);
    } else {
      read_slot(code, op.slot, slots, left);
    }
    auto joined = vba_binary_op(BinaryOp::Concat, std::move(left), std::move(right), run_.compare_mode);
    if (!joined) return false;
    return store(code, op.slot, frame, std::move(*joined));
  }

  [[gnu::noinline]] bool logical_not(const FrameCode& code, const FrameExpr& e, Value* slots, Value& out) {
    Value v;
    bool operand_typed = false;
    if (!eval(code, e.left, slots, v, operand_typed)) return false;
    auto result = not_value(v);
    if (!result) return false;
    out = std::move(*result);
    return true;
  }

  [[gnu::noinline]] bool negate(const FrameCode& code, const FrameExpr& e, Value* slots, Value& out) {
    Value v;
    bool operand_typed = false;
    if (!eval(code, e.left, slots, v, operand_typed)) return false;
    switch (v.tag()) {
      case ValueTag::Integer: {
        auto negated = negate_integer_operand(operand_for(code, code.exprs[e.left], v, operand_typed), v);
        if (!negated) return false;
        out = std::move(*negated);
        return true;
      }
      case ValueTag::Float:
        out = Value::number(-v.as_float(), v.number_kind());
        return true;
      case ValueTag::Boolean:
        out = Value::integer(v.as_boolean() ? 1 : 0, kKindInteger);
        return true;
      case ValueTag::Empty:
        out = Value::integer(0, kKindInteger);
        return true;
      default:
        return false;
    }
  }

  // The procedure a call reaches the first time its site runs (or once its plan is gone): the
  // questions eval_call asks before the procedure table, the table, and the site's plan, made
  // and marked as a call from the evaluator makes and marks it.
  const ProcEntry* resolve(const ModuleCode& code, const FrameExpr& e, std::span<const ExprId> args,
                           const ArgumentPlan*& plan) {
    const ProcEntry* found = e.statement ? statement_callee(e.name) : expression_callee(e.name);
    if (found == nullptr) return nullptr;
    const ProcEntry& function = *found;
    if (function.frame_code == nullptr) return nullptr;
    if (args.empty() || function.params.empty()) {
      // No list of arguments: a call of a procedure whose every parameter is Optional with a
      // default the frame holds (arguments to one of none are the general road's failure).
      plan = nullptr;
      return args.empty() && function.frame_code->fewest_arguments == 0 ? &function : nullptr;
    }
    plan = argument_plan(state_, code, function, args, ArgumentPassing::AsDeclared);
    if (plan == nullptr) return nullptr;
    if (!e.statement) mark_function_call_site(state_, code, function, args);
    return &function;
  }

  // The module Function an expression's call reaches, as eval_call finds it.
  const ProcEntry* expression_callee(Symbol name) const {
    if (!call_reaches_module_function(state_, name)) return nullptr;
    auto it = state_.program.functions.find(name);
    return it == state_.program.functions.end() ? nullptr : it->second.get();
  }

  // The procedure a call statement reaches, as call_named_procedure finds it: none of Me's class
  // (which the frame does not run), then a module Function, then a module Sub.
  const ProcEntry* statement_callee(Symbol name) const {
    if (!run_.me_stack.empty()) {
      const uint64_t me = run_.me_stack.back();
      if (class_has_sub(state_, me, name) || class_has_function(state_, me, name)) return nullptr;
    }
    if (auto it = state_.program.functions.find(name); it != state_.program.functions.end()) return it->second.get();
    auto it = state_.program.subs.find(name);
    return it == state_.program.subs.end() ? nullptr : it->second.get();
  }

  // The callees of call sites this runner has reached, with the questions their first call asked
  // answered (how the name resolves, whether the caller declares the Function's name): nothing a
  // frame does can change those answers while it runs. A few sites, kept by their number in their
  // code (the sites of one code do not push each other out while it has no more than the table).
  struct Reached {
    const FrameExpr* site = nullptr;
    const ProcEntry* callee = nullptr;
    // With `callee` null: the builtin the site calls, or (`gathers`) the procedure with a
    // ParamArray it calls, whose calls gather the list out of the way of the everyday call's (an
    // entry no larger than the everyday call's).
    union {
      const BuiltinEntry* builtin = nullptr;
      const ProcEntry* list_callee;
    };
    bool declared_result = false;  // the builtin's integers count as declared
    bool gathers = false;
  };
  // The builtin a call reaches when no procedure takes its name, as eval_call finds it: no object
  // variable or Function of Me's class, no module Function, no array of the name (a loop region's
  // procedure may hold one; a procedure's frame has none of its own); null unless it is a
  // value_builtin.
  const BuiltinEntry* builtin_reached(const ModuleCode& module, const FrameExpr& e) const {
    if (!call_reaches_module_function(state_, e.name) || state_.program.functions.contains(e.name) ||
        run_.vars.locals.find(e.name) != nullptr || lookup_module_value(state_, e.name) != nullptr) {
      return nullptr;
    }
    return value_builtin(module.text(e.text));
  }

  // A builtin over its arguments' values, read left to right. A result a frame does not hold
  // gives up. `reached` is copied: a call in an argument may take its place in the runner's table.
  [[gnu::noinline]] bool call_builtin(const FrameCode& code, const FrameExpr& e, Value* slots, Reached reached,
                                      Value& out, bool& typed) {
    if (reached.gathers) return call_with_list(code, e, slots, *reached.list_callee, out, typed);
    // LBound and UBound of a bare name answer from an array of objects of that name first.
    if (!run_.vars.object_arrays.empty() && e.right > 0 && code.arguments[e.left].bare_slot >= 0) {
      const std::span<const BuiltinEntry> bounds = array_bound_value_builtins();
      if (reached.builtin >= bounds.data() && reached.builtin < bounds.data() + bounds.size() &&
          run_.vars.object_arrays.contains(code.slots[code.arguments[e.left].bare_slot].name)) {
        return false;
      }
    }
    BuiltinValues values(e.right);
    for (uint32_t i = 0; i < e.right; ++i) {
      bool argument_typed = false;
      if (!eval(code, code.arguments[e.left + i].expr, slots, values[i], argument_typed)) return false;
    }
    const BuiltinEntry& builtin = *reached.builtin;
    auto result = call_value_builtin(state_, builtin, builtin.name, std::move(values));
    if (!result || !frame_value(*result)) return false;
    out = std::move(*result);
    typed = reached.declared_result;
    return true;
  }

  // Whether the `index`th argument, a bare name of this frame, binds a typed parameter or one the
  // callee stores into: the parameter is declared as the variable is (a typed one with its type, a
  // Variant one with a Variant), and no other argument names the same variable. A parameter the
  // callee stores into is marked in `written`, for its last value to go back into the variable.
  [[gnu::noinline]] static bool bound_back(const FrameCode& code, const FrameExpr& e, const FrameCode& callee,
                                           uint32_t index, BoundaryType boundary, uint32_t& written) {
    const int32_t slot = code.arguments[e.left + index].bare_slot;
    const DeclaredType mine = code.slots[slot].declared;
    if (boundary.scalar != ScalarType::None && mine != callee.slots[index].declared) return false;
    if (!callee.param_assigned[index]) return true;
    if (boundary.scalar == ScalarType::None && mine != DeclaredType{}) return false;
    for (uint32_t j = 0; j < e.right; ++j) {
      if (j != index && code.arguments[e.left + j].bare_slot == slot) return false;
    }
    written |= 1u << index;
    return true;
  }

  // The parameters from `first` on, whose arguments the call leaves out.
  [[gnu::noinline]] bool left_out(const ProcEntry& callee, const FrameCode& callee_code, uint32_t first,
                                  FrameValues& frame) {
    for (uint32_t i = first; i < callee_code.param_count; ++i) {
      if (!default_into(callee, callee_code, i, frame)) return false;
    }
    return true;
  }

  // Parameter i's default, converted as an argument is, into the callee's slot (the frame gives up
  // where the callee's frame holds none: the parameter is then missing, or its default reads a
  // constant).
  [[gnu::noinline]] bool default_into(const ProcEntry& callee, const FrameCode& callee_code, uint32_t i,
                                      FrameValues& frame) {
    if (callee_code.defaults[i] == FrameCode::kNoDefault) return false;
    Value* own = frame.data();
    bool typed = false;
    if (!eval(callee_code, callee_code.defaults[i], own, own[i], typed)) return false;
    if (const BoundaryType boundary = callee.param_boundaries[i]; boundary.scalar != ScalarType::None) {
      auto coerced = coerce_to_boundary_type(std::move(own[i]), boundary);
      if (!coerced) return false;
      own[i] = std::move(*coerced);
    }
    return !owns_storage(own[i]) || take_text(frame);
  }

  // An argument passed as a copy of its value, converted to its parameter's type.
  [[gnu::always_inline]] bool copy_argument(const FrameCode& code, const FrameArgument& argument,
                                            BoundaryType boundary, Value* slots, Value& into) {
    bool argument_typed = false;
    if (!eval(code, argument.expr, slots, into, argument_typed)) return false;
    if (boundary.scalar != ScalarType::None) {
      auto coerced = coerce_to_boundary_type(std::move(into), boundary);
      if (!coerced) return false;
      into = std::move(*coerced);
    }
    return true;
  }

  // The callee's body, with its module the running one as the call protocol makes it; a callee of
  // the running module and compare mode (a call within a module) has nothing to switch.
  bool run_callee(const ProcEntry& callee, const FrameCode& callee_code, FrameValues& own) {
    if (run_.vars.current_module == callee.module &&
        (callee.module == kNoSymbol || run_.compare_mode == callee.compare_mode)) {
      return run_body(callee_code, own);
    }
    const ModuleSwitch module_switch(state_, callee);
    return run_body(callee_code, own);
  }

  [[gnu::noinline]] bool call(const FrameCode& code, const FrameExpr& e, Value* slots, Value& out, bool& typed) {
    // The site's builtin, or its callee as this run found it while its plan (which holds the
    // arguments' forms) is the one made for it.
    Reached& reached = reached_[(e.site + reinterpret_cast<uintptr_t>(&code) / alignof(FrameCode)) % kReached];
    const ProcEntry* callee = nullptr;
    if (reached.site == &e) {
      if (reached.callee == nullptr) return call_builtin(code, e, slots, reached, out, typed);
      callee = reached.callee;
    }
    const ModuleCode& module = *code.code;
    const std::span<const ExprId> args = module.expr_list(e.args);
    const ArgumentPlan* plan = args.empty() ? nullptr : run_.argument_plans.find(args.data());
    if (callee != nullptr && !args.empty() && (plan == nullptr || plan->callee != callee || plan->caller != &module)) {
      callee = nullptr;
    }
    if (callee == nullptr) {
      if (plan != nullptr && plan->function_call && plan->caller == &module && plan->callee->name == e.name &&
          call_reaches_module_function(state_, e.name)) {
        callee = plan->callee;
      } else {
        callee = resolve(module, e, args, plan);
        if (callee == nullptr) {
          // A call statement of no procedure (a builtin, an object's member) keeps the general road.
          const BuiltinEntry* builtin = e.statement ? nullptr : builtin_reached(module, e);
          if (builtin == nullptr) return false;
          reached = Reached{&e, nullptr, builtin, builtin_result_declared(module.text(e.text))};
          return call_builtin(code, e, slots, reached, out, typed);
        }
      }
      // A Static variable is one variable however deep its procedure recurses, which a frame's
      // slot is not: code with Statics calls no procedure on the frame (the general road keeps
      // the caller's Statics for the callee, push_call_frame), only builtins. Checked where the
      // site is first resolved, so that no other call pays for it.
      if (code.keeps_statics) return false;
      const FrameCode* code_of_callee = callee->frame_code.get();
      if (code_of_callee != nullptr && code_of_callee->param_array) {
        if (!result_name_undeclared(state_, *callee, *code_of_callee)) return false;
        reached = Reached{&e, nullptr, nullptr, false};
        reached.list_callee = callee;
        reached.gathers = true;
        return call_with_list(code, e, slots, *callee, out, typed);
      }
      if (code_of_callee == nullptr || e.right > code_of_callee->param_count ||
          e.right < code_of_callee->fewest_arguments) {
        return false;
      }
      if (!result_name_undeclared(state_, *callee, *code_of_callee)) return false;
      reached = Reached{&e, callee, nullptr, false};
    }
    const FrameCode* callee_code = callee->frame_code.get();
    if (const auto& max = state_.budgets.max_call_depth; max && outer_frames_ + depth_ >= *max) return false;
    if (native_stack_low(kStackReserve)) return false;

    // The plan's forms are read before any argument is evaluated where a call inside an argument
    // may make its own site's plan in the entry this one holds.
    ArgumentStep::Form forms[FrameCode::kMaxSlots];
    if (e.calls_in_arguments) {
      for (uint32_t i = 0; i < e.right; ++i) forms[i] = plan->steps[i].form;
    }
    FrameValues frame(*callee_code);
    Value* own = frame.data();
    uint32_t written = 0;  // the parameters whose last values go back into this frame's variables
    const uint32_t given = e.right;
    for (uint32_t i = 0; i < given; ++i) {
      const FrameArgument& argument = code.arguments[e.left + i];
      const BoundaryType boundary = callee->param_boundaries[i];
      switch (e.calls_in_arguments ? forms[i] : plan->steps[i].form) {
        case ArgumentStep::Form::Copy:
          if (!copy_argument(code, argument, boundary, slots, own[i])) return false;
          break;
        case ArgumentStep::Form::Variable:
          if (!bind_variable(code, e, i, argument, boundary, *callee_code, slots, own[i], written)) return false;
          break;
        case ArgumentStep::Form::Default:
          if (argument.expr != FrameArgument::kOmitted || !default_into(*callee, *callee_code, i, frame)) return false;
          continue;
        default:
          return false;
      }
      if (owns_storage(own[i]) && !take_text(frame)) [[unlikely]] return false;
    }
    // The arguments left out: each Optional's default, converted as an argument is (the call
    // protocol reads it in the callee's module, which a default of literals does not depend on).
    if (given != callee_code->param_count && !left_out(*callee, *callee_code, given, frame)) [[unlikely]] return false;
    return finish_call(code, e, slots, *callee, *callee_code, frame, written, out, typed);
  }

  // A bare name given by reference: bound to a variable of this frame (bound_back). Nothing else of
  // this frame is seen from the callee, so the variable taking the parameter's last value when the
  // call returns is what the binding shows. A Const is passed as a copy of its value; a name read
  // from outside the frame keeps the general road.
  [[gnu::always_inline]] bool bind_variable(const FrameCode& code, const FrameExpr& e, uint32_t i,
                                            const FrameArgument& argument, BoundaryType boundary,
                                            const FrameCode& callee_code, Value* slots, Value& into,
                                            uint32_t& written) {
    if (argument.bare_slot < 0) [[unlikely]] {
      return argument.constant && copy_argument(code, argument, boundary, slots, into);
    }
    if ((boundary.scalar != ScalarType::None || callee_code.param_assigned[i]) &&
        !bound_back(code, e, callee_code, i, boundary, written)) {
      return false;
    }
    read_slot(code, static_cast<uint16_t>(argument.bare_slot), slots, into);
    return true;
  }

  // Argument i of the call `e` into the callee's slot, in the form its plan gives it, as the loop
  // of the everyday call above binds it, for the parameters before a ParamArray (that loop keeps
  // its own switch: written with this step, the compiler laid it out with four instructions more
  // per call).
  [[gnu::always_inline]] bool bind_argument(const FrameCode& code, const FrameExpr& e, uint32_t i,
                                            ArgumentStep::Form form, const ProcEntry& callee,
                                            const FrameCode& callee_code, Value* slots, FrameValues& frame,
                                            uint32_t& written) {
    Value* own = frame.data();
    const FrameArgument& argument = code.arguments[e.left + i];
    const BoundaryType boundary = callee.param_boundaries[i];
    switch (form) {
      case ArgumentStep::Form::Copy:
        if (!copy_argument(code, argument, boundary, slots, own[i])) return false;
        break;
      case ArgumentStep::Form::Variable:
        if (!bind_variable(code, e, i, argument, boundary, callee_code, slots, own[i], written)) return false;
        break;
      case ArgumentStep::Form::Default:
        return argument.expr == FrameArgument::kOmitted && default_into(callee, callee_code, i, frame);
      default:
        return false;
    }
    return !owns_storage(own[i]) || take_text(frame);
  }

  // The callee's body run on its bound frame, then the parameters bound back into this frame's
  // variables and the result taken.
  [[gnu::always_inline]] bool finish_call(const FrameCode& code, const FrameExpr& e, Value* slots,
                                          const ProcEntry& callee, const FrameCode& callee_code, FrameValues& frame,
                                          uint32_t written, Value& out, bool& typed) {
    Value* own = frame.data();
    ++depth_;
    const bool ran = run_callee(callee, callee_code, frame);
    --depth_;
    if (!ran) return false;
    for (uint32_t i = 0; written != 0; ++i, written >>= 1) {
      if ((written & 1u) == 0) continue;
      // A text or an array goes back only into code that makes texts, whose slots are taken apart.
      if (owns_storage(own[i]) && !code.texts) return false;
      slots[code.arguments[e.left + i].bare_slot] = std::move(own[i]);
    }
    out = callee_code.result_slot >= 0 ? std::move(own[callee_code.result_slot]) : Value();
    typed = callee.result_type != ScalarType::None;
    return true;
  }

  // A call of a procedure whose last parameter is a ParamArray: the parameters before it bound as
  // any call binds them (those the call leaves out take their defaults), then the list of the
  // values of the arguments past them, as param_array_values makes it, within the value budgets.
  [[gnu::noinline]] bool call_with_list(const FrameCode& code, const FrameExpr& e, Value* slots,
                                        const ProcEntry& callee, Value& out, bool& typed) {
    const FrameCode& callee_code = *callee.frame_code;
    const ModuleCode& module = *code.code;
    const std::span<const ExprId> args = module.expr_list(e.args);
    const ArgumentPlan* plan = args.empty() ? nullptr : run_.argument_plans.find(args.data());
    if (!args.empty() && (plan == nullptr || plan->callee != &callee || plan->caller != &module)) return false;
    if (const auto& max = state_.budgets.max_call_depth; max && outer_frames_ + depth_ >= *max) return false;
    if (native_stack_low(kStackReserve)) return false;
    const uint32_t fixed = callee_code.param_count - 1u;
    ArgumentStep::Form forms[FrameCode::kMaxSlots];
    for (uint32_t i = 0; i < fixed && i < e.right; ++i) forms[i] = plan->steps[i].form;
    FrameValues frame(callee_code);
    uint32_t written = 0;
    for (uint32_t i = 0; i < fixed; ++i) {
      const bool bound = i < e.right ? bind_argument(code, e, i, forms[i], callee, callee_code, slots, frame, written)
                                     : default_into(callee, callee_code, i, frame);
      if (!bound) return false;
    }
    std::vector<Value> list;
    for (uint32_t i = fixed; i < e.right; ++i) {
      const FrameArgument& argument = code.arguments[e.left + i];
      if (argument.expr == FrameArgument::kOmitted) return false;
      Value value;
      bool value_typed = false;
      if (!eval(code, argument.expr, slots, value, value_typed)) return false;
      list.push_back(std::move(value));
    }
    Value& gathered = frame.data()[fixed];
    gathered = Value::array(std::move(list));
    if (!check_value_budgets(state_, gathered) || !take_text(frame)) return false;
    return finish_call(code, e, slots, callee, callee_code, frame, written, out, typed);
  }

  static constexpr size_t kReached = 16;
  Reached reached_[kReached];

  VmState& state_;
  RunState& run_;
  uint64_t outer_frames_;  // the general road's frames when the frame started
  uint64_t depth_;         // the frames of this run, the first call's included
  uint64_t next_check_ = 0;
  const SourceSpan* last_span_ = nullptr;
  std::string error_;  // an operator's failure, which the general road tells again
  struct HeldErr {
    int64_t number;
    int64_t help_context;
    std::string description;
    std::string source;
    std::string help_file;
  };
  std::optional<HeldErr> err_;  // Err as the frame found it, once the frame cleared it
  FrameStatics statics_;  // the Static variables the run's calls kept
  FrameModuleValues module_values_;  // the names outside the frame the run read and stored into
  FrameCellEdits cells_;  // the cells the run read and wrote
};

// A run of a procedure's frame code or of a loop region gave up. After a few give-ups, code of
// which more than half the runs since the first gave up is refused: what it meets is most likely
// in every run (a form the frame does not hold, a failure on every row), and each such run is done
// twice. A recursive call that gives up deep down gives up again at each level the general road
// reaches it from; the few give-ups allowed bound that too.
void note_give_up(FrameGiveUps& record) {
  constexpr uint32_t kAllowed = 8;
  ++record.given_up;
  if (record.given_up > kAllowed && record.given_up > record.runs / 2) record.refused = true;
}

}  // namespace

FrameRun run_frame_code(VmState& state, const ProcEntry& proc, std::span<Value> args,
                        std::span<const ByRefBinding> bindings, Value& result, bool& writes_back, FrameEntry entry) {
  const FrameCode& code = *proc.frame_code;
  RunState& run = state.run;
  if (entry != FrameEntry::Procedure && !code.of_class) return FrameRun::NotRun;
  // What the statement step would record or settle around each statement keeps the general road.
  if (state.flags.strict_resolution || trace_enabled(state) || run.array_meter.grew_past_limit ||
      !nothing_pending_after_statement(state)) {
    return FrameRun::NotRun;
  }
  if (!run.frame_give_ups.empty()) {
    if (auto it = run.frame_give_ups.find(proc.serial); it != run.frame_give_ups.end()) {
      if (it->second.refused) return FrameRun::NotRun;
      ++it->second.runs;
    }
  }
  if (args.size() != code.param_count) return FrameRun::NotRun;
  // A call past the call depth or the native stack is the general road's failure.
  if (const auto& max = state.budgets.max_call_depth; max && run.call_stack.size() + run.outer_call_depth >= *max) {
    return FrameRun::NotRun;
  }
  if (native_stack_low(kStackReserve)) return FrameRun::NotRun;
  for (const Value& arg : args) {
    if (!frame_value(arg)) return FrameRun::NotRun;
  }
  if (!result_name_undeclared(state, proc, code)) return FrameRun::NotRun;
  writes_back = false;
  if (!bindings.empty() && !bindings_held(state, proc, bindings, writes_back)) return FrameRun::NotRun;

  // The caller's Static variables are kept for the callee, which may reach the caller's
  // procedure again (see push_call_frame), and read back when it is done.
  const bool caller_statics = !run.call_stack.empty() && !run.call_stack.back().statics.empty();
  if (caller_statics) [[unlikely]] keep_caller_statics(state);
  const uint64_t count = run.instruction_count;
  FrameValues frame(code);
  Value* slots = frame.data();
  for (size_t i = 0; i < code.param_count; ++i) {
    slots[i] = args[i];
    if (owns_storage(slots[i])) frame.hold_texts();
  }
  FrameRunner runner(state);
  bool ran = false;
  {
    const ModuleSwitch module_switch(state, proc, entry);
    ran = runner.run_body(code, frame);
  }
  if (!ran) {
    run.instruction_count = count;
    runner.give_back_err();
    runner.give_back_statics();
    runner.give_back_module_values();
    runner.give_back_cells();
    note_give_up(run.frame_give_ups[proc.serial]);
    return FrameRun::NotRun;
  }
  runner.keep_cells();
  if (const SourceSpan* span = runner.last_span()) run.current_span = *span;
  if (caller_statics) [[unlikely]] reload_caller_statics(state);
  if (writes_back) {
    for (size_t i = 0; i < code.param_count; ++i) args[i] = std::move(slots[i]);
  }
  result = code.result_slot >= 0 ? std::move(slots[code.result_slot]) : Value();
  return FrameRun::Ran;
}

FrameRun run_loop_region(VmState& state, const ModuleCode& code, const Stmt& loop) {
  RunState& run = state.run;
  // What the statement step would record, settle or copy around each statement of the loop keeps
  // the general road.
  // A procedure with Static variables keeps the general road for its loops: a call in the loop
  // may reach the procedure again, whose Statics are then the ones the loop changes
  // (push_call_frame keeps them for it).
  if (state.flags.strict_resolution || trace_enabled(state) || run.array_meter.grew_past_limit ||
      !nothing_pending_after_statement(state) || byref_synced_around_statements(run) ||
      (!run.call_stack.empty() && !run.call_stack.back().statics.empty())) {
    return FrameRun::NotRun;
  }
  LoopRegions::Entry* held = run.loop_regions.find(&loop);
  if (held == nullptr) {
    // The module's variables and constants, as a name no local holds reads them.
    const std::function<bool(Symbol)> module_named = [&state](Symbol name) {
      return lookup_module_value(state, name) != nullptr || lookup_module_constant(state, name) != nullptr;
    };
    held = &run.loop_regions.insert(&loop,
                                    compile_loop_region(code, loop, state.program.symbols, run.vars.locals, module_named));
  }
  if (held->region == nullptr || held->give_ups.refused) return FrameRun::NotRun;
  if (held->give_ups.given_up != 0) ++held->give_ups.runs;
  // Held here: a loop met inside (none runs code that meets one, but the table may grow) cannot
  // take it away.
  const std::shared_ptr<const FrameCode> region = held->region;
  if (region->code != &code || native_stack_low(kStackReserve)) return FrameRun::NotRun;
  // Every name is a bound local of the running code, declared as when the region was made and
  // holding what a frame holds; only the counter may be unbound (the loop binds it).
  LocalValues& locals = run.vars.locals;
  FrameValues frame(*region);
  Value* slots = frame.data();
  for (size_t i = 0; i < region->slots.size(); ++i) {
    const FrameSlot& slot = region->slots[i];
    if (slot.name == kNoSymbol) continue;
    DeclaredType declared;
    const Value* value = locals.find(slot.name, declared);
    if (value == nullptr) {
      // An unbound counter of a module-level variable's name counts in the module's variable.
      if (i != region->region_counter || locals.declared(slot.name) != slot.declared ||
          module_variable_key(state, slot.name)) {
        return FrameRun::NotRun;
      }
      continue;
    }
    if (declared != slot.declared || !frame_value(*value)) return FrameRun::NotRun;
    slots[i] = *value;
  }
  for (Symbol name : region->module_names) {
    if (locals.find(name) != nullptr) return FrameRun::NotRun;
  }
  const uint64_t count = run.instruction_count;
  const uint64_t ticks = run.loop_tick_count;
  FrameRunner runner(state, 0);
  if (!runner.run_body(*region, frame)) {
    run.instruction_count = count;
    run.loop_tick_count = ticks;
    runner.give_back_err();
    runner.give_back_statics();
    runner.give_back_module_values();
    runner.give_back_cells();
    if (LoopRegions::Entry* again = run.loop_regions.find(&loop)) note_give_up(again->give_ups);
    return FrameRun::NotRun;
  }
  runner.keep_cells();
  if (const SourceSpan* span = runner.last_span()) run.current_span = *span;
  // Each variable gets what a read of its slot gives: a counter the loop stepped in place is a
  // number of its declared type again.
  for (size_t i = 0; i < region->slots.size(); ++i) {
    if (region->slots[i].name == kNoSymbol) continue;
    Value value;
    read_frame_slot(*region, static_cast<uint16_t>(i), slots, value);
    locals.set(region->slots[i].name, std::move(value));
  }
  return FrameRun::Ran;
}

}  // namespace vorpane
