// The Python object behind class Vm, shared by the files that implement its methods.
#pragma once

#include "python/py_ref.h"
#include "vm/vm_state.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

namespace vorpane::py {

struct VmFields {
  VmState state;
  std::optional<uint64_t> default_timeout_ms;  // never 0
  std::optional<std::string> last_outcome;
  // 0 = free, all bits set = held exclusively, n = held by n shared borrows.
  std::atomic<uintptr_t> borrow{0};
};

struct VmObject {
  PyObject_HEAD
  VmFields fields;
};

inline VmFields& vm_fields(PyObject* self) { return reinterpret_cast<VmObject*>(self)->fields; }

}  // namespace vorpane::py
