// Lets other Python threads run while this one does long work that touches no Python object.
#pragma once

#include "python/py_ref.h"

#include <utility>

namespace vorpane::py {

// For its scope the calling thread gives up the interpreter lock (detaches its thread state on a
// free-threaded interpreter), and takes it back when the scope ends, on every path, an exception
// unwinding included. Inside, no Python object may be touched: no reference counts, no
// conversions, no exceptions set. What must stay private to the caller is kept so by the Vm's own
// borrow, which is held across the scope.
class ReleasedInterpreter {
 public:
  ReleasedInterpreter() : saved_(PyEval_SaveThread()) {}
  ~ReleasedInterpreter() { PyEval_RestoreThread(saved_); }
  ReleasedInterpreter(const ReleasedInterpreter&) = delete;
  ReleasedInterpreter& operator=(const ReleasedInterpreter&) = delete;

 private:
  PyThreadState* saved_;
};

// Runs `work` with the interpreter released and returns its result once the lock is back.
template <class Work>
decltype(auto) without_interpreter(Work&& work) {
  ReleasedInterpreter released;
  return std::forward<Work>(work)();
}

}  // namespace vorpane::py
