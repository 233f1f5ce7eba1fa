// The frame every Vm method runs in: argument matching, the borrow, conversion of each argument by
// its kind, the optional sheet, and the release of the borrow on every path. A method is then a
// declaration (name, doc with text signature, borrow, parameters) plus a body.
#pragma once

#include "python/py_ref.h"
#include "python/vm_object.h"
#include "types/cancellation.h"

#include <absl/container/inlined_vector.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vorpane::py {

enum class ArgKind : uint8_t {
  Text,      // str or a subclass
  Path,      // str or a subclass without a NUL character; read with text()
  Flag,      // bool, or numpy's boolean scalar
  U32,       // int or __index__, 0 ..= 2^32 - 1
  U64,       // 0 ..= 2^64 - 1
  I32,
  I64,
  Number,    // float, or anything that converts to float
  Mapping,   // dict or a subclass (read later by the body)
  TextList,  // a sequence other than str, each item a str
  Handle,    // a ReadCancellation
  Any,       // taken as it is; the body converts it
};

enum class Borrow : uint8_t { Shared, Exclusive };

// What a parameter takes when it is not passed. A parameter whose default is None counts as not
// given both when omitted and when None; any other default applies only when omitted, and an
// explicit None is then a conversion failure.
struct ArgDefault {
  enum class Kind : uint8_t { Required, None, Bool, Int, Str } kind = Kind::Required;
  bool flag = false;
  int64_t number = 0;
  const char* text = nullptr;

  static constexpr ArgDefault required() { return {}; }
  static constexpr ArgDefault none() { return {Kind::None}; }
  static constexpr ArgDefault of(bool v) { return {Kind::Bool, v}; }
  static constexpr ArgDefault of(int64_t v) { return {Kind::Int, false, v}; }
  static constexpr ArgDefault of(const char* v) { return {Kind::Str, false, 0, v}; }
};

struct MethodParam {
  const char* name;
  ArgKind kind;
  ArgDefault def = ArgDefault::required();
  // An explicit None leaves the slot empty (not given) instead of failing the conversion: a
  // required handle that may be None, or a budget whose None disables it while omitting it keeps
  // the default.
  bool none_allowed = false;
};

// The parameter list of a method whose only argument is the optional sheet name.
inline constexpr MethodParam kSheetParam[] = {{"sheet", ArgKind::Text, ArgDefault::none()}};

using ArgValue = std::variant<std::monostate, std::string, bool, uint64_t, int64_t, double, PyObject*,
                              std::vector<std::string>, CancellationHandle>;

// The converted arguments, one per parameter, in parameter order. Most methods take a handful, held
// in place: a call allocates nothing for them.
class MethodArgs {
 public:
  explicit MethodArgs(size_t n) : values_(n) {}
  ArgValue& slot(size_t i) { return values_[i]; }

  [[nodiscard]] bool given(size_t i) const { return !std::holds_alternative<std::monostate>(values_[i]); }
  [[nodiscard]] const std::string& text(size_t i) const { return std::get<std::string>(values_[i]); }
  [[nodiscard]] std::optional<std::string_view> opt_text(size_t i) const {
    if (!given(i)) return std::nullopt;
    return std::string_view(text(i));
  }
  [[nodiscard]] bool flag(size_t i) const { return std::get<bool>(values_[i]); }
  [[nodiscard]] uint64_t u64(size_t i) const { return std::get<uint64_t>(values_[i]); }
  [[nodiscard]] uint32_t u32(size_t i) const { return static_cast<uint32_t>(u64(i)); }
  [[nodiscard]] int64_t i64(size_t i) const { return std::get<int64_t>(values_[i]); }
  [[nodiscard]] int32_t i32(size_t i) const { return static_cast<int32_t>(i64(i)); }
  [[nodiscard]] double number(size_t i) const { return std::get<double>(values_[i]); }
  // Mapping and Any: a borrowed reference, valid for the call.
  [[nodiscard]] PyObject* object(size_t i) const { return std::get<PyObject*>(values_[i]); }
  [[nodiscard]] const std::vector<std::string>& texts(size_t i) const {
    return std::get<std::vector<std::string>>(values_[i]);
  }
  [[nodiscard]] const CancellationHandle& handle(size_t i) const { return std::get<CancellationHandle>(values_[i]); }

 private:
  absl::InlinedVector<ArgValue, 6> values_;
};

// The parameters that name a place on the sheet's grid, checked by the frame after conversion and
// refused with ValueError as a write to that place is: a read never answers None for a cell, row or
// column the grid does not have.
enum class GridPosition : uint8_t {
  None,
  Cell,    // parameters 0 and 1: row and column
  Row,     // parameter 0
  Column,  // parameter 0
};

struct VmMethod {
  const char* name;
  const char* doc;  // begins with the text signature, a line "--" and an empty line
  Borrow borrow;
  std::span<const MethodParam> params;
  // Runs under the borrow with the converted arguments; returns a new reference, or nullptr with an
  // exception set. A Shared method must only read the state.
  PyObject* (*body)(VmFields& vm, const MethodArgs& args);
  // A structural or layout edit: it takes one undo point of its own (with the sheet list, names and
  // per-sheet records), dropped again when it raises.
  bool layout_undo_point = false;
  GridPosition position = GridPosition::None;
};

struct VmProperty {
  const char* name;
  const char* doc;
  PyObject* (*body)(VmFields& vm);  // runs under the shared borrow
};

PyObject* vm_method_call(const VmMethod& method, PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                         PyObject* kwnames);
PyObject* vm_property_get(PyObject* self, void* property);

template <const VmMethod& M>
PyObject* vm_method_entry(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return vm_method_call(M, self, args, nargs, kwnames);
}

template <const VmMethod& M>
PyMethodDef vm_method_def() {
  return {M.name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(vm_method_entry<M>)),
          METH_FASTCALL | METH_KEYWORDS, M.doc};
}

// Holds a borrow of the Vm for a scope. `ok()` is false (with RuntimeError set) when refused.
class VmBorrow {
 public:
  VmBorrow(VmFields& vm, Borrow kind) : VmBorrow(vm.borrow, kind) {}
  // The same borrow over another object's state (0 free, all bits set exclusive, n shared).
  VmBorrow(std::atomic<uintptr_t>& state, Borrow kind);
  ~VmBorrow();
  VmBorrow(const VmBorrow&) = delete;
  VmBorrow& operator=(const VmBorrow&) = delete;
  [[nodiscard]] bool ok() const { return held_; }

 private:
  std::atomic<uintptr_t>& state_;
  Borrow kind_;
  bool held_ = false;
};

// Whether (row, col) lies on the grid; false with the ValueError a write there raises.
bool check_cell_coordinates(uint32_t row, uint32_t col);

// The sheet argument (not given: the active sheet) to its key; ValueError "Sheet '{}' not found".
bool resolve_sheet_argument(const VmFields& vm, std::optional<std::string_view> sheet, std::string& key);

}  // namespace vorpane::py
