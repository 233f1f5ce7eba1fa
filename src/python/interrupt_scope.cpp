#include "python/interrupt_scope.h"

#include <atomic>
#include <csignal>

namespace vorpane::py {
namespace {

// The flag the handler sets, and whether a signal came; written only by the scope on the main
// thread and read by the handler, which runs on that thread.
std::atomic<CancellationFlag*> g_target{nullptr};
std::atomic<bool> g_interrupted{false};
struct sigaction g_previous {};

void on_interrupt(int signal_number, siginfo_t* info, void* context) {
  // Python's own handler only notes the signal; it acts once the interpreter checks signals. It is
  // told first, and the work stopped last: the kernel may run this handler on a worker thread, and
  // the caller, woken by the stopped work, must then find the signal noted on both sides, or it
  // would report a plain cancellation instead of KeyboardInterrupt.
  if ((g_previous.sa_flags & SA_SIGINFO) != 0) {
    if (g_previous.sa_sigaction != nullptr) g_previous.sa_sigaction(signal_number, info, context);
  } else if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN && g_previous.sa_handler != nullptr) {
    g_previous.sa_handler(signal_number);
  }
  g_interrupted.store(true, std::memory_order_seq_cst);
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if (CancellationFlag* flag = g_target.load(std::memory_order_seq_cst)) flag->cancel();
}

// Python delivers signals to the main thread of the main interpreter only.
bool on_main_thread() {
  static const unsigned long main_ident = [] {
    unsigned long ident = 0;
    PyObject* threading = PyImport_ImportModule("threading");
    if (threading != nullptr) {
      PyObject* main = PyObject_CallMethod(threading, "main_thread", nullptr);
      PyObject* value = main != nullptr ? PyObject_GetAttrString(main, "ident") : nullptr;
      if (value != nullptr) ident = PyLong_AsUnsignedLong(value);
      Py_XDECREF(value);
      Py_XDECREF(main);
      Py_DECREF(threading);
    }
    PyErr_Clear();
    return ident;
  }();
  return main_ident != 0 && PyThread_get_thread_ident() == main_ident;
}

}  // namespace

InterruptScope::InterruptScope(CancellationHandle& slot) {
  if (!on_main_thread() || g_target.load(std::memory_order_relaxed) != nullptr) return;
  if (!slot) {
    slot = new_cancellation_flag();
    filled_slot_ = true;
  }
  g_interrupted.store(false, std::memory_order_relaxed);
  g_target.store(slot.get(), std::memory_order_relaxed);
  struct sigaction routed {};
  routed.sa_sigaction = on_interrupt;
  routed.sa_flags = SA_SIGINFO;
  sigemptyset(&routed.sa_mask);
  if (sigaction(SIGINT, &routed, &g_previous) != 0) {
    g_target.store(nullptr, std::memory_order_relaxed);
    if (filled_slot_) slot.reset();
    filled_slot_ = false;
    return;
  }
  slot_ = &slot;
}

void InterruptScope::restore() {
  if (slot_ == nullptr || restored_) return;
  restored_ = true;
  sigaction(SIGINT, &g_previous, nullptr);
  g_target.store(nullptr, std::memory_order_relaxed);
  if (filled_slot_) slot_->reset();
}

InterruptScope::~InterruptScope() { restore(); }

bool InterruptScope::raise_if_interrupted() {
  if (slot_ == nullptr) return false;
  restore();
  if (!g_interrupted.exchange(false, std::memory_order_seq_cst)) return false;
  return PyErr_CheckSignals() != 0;
}

}  // namespace vorpane::py
