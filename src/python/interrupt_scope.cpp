#include "python/interrupt_scope.h"

#include <atomic>
#include <csignal>
#include <utility>

namespace vorpane::py {
namespace {

// The flag the handler reaches, and whether a signal came; written only by the scope on the main
// thread and read by the handler, which may run on any thread.
std::atomic<CancellationFlag*> g_target{nullptr};
std::atomic<bool> g_interrupted{false};
// Whether the program's handler must be consulted before the work stops (a handler of its own),
// rather than the work stopping at once (Python's default handler, which always raises).
std::atomic<bool> g_consult{false};
// The thread of the active scope: the only one that may run Python's handlers for it.
std::atomic<unsigned long> g_owner{0};
struct sigaction g_previous {};
// What a consulted handler raised while the work ran, kept until the caller raises it; touched only
// by the scope's thread.
PyObject* g_raised = nullptr;
// A handler's exception whose call ended before it could raise it, for the interpreter to raise.
PyObject* g_deferred = nullptr;

void on_interrupt(int signal_number, siginfo_t* info, void* context) {
  // Python's own handler only notes the signal; it acts once the interpreter checks signals. It is
  // told first, and the work reached last: the kernel may run this handler on a worker thread, and
  // the caller, woken by the stopped work, must then find the signal noted on both sides, or it
  // would report a plain cancellation instead of KeyboardInterrupt.
  if ((g_previous.sa_flags & SA_SIGINFO) != 0) {
    if (g_previous.sa_sigaction != nullptr) g_previous.sa_sigaction(signal_number, info, context);
  } else if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN && g_previous.sa_handler != nullptr) {
    g_previous.sa_handler(signal_number);
  }
  g_interrupted.store(true, std::memory_order_seq_cst);
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if (CancellationFlag* flag = g_target.load(std::memory_order_seq_cst)) {
    if (g_consult.load(std::memory_order_relaxed)) {
      flag->request_attention();
    } else {
      flag->cancel();
    }
  }
}

// The arbiter of the routed flag: a poll on the scope's thread runs Python's signal handlers there,
// with the interpreter taken back for as long as they run, and stops the work only when they raise.
bool consult_signal_handlers() {
  CancellationFlag* flag = g_target.load(std::memory_order_seq_cst);
  if (flag == nullptr || PyThread_get_thread_ident() != g_owner.load(std::memory_order_relaxed)) return false;
  flag->clear_attention();  // a signal that comes while the handler runs asks again
  const PyGILState_STATE held = PyGILState_Ensure();
  const bool raised = PyErr_CheckSignals() != 0;
  if (raised) Py_XSETREF(g_raised, PyErr_GetRaisedException());
  PyGILState_Release(held);
  if (raised) flag->cancel();
  return raised;
}

int raise_deferred(void*) {
  PyObject* raised = std::exchange(g_deferred, nullptr);
  if (raised == nullptr) return 0;
  PyErr_SetRaisedException(raised);
  return -1;
}

// What the routing needs from Python: the main thread's ident and signal's getsignal and default
// handler, looked up once by prepare_interrupt_routing.
unsigned long g_main_ident = 0;
PyObject* g_getsignal = nullptr;
PyObject* g_default_handler = nullptr;
PyObject* g_sigint_number = nullptr;

// Python delivers signals to the main thread of the main interpreter only.
bool on_main_thread() { return g_main_ident != 0 && PyThread_get_thread_ident() == g_main_ident; }

// Whether SIGINT's Python handler is Python's default one, which always raises KeyboardInterrupt.
// When that cannot be told, the handler is consulted, which is right for every handler. getsignal
// is built in: calling it runs no Python code, so no signal handler runs here.
bool python_default_handler() {
  if (g_getsignal == nullptr || g_default_handler == nullptr || g_sigint_number == nullptr) return false;
  PyObject* handler = PyObject_CallOneArg(g_getsignal, g_sigint_number);
  if (handler == nullptr) {
    PyErr_Clear();
    return false;
  }
  const bool is_default = handler == g_default_handler;
  Py_DECREF(handler);
  return is_default;
}

}  // namespace

InterruptScope::InterruptScope(CancellationHandle& slot) {
  if (!on_main_thread() || g_target.load(std::memory_order_relaxed) != nullptr) return;
  // A process that ignores SIGINT keeps ignoring it, and one that leaves it to the system is ended
  // by it, as it would be without this call.
  struct sigaction current {};
  if (sigaction(SIGINT, nullptr, &current) != 0) return;
  if ((current.sa_flags & SA_SIGINFO) == 0 && (current.sa_handler == SIG_IGN || current.sa_handler == SIG_DFL)) return;
  if (!slot) {
    slot = new_cancellation_flag();
    filled_slot_ = true;
  }
  g_interrupted.store(false, std::memory_order_relaxed);
  g_consult.store(!python_default_handler(), std::memory_order_relaxed);
  g_owner.store(PyThread_get_thread_ident(), std::memory_order_relaxed);
  slot->set_arbiter(consult_signal_handlers);
  g_target.store(slot.get(), std::memory_order_seq_cst);
  struct sigaction routed {};
  routed.sa_sigaction = on_interrupt;
  routed.sa_flags = SA_SIGINFO;
  sigemptyset(&routed.sa_mask);
  if (sigaction(SIGINT, &routed, &g_previous) != 0) {
    g_target.store(nullptr, std::memory_order_relaxed);
    slot->set_arbiter(nullptr);
    if (filled_slot_) slot.reset();
    filled_slot_ = false;
    return;
  }
  slot_ = &slot;
  flag_ = slot;
}

void InterruptScope::restore() {
  if (slot_ == nullptr || restored_) return;
  restored_ = true;
  sigaction(SIGINT, &g_previous, nullptr);
  g_target.store(nullptr, std::memory_order_seq_cst);
  // A request no poll took is settled by the caller (raise_if_interrupted) or by the interpreter.
  flag_->set_arbiter(nullptr);
  flag_->clear_attention();
  flag_.reset();
  if (filled_slot_) slot_->reset();
}

InterruptScope::~InterruptScope() {
  restore();
  if (g_raised == nullptr) return;
  // The work ended (successfully) before it saw the stop the handler asked for; the handler's
  // exception still belongs to the program, as it would had Python run the handler after the call.
  Py_XSETREF(g_deferred, std::exchange(g_raised, nullptr));
  if (Py_AddPendingCall(raise_deferred, nullptr) != 0) Py_CLEAR(g_deferred);
}

bool prepare_interrupt_routing() {
  if (g_main_ident != 0) return true;
  PyRef threading = PyRef::steal(PyImport_ImportModule("threading"));
  PyRef main = threading ? PyRef::steal(PyObject_CallMethod(threading.get(), "main_thread", nullptr)) : PyRef();
  PyRef ident = main ? PyRef::steal(PyObject_GetAttrString(main.get(), "ident")) : PyRef();
  PyRef signal_module = ident ? PyRef::steal(PyImport_ImportModule("signal")) : PyRef();
  if (!signal_module) return false;
  const unsigned long main_ident = PyLong_AsUnsignedLong(ident.get());
  if (main_ident == static_cast<unsigned long>(-1) && PyErr_Occurred()) return false;
  g_getsignal = PyObject_GetAttrString(signal_module.get(), "getsignal");
  g_default_handler = g_getsignal ? PyObject_GetAttrString(signal_module.get(), "default_int_handler") : nullptr;
  g_sigint_number = g_default_handler ? PyLong_FromLong(SIGINT) : nullptr;
  if (g_sigint_number == nullptr) {
    Py_CLEAR(g_getsignal);
    Py_CLEAR(g_default_handler);
    return false;
  }
  g_main_ident = main_ident;
  return true;
}

bool InterruptScope::raise_if_interrupted() {
  if (slot_ == nullptr) return false;
  restore();
  const bool came = g_interrupted.exchange(false, std::memory_order_seq_cst);
  if (g_raised != nullptr) {
    PyErr_SetRaisedException(std::exchange(g_raised, nullptr));
    return true;
  }
  if (!came) return false;
  return PyErr_CheckSignals() != 0;
}

}  // namespace vorpane::py
