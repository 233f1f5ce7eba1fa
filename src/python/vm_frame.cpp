/*
 * Carries a Python call on a Vm through to its C++ body and turns the outcome back into a Python
 * result or exception. vm_method_call matches the raw arguments to the declared parameters, takes
 * the borrow, converts each argument into a MethodArgs slot, checks the grid position and then
 * runs the body; the order decides which error a bad call reports. The borrow is one atomic word
 * shared by all calls on the same object, so a conflicting call is refused with RuntimeError and
 * does not wait. Helpers here signal failure by returning false or nullptr with a Python exception
 * set, and callers pass that straight on.
 */
#include "python/vm_frame.h"

#include "vm/workbook_ops/cell_writes.h"
#include "vm/workbook_ops/edit_history.h"

#include "python/arg_convert.h"
#include "python/call_args.h"
#include "python/read_cancellation.h"
#include "python/vm_errors.h"
#include "workbook/grid_limits.h"
#include "workbook/sheet_registry.h"

#include <fmt/format.h>

#include <cstring>
#include <exception>
#include <new>

namespace vorpane::py {
namespace {

// Shared borrows count up from 0 in the same word, so this largest value stays clear of any
// realistic count.
constexpr uintptr_t kExclusive = ~uintptr_t{0};
constexpr char kMsgAlreadyBorrowed[] = "Already borrowed";
constexpr char kMsgAlreadyMutablyBorrowed[] = "Already mutably borrowed";

// Goes through __index__, so a float is refused, not truncated. Two overflows end in the same
// OverflowError: with the I32 bounds, 2147483648 fits a long long but exceeds max, while 2**70
// does not fit at all and sets `overflow`.
bool convert_signed(PyObject* obj, int64_t min, int64_t max, int64_t& out) {
  if (!PyIndex_Check(obj)) return argument_type_error("int", obj);
  PyRef index = PyRef::steal(PyNumber_Index(obj));
  if (!index) return false;
  int overflow = 0;
  long long v = PyLong_AsLongLongAndOverflow(index.get(), &overflow);
  // -1 is also a legal value, so only a pending exception makes it a failure. An overflow returns
  // -1 without an exception and is caught by the next test.
  if (v == -1 && PyErr_Occurred()) return false;
  if (overflow != 0 || v < min || v > max) {
    PyErr_SetString(PyExc_OverflowError, "out of range integral type conversion attempted");
    return false;
  }
  out = v;
  return true;
}

// Each case must store the variant alternative that the matching MethodArgs accessor reads, since
// std::get throws on any other. The narrow kinds therefore share the wide slots: U32 is held as
// uint64_t and I32 as int64_t.
bool convert_argument(const MethodParam& p, PyObject* obj, ArgValue& out) {
  switch (p.kind) {
    case ArgKind::Text: {
      std::string s;
      if (!convert_text(obj, s)) return false;
      out = std::move(s);
      return true;
    }
    case ArgKind::Path: {
      std::string s;
      if (!convert_path(obj, s)) return false;
      out = std::move(s);
      return true;
    }
    case ArgKind::Flag: {
      if (!PyBool_Check(obj) && !is_numpy_bool(obj)) return argument_type_error("bool", obj);
      int truth = PyObject_IsTrue(obj);
      if (truth < 0) return false;
      out = truth != 0;
      return true;
    }
    case ArgKind::U32:
    case ArgKind::U64: {
      uint64_t v = 0;
      if (!convert_u64(obj, v)) return false;
      // Keeps the cast in MethodArgs::u32 lossless: 4294967296 would otherwise reach the body as
      // 0.
      if (p.kind == ArgKind::U32 && v > UINT32_MAX) {
        PyErr_SetString(PyExc_OverflowError, "out of range integral type conversion attempted");
        return false;
      }
      out = v;
      return true;
    }
    case ArgKind::I32:
    case ArgKind::I64: {
      int64_t v = 0;
      const bool narrow = p.kind == ArgKind::I32;
      if (!convert_signed(obj, narrow ? INT32_MIN : INT64_MIN, narrow ? INT32_MAX : INT64_MAX, v)) return false;
      out = v;
      return true;
    }
    case ArgKind::Number: {
      double d = PyFloat_AsDouble(obj);
      // -1.0 doubles as the error return, so a real -1.0 passes because no exception is pending.
      if (d == -1.0 && PyErr_Occurred()) return false;
      out = d;
      return true;
    }
    case ArgKind::Mapping:
      if (!PyDict_Check(obj)) return argument_type_error("dict", obj);
      // Stored without taking a reference; the caller's argument keeps the object alive for the
      // duration of the call.
      out = obj;
      return true;
    case ArgKind::TextList: {
      // A str is itself a sequence of str, so without this test "abc" would be taken as three
      // items.
      if (PyUnicode_Check(obj) || !PySequence_Check(obj)) return argument_type_error("a sequence of str", obj);
      PyRef seq = PyRef::steal(PySequence_Fast(obj, "must be a sequence of str"));
      if (!seq) return false;
      std::vector<std::string> items;
      const Py_ssize_t n = PySequence_Fast_GET_SIZE(seq.get());
      items.reserve(static_cast<size_t>(n));
      for (Py_ssize_t i = 0; i < n; ++i) {
        std::string s;
        if (!convert_text(PySequence_Fast_GET_ITEM(seq.get(), i), s)) return false;
        items.push_back(std::move(s));
      }
      out = std::move(items);
      return true;
    }
    case ArgKind::Handle:
      if (!is_read_cancellation(obj)) return argument_type_error("ReadCancellation", obj);
      out = read_cancellation_flag(obj);
      return true;
    case ArgKind::Any:
      out = obj;
      return true;
  }
  return false;
}

// Runs for omitted parameters alone. A default of None writes nothing, which leaves the slot at
// std::monostate and makes given() false.
void apply_default(const MethodParam& p, ArgValue& out) {
  const ArgDefault& d = p.def;
  switch (d.kind) {
    case ArgDefault::Kind::Bool:
      out = d.flag;
      break;
    case ArgDefault::Kind::Int:
      // In the slot type the parameter's kind reads back.
      if (p.kind == ArgKind::U32 || p.kind == ArgKind::U64) {
        out = static_cast<uint64_t>(d.number);
      } else if (p.kind == ArgKind::Number) {
        out = static_cast<double>(d.number);
      } else {
        out = d.number;
      }
      break;
    case ArgDefault::Kind::Str:
      out = std::string(d.text);
      break;
    default:
      break;  // Required cannot be missing here; None leaves the slot empty
  }
}

}  // namespace

VmBorrow::VmBorrow(std::atomic<uintptr_t>& state, Borrow kind) : state_(state), kind_(kind) {
  if (kind == Borrow::Exclusive) {
    uintptr_t expected = 0;
    // The strong form is needed because there is no retry: a spurious failure would be reported as
    // a borrow conflict.
    held_ = state_.compare_exchange_strong(expected, kExclusive, std::memory_order_acquire);
    if (!held_) PyErr_SetString(PyExc_RuntimeError, kMsgAlreadyBorrowed);
    return;
  }
  // The relaxed load is just a first guess. A failed exchange reloads `cur`, so the loop retries
  // with the new count, or ends once an exclusive holder appears. Two readers take the word from 0
  // to 1 to 2.
  uintptr_t cur = state_.load(std::memory_order_relaxed);
  while (cur != kExclusive) {
    if (state_.compare_exchange_weak(cur, cur + 1, std::memory_order_acquire)) {
      held_ = true;
      return;
    }
  }
  PyErr_SetString(PyExc_RuntimeError, kMsgAlreadyMutablyBorrowed);
}

VmBorrow::~VmBorrow() {
  // A refused borrow changed nothing, so releasing here would free or miscount somebody else's.
  if (!held_) return;
  if (kind_ == Borrow::Exclusive) {
    state_.store(0, std::memory_order_release);
  } else {
    state_.fetch_sub(1, std::memory_order_release);
  }
}

namespace {

// The display name of a method as its messages give it: "Vm.set_cell()".
std::string method_display_name(const VmMethod& method) { return fmt::format("Vm.{}()", method.name); }

// Matches the call's arguments to the method's parameters (`raw`, one slot per parameter). A call
// that passes only positional arguments, all required ones among them, cannot fail and skips the
// general matching, which builds the parameter list and the display name its messages need.
bool match_method_arguments(const VmMethod& method, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                            PyObject** raw) {
  const size_t n = method.params.size();
  if (kwnames == nullptr && static_cast<size_t>(nargs) <= n) {
    size_t i = 0;
    for (; i < static_cast<size_t>(nargs); ++i) raw[i] = args[i];
    // Stops at the first required parameter that was not passed. With two required parameters and
    // two defaulted ones, one positional argument stops at i = 1, not 4, and the general matching
    // below reports the error.
    for (; i < n && method.params[i].def.kind != ArgDefault::Kind::Required; ++i) raw[i] = nullptr;
    if (i == n) return true;
  }
  absl::InlinedVector<Param, 8> params;
  for (const MethodParam& p : method.params) params.push_back({p.name, p.def.kind == ArgDefault::Kind::Required});
  const std::string display = method_display_name(method);
  return match_fastcall(Signature{display.c_str(), params}, args, nargs, kwnames, raw);
}

bool line_on_grid(uint32_t index, uint32_t limit, const char* message) {
  if (index >= 1 && index <= limit) return true;
  raise_failure(PyExc_ValueError, message);
  return false;
}

// A method that sets a position must declare the parameters read here as U32 and leave none of
// them empty, because u32() throws on an empty slot and this check runs ahead of the frame's try
// block.
bool check_grid_position(GridPosition position, const MethodArgs& a) {
  switch (position) {
    case GridPosition::None:
      return true;
    case GridPosition::Cell:
      return check_cell_coordinates(a.u32(0), a.u32(1));
    case GridPosition::Row:
      return line_on_grid(a.u32(0), kMaxSheetRows, kMsgRowOutOfGrid);
    case GridPosition::Column:
      return line_on_grid(a.u32(0), kMaxSheetCols, kMsgColOutOfGrid);
  }
  return true;
}

}  // namespace

bool check_cell_coordinates(uint32_t row, uint32_t col) {
  if (row >= 1 && row <= kMaxSheetRows && col >= 1 && col <= kMaxSheetCols) return true;
  raise_failure(PyExc_ValueError, msg_cell_coordinates(row, col));
  return false;
}

PyObject* vm_method_call(const VmMethod& method, PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                         PyObject* kwnames) {
  // Step 1: the argument list, before anything else.
  absl::InlinedVector<PyObject*, 8> raw(method.params.size());
  if (!match_method_arguments(method, args, nargs, kwnames, raw.data())) return nullptr;

  // Step 2: the borrow, before any argument is converted.
  VmFields& vm = vm_fields(self);
  // Conversion may run Python code such as __index__ or __float__, which can call back into the
  // same Vm. With the borrow already held, a conflicting inner call is refused before it can touch
  // the state.
  VmBorrow borrow(vm, method.borrow);
  if (!borrow.ok()) return nullptr;

  // Step 3: conversions in parameter order; the first failure raises with a note naming it.
  MethodArgs converted(method.params.size());
  for (size_t i = 0; i < method.params.size(); ++i) {
    const MethodParam& p = method.params[i];
    PyObject* obj = raw[i];
    if (obj == nullptr) {
      apply_default(p, converted.slot(i));
      continue;
    }
    // The slot stays empty and the body sees given() as false. A None that neither condition
    // admits goes on to the conversion for its kind.
    if (obj == Py_None && (p.def.kind == ArgDefault::Kind::None || p.none_allowed)) continue;
    if (!convert_argument(p, obj, converted.slot(i))) {
      annotate_argument(method_display_name(method).c_str(), p.name);
      return nullptr;
    }
  }
  if (!check_grid_position(method.position, converted)) return nullptr;
  // Steps 4 to 7 are the body's; the borrow is released when `borrow` goes out of scope. Nothing
  // thrown inside may unwind into the interpreter: memory exhaustion becomes MemoryError, anything
  // else the invariant error.
  try {
    if (method.layout_undo_point) {
      LayoutUndoPoint point(vm.state);
      PyObject* result = method.body(vm, converted);
      // Success is judged by the returned pointer alone, so a body must return nullptr whenever it
      // has set an exception; otherwise the undo point of a failed edit would be kept.
      point.settle(result != nullptr);
      return result;
    }
    return method.body(vm, converted);
  } catch (const std::bad_alloc&) {
    // Drops any exception the body had set before it threw, so the one raised here stands alone.
    PyErr_Clear();
    return PyErr_NoMemory();
  } catch (const std::exception& e) {
    PyErr_Clear();
    return raise_failure(invariant_error_type(), e.what());
  } catch (...) {
    PyErr_Clear();
    return raise_failure(invariant_error_type(), "unknown C++ exception");
  }
}

// `closure` must point to a VmProperty that outlives the type. Property bodies must not throw, as
// the handlers that translate C++ exceptions belong to vm_method_call.
PyObject* vm_property_get(PyObject* self, void* closure) {
  const auto* property = static_cast<const VmProperty*>(closure);
  VmFields& vm = vm_fields(self);
  VmBorrow borrow(vm, Borrow::Shared);
  if (!borrow.ok()) return nullptr;
  return property->body(vm);
}

// `key` is written on success alone; on failure it keeps its old value and the ValueError carries
// the resolver's own text.
bool resolve_sheet_argument(const VmFields& vm, std::optional<std::string_view> sheet, std::string& key) {
  auto resolved = resolve_sheet_key(vm.state.workbook, sheet);
  if (!resolved) {
    raise_failure(PyExc_ValueError, resolved.error());
    return false;
  }
  key = std::move(*resolved);
  return true;
}

}  // namespace vorpane::py
