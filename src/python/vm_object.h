// The Python object behind class Vm, shared by the files that implement its methods.
#pragma once

#include "parser/module.h"
#include "python/py_ref.h"
#include "vm/vm_state.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace vorpane::py {

// The last program that parsed: its source text exactly as given and the module built from it.
struct ProgramCache {
  std::string source;
  std::shared_ptr<const ParsedModule> module;
};

struct VmFields {
  VmState state;
  std::optional<uint64_t> default_timeout_ms;  // never 0
  std::optional<ProgramCache> program_cache;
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
