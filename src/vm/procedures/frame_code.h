// A procedure compiled once, at install, into a form whose parameters, result and local variables
// are slots of a frame: the small procedures a macro calls per row or per cell (Fib, AddOne, a
// rate, a rounding, a grading or a labelling helper, a counter). A body qualifies when it only
// declares numeric, Date, String or Variant locals (Static ones too), arrays of those (with
// constant bounds, or none) and constants at its top, takes its arguments by value, by reference,
// as Optionals or as a ParamArray, assigns its own names and the elements of the arrays they hold,
// ReDims them, branches with If, Select Case and GoTo, loops with For, Do and For Each (over an
// array a variable holds or a call gives), leaves with Exit, may turn On Error Resume Next or GoTo
// a handler on and read and clear Err, and computes with literals, its own names, the module's
// constants and variables (read when it runs), operators, the elements of arrays its variables
// hold, the active sheet's cells (Cells(r, c), Range("A1")) and a named sheet's (ws.Cells(r, c),
// Worksheets("Data").Cells(r, c)), calls of other Functions and Subs (as statements too) and of
// VBA's builtins over values (Split and Array among them), and may write such cells
// (Cells(r, c) = v, ws.Cells(r, c) = v) and store into its module's variables (total = total + x):
// nothing it changes lies past its frame but its Static variables (every variable of a Static
// procedure), kept when the call ends, the cells it writes and the module-level variables it
// stores into (frame_run.h tells how a frame that gives up after changing them leaves them). A
// class's member qualifies the same way, its module's variables being Me's fields, as long as it
// calls no other member of its class (which goes through Me). Such a call then needs no set-aside
// of the caller's names and no name lookups for its own (frame_run.h runs it). Any other
// procedure has no frame code and runs as before.
#pragma once

#include "parser/expr.h"
#include "parser/stmt.h"
#include "types/value.h"
#include "vm/engine/scalar_type.h"
#include "vm/engine/source_span.h"
#include "vm/engine/symbols.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vorpane {

class ModuleCode;
class LocalValues;
struct ProcEntry;
struct Stmt;

struct FrameSlot {
  Symbol name = kNoSymbol;  // none for a For's hidden bounds
  DeclaredType declared;  // what a store into the slot converts to (none for a Variant)
  // The kind a declared integer variable's number counts as in arithmetic (number_kind_of); Plain
  // for any other slot, whose value brings its own kind as a Variant does.
  uint8_t operand_kind = 0;
  Value initial;  // a local's or the result's value when the body starts (a parameter's is its argument)
  // An implicit variable of the procedure (a name it assigns that nothing declares): a Variant
  // that starts with nothing stored in it (kUnset, a value no store leaves in a slot), whose reads
  // (FrameExpr::Kind::Implicit) give up until something is, as the general road's read of it fails.
  bool implicit = false;
  static Value unset() noexcept { return Value::error(ErrorCode::Null); }
};

// The sheet of a sheet-qualified cell (ws.Cells(r, c), Worksheets("Data").Cells(r, c),
// ActiveSheet.Cells(r, c)), resolved where the cell is read or written, as the statement step
// resolves it. Active: the active sheet. Variable: the Worksheet the object variable `name` holds
// (any other object, or none, gives up); `outside` in a procedure's frame, where the caller's names
// are still bound: a caller's variable of the name gives up, as the procedure does not see it.
// Named: the sheet whose name, or position in tab order, the frame expression `expr` gives. With
// (a loop region's .Cells(r, c)): the Worksheet the innermost With block of the region's procedure
// holds (a Range's cells count from the Range: any other object gives up). A sheet that does not
// exist gives up (the general road tells it).
struct FrameSheet {
  enum class Kind : uint8_t { Active, Variable, Named, With };
  Kind kind = Kind::Active;
  bool outside = false;
  Symbol name = kNoSymbol;
  uint32_t expr = 0;
};

struct FrameExpr {
  // Outer: a name read from outside the frame (`name`), resolved when it runs. Err: a property
  // of Err (`err`): a frame gives up on every failure, so Err holds what it held when the frame
  // started, or nothing once the frame cleared it.
  // Element: an element of the array a slot holds (`slot`), its subscripts the arguments (`left`,
  // `right` as a Call's).
  // Sheet: a read of a cell in a form the parser gives its own kind (`read`): Cells(r, c) or
  // Cells(r, c).Value, its row `left` and column `right`; the same on the sheet
  // FrameCode::sheets[`sheet`] (SheetCellsRead: ws.Cells(r, c), .Value, .Value2 when `value2`; a
  // With block's .Cells(r, c), .Cells(r, c).Value and .Value2 count as one);
  // Range("A1") and its properties, the node `left` of the module's code, read as the general road
  // reads it.
  // Implicit: a read of the implicit variable in slot `slot` (FrameSlot::implicit).
  enum class Kind : uint8_t { Literal, Slot, Binary, Neg, Not, Call, Outer, Err, Element, Sheet, Implicit };
  Kind kind = Kind::Literal;
  BinaryOp op = BinaryOp::Add;  // Binary
  bool integer_literal = false;  // Literal: an Integer literal, which counts as declared
  bool leaves = false;           // Binary: both operands are literals or slots, read in place
  // Call: some argument calls a Function, whose call may make plans of its own (the call's plan
  // is read before its arguments are evaluated).
  bool calls_in_arguments = false;
  uint16_t slot = 0;             // Slot, Implicit
  uint16_t site = 0;             // Call: the call's number among the code's calls
  uint32_t left = 0;             // Binary, Neg, Not: operand; Call: first argument in FrameCode::arguments
  uint32_t right = 0;            // Binary: operand; Call: the number of arguments
  // Call: a call statement (Call P(x), P x): it reaches a Function or a Sub of the name, never a
  // builtin, and its result is not used.
  bool statement = false;
  ExprKind err = ExprKind::ErrNumber;  // Err: the property read
  ExprKind read = ExprKind::CellsRead;  // Sheet: CellsRead, SheetCellsRead or RangeRead
  bool value2 = false;                  // Sheet (SheetCellsRead): .Value2, a date read as its serial
  // Outer in a class's member: the name is Me's field of a value type (kFieldOf + the number kind
  // its declared type gives its numbers, kKindPlain for a Variant); 0 for any other name.
  uint8_t field = 0;
  static constexpr uint8_t kFieldOf = 1;
  uint32_t sheet = 0;                   // Sheet (SheetCellsRead): FrameCode::sheets[sheet]
  Symbol name = kNoSymbol;       // Call: the called name; Outer: the name read; Element: the slot's name
  IdRange args;                  // Call: the written argument list, as the module holds it (it keys the plan)
  TextRef text;                  // Call: the name as written
  Value literal;                 // Literal
};

// An argument of a call: its expression, and the caller's slot when it is written as a bare name
// (which a ByRef parameter binds).
struct FrameArgument {
  static constexpr uint32_t kOmitted = UINT32_MAX;  // an argument left out in the middle: F(1, , 3)
  uint32_t expr = 0;
  int32_t bare_slot = -1;
  bool constant = false;  // the bare name is a Const of the procedure (bare_slot -1): passed as a copy
};

// One step of a body. The statements stand in order, an If's branches laid out one after another
// with jumps between them, so that a body runs as one loop over its steps.
struct FrameOp {
  enum class Kind : uint8_t {
    // A statement with nothing to do when it runs: a leading Dim (its slot is made at the call's
    // start), a Do loop's own statement.
    Declare,
    Assign,   // `slot` = `expr`
    // Const `slot` = `expr` (a leading Const of the procedure): the value converted to the written
    // type `scalar`, into a slot nothing stores into again.
    Const,
    Call,     // a call statement, the call `expr`
    // On Error Resume Next, On Error GoTo 0 or -1, Err.Clear: Err cleared. A failure under any of
    // them gives the call to the general road, which traps it.
    ClearErr,
    Append,   // `slot` = `slot` & `expr`
    Branch,   // an If's or an ElseIf's condition `expr`: the next step when it holds, else `target`
    Jump,     // the end of an If's branch: on to `target`, past the If
    Exit,     // Exit Function or Exit Sub
    // For `slot` = `expr` To `end` Step `step`: the bounds (whole numbers) read once into the
    // hidden slots `last_slot` and `step_slot`, the counter stored, and on to the next step (the
    // loop's ForTick) while the counter has not passed the end, else to `target`, past the loop.
    ForStart,
    ForTick,  // a pass of the loop begins: the loop's own tick of the instruction count
    ForNext,  // the counter stepped from what it holds; back to `target` (the ForTick) while in range
    // Select Case `expr`: the selector read once into the hidden slot `slot`. Each Case test
    // follows (`test`, `op`; its value `expr`, a range's end `end`), on to `target` (its arm's
    // body) when it matches the selector; after an arm's tests a Jump to the next arm's.
    Select,
    Case,
    // A Do loop's While or Until condition `expr` (`until`), read where the loop stands (no
    // statement of its own): on to the next step while the loop goes on, else to `target`.
    LoopTest,
    // Exit For or Exit Do: a statement, then on to `target`, past its loop; GoTo a label: on to
    // the label's own step.
    Leave,
    // For Each `slot` In a variable (the slot `end`) or a call (`expr`, `walks_call`) giving an
    // array of one dimension: the array
    // kept in the hidden slot `last_slot` (the loop walks what it held when the loop began) and
    // the position in `step_slot`. ForEachNext stores the next element into `slot` and goes on to
    // the body, or on to `target` past the loop when none is left; the body ends with a Jump back
    // to it. A For Each has no tick of its own per pass, as on the statement step.
    ForEach,
    ForEachNext,
    // Dim `slot`(bounds) [As T] among the leading declarations: an array of the bounds (each
    // dimension two of FrameCode::arguments from `first`, `count` dimensions: its lower bound,
    // kNoBound for Option Base's, and its upper), its elements the default of the slot's element
    // type, made where the statement stands; `Dim a()` (no dimension) an array of none.
    DimArray,
    // ReDim [Preserve] `slot`(bounds): as DimArray's bounds, the array replaced (`preserve`: its
    // elements kept as far as the new bounds reach).
    ReDim,
    // `slot`(subscripts) = `expr`: the value read first, then the subscripts (`first`, `count`
    // arguments), then the element of the array the slot holds stored, converted to the slot's
    // element type.
    StoreElement,
    // A statement that always fails where the frame reaches it (Err.Raise, a Resume outside a
    // handler): the frame gives up, and the general road runs the call and tells the failure.
    GiveUp,
    // Static `slot` among the leading declarations: the value the procedure's last call left in
    // the variable (FrameCode::statics[`first`]) into its slot, which keeps its initial value at
    // the first call. A line of several is one statement, counted at its first.
    Static,
    // The end of a body with Static variables (its Exits go here): the variables kept for the
    // next call (FrameCode::statics), then the call ends.
    KeepStatics,
    // Cells(r, c) = `expr` (or .Value, .Value2, .Formula): the row `first` and the column `end`
    // read, then the value, entered into the active sheet's cell as the statement step enters it;
    // ws.Cells(r, c) = `expr` the same into the cell of FrameCode::sheets[`sheet`], resolved first;
    // a With block's .Cells(r, c) = `expr` (`value_first`) reads the value before the sheet and
    // the cell, as its statement step does.
    WriteCell,
    // `name` = `expr`, a module-level variable of a procedure's frame (a name no slot has, which
    // the procedure does not make its own): stored into where it lies, as the general road's Let
    // stores it (frame_module_values.h).
    StoreModule,
  };
  static constexpr uint32_t kNoStep = UINT32_MAX;  // a For without Step counts by 1
  static constexpr uint32_t kNoBound = UINT32_MAX;  // a dimension written without its lower bound
  static constexpr uint32_t kActiveSheet = UINT32_MAX;  // WriteCell: Cells(r, c) = v
  Kind kind = Kind::Declare;
  // A statement of its own, counted, budgeted and polled as the statement step does it. An ElseIf's
  // Branch is not (its line is the run's current statement while its condition is read); a Jump
  // is no statement at all.
  bool counts = true;
  uint16_t slot = 0;
  uint16_t last_slot = 0;  // ForStart, ForNext
  uint16_t step_slot = 0;  // ForStart, ForNext
  uint32_t expr = 0;
  uint32_t end = 0;          // ForStart; ForEach: the slot of the variable walked; WriteCell: the column
  uint32_t step = kNoStep;   // ForStart
  uint32_t target = 0;
  bool until = false;                       // LoopTest: the loop goes on while the condition fails
  bool walks_call = false;                  // ForEach: the array is what the call `expr` gives
  bool preserve = false;                    // ReDim Preserve
  bool value_first = false;                 // WriteCell: the value read before the cell
  // DimArray, ReDim, StoreElement: the first of their arguments; Static: the variable; WriteCell: the row
  uint32_t first = 0;
  uint32_t count = 0;  // DimArray, ReDim: the dimensions; StoreElement: the subscripts
  uint32_t sheet = kActiveSheet;  // WriteCell: FrameCode::sheets[sheet], or the active sheet
  Symbol name = kNoSymbol;        // StoreModule: the variable
  // StoreModule in a class's member: the name is Me's field of a value type, declared `scalar`
  // (None for a Variant).
  bool field = false;
  CaseTestKind test = CaseTestKind::Value;  // Case
  BinaryOp op = BinaryOp::Eq;               // Case: an Is test's operator
  ScalarType scalar = ScalarType::None;     // Const; StoreModule: a field's declared type
  SourceSpan span;
};

struct FrameCode {
  static constexpr size_t kMaxSlots = 16;
  const ModuleCode* code = nullptr;
  std::vector<FrameSlot> slots;  // the parameters in order, then the result (a Function), then the locals
  uint16_t param_count = 0;
  int32_t result_slot = -1;      // -1 for a Sub
  // Parallel to the parameters: whether the body stores into the parameter or hands it on by name
  // to a call, which may store into it (a ByRef argument's variable then changes).
  std::vector<bool> param_assigned;
  // Parallel to the parameters: an Optional's value when its argument is left out, an expression
  // of this code over literals (a literal Empty for a typed Optional without a default, which its
  // type turns into its default), converted to the parameter's type at the call; kNoDefault where
  // a left-out argument is not held (a required parameter, an Optional Variant without a default,
  // which is missing, a default naming a constant).
  static constexpr uint32_t kNoDefault = UINT32_MAX;
  std::vector<uint32_t> defaults;
  // The fewest arguments a call may give: every parameter from this one on has a default held (a
  // ParamArray may gather none).
  uint16_t fewest_arguments = 0;
  // The last parameter is a ParamArray: its slot holds the list of the arguments past the others.
  bool param_array = false;
  // The procedure's Static variables: their slots and the keys the run keeps their values under
  // from one call to the next (the procedure's name and the variable's, as the general road keys
  // them). A call that ends saves them (KeepStatics); a frame that gives up puts back what it
  // saved.
  struct StaticVariable {
    uint16_t slot = 0;
    std::pair<std::string, std::string> key;
  };
  std::vector<StaticVariable> statics;
  std::vector<FrameOp> ops;  // the body
  // Whether the code makes texts: it declares a String, reads a text literal or joins texts (a
  // loop region always counts as one: its variables come in with what they hold). The slots of
  // other code start as slots of numbers, which are not taken apart until a text comes in.
  bool texts = false;
  // The code has Static variables (`statics`): it calls no procedure on the frame, since a slot
  // is not the one variable a recursive call would share with it.
  bool keeps_statics = false;
  // The code of a class's member, whose names that are no variables of its own are Me's fields.
  bool of_class = false;
  // A loop region's counter (compile_loop_region): the one slot the loop may find unbound.
  uint16_t region_counter = 0;
  // A loop region's slots whose elements it stores: each holds its local's array, which the first
  // store copies (the local keeps what it held until the region is done). The region runs only
  // when each such array is no larger than its loop's passes make that copy worth.
  std::vector<uint16_t> region_stores;
  std::vector<FrameExpr> exprs;
  std::vector<FrameArgument> arguments;
  std::vector<FrameSheet> sheets;  // the sheets of its sheet-qualified cells
  // A loop region's names that are its module's variables or constants, read and stored where they
  // lie: the region runs only while no local of its procedure holds one of them.
  std::vector<Symbol> module_names;
};

// The values a frame holds: numbers, Booleans, dates, texts, arrays of values and Empty.
[[gnu::always_inline]] inline bool frame_value(const Value& v) {
  constexpr auto bit = [](ValueTag tag) { return 1u << static_cast<unsigned>(tag); };
  constexpr uint32_t kHeld = bit(ValueTag::Integer) | bit(ValueTag::Float) | bit(ValueTag::Boolean) |
                             bit(ValueTag::Empty) | bit(ValueTag::Str) | bit(ValueTag::Date) | bit(ValueTag::Array) |
                             bit(ValueTag::VbaArray);
  return (kHeld & bit(v.tag())) != 0;
}

// The frame code of the procedure, or null when its body or declarations take any form the frame
// does not hold. `entry` is complete but for its frame code.
std::shared_ptr<const FrameCode> compile_frame_code(const ProcEntry& entry, SymbolTable& symbols);

// A For statement of the running code compiled as a loop region: frame code whose slots are the
// names the loop reads and assigns (each with the declaration `locals` gives it now), but for the
// names no local holds that `module_named` tells are the running module's variables or constants,
// and whose one step is the loop itself, not counted again (the statement step counted the For).
// A loop whose names are the running procedure's locals and its module's then runs on a frame of
// their values, given back to them when it is done. Null when the loop takes any form a frame does
// not hold, or a Function's name it calls is also one of its variables.
std::shared_ptr<const FrameCode> compile_loop_region(const ModuleCode& code, const Stmt& loop, SymbolTable& symbols,
                                                     const LocalValues& locals,
                                                     const std::function<bool(Symbol)>& module_named);

}  // namespace vorpane
