// One active procedure call: its name, its body, its On Error state and what the call protocol
// keeps for it (omitted parameters, ByRef bindings, Static names, where its set-aside caller
// variables begin). The call depth is the number of frames on the VM's call stack; On Error
// statements change only the top frame.
#pragma once

#include "parser/stmt.h"
#include "vm/engine/symbols.h"
#include "vm/engine/variable_store.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorpane {

struct OnErrorHandler {
  enum class Kind : uint8_t {
    None,        // failures end the statement, the body and the call
    ResumeNext,  // the statement step records the failure in Err and goes on
    GoTo,        // the body runner records it and continues at `label`
  };
  Kind kind = Kind::None;
  std::string label;  // GoTo only, as the parser stored it

  static OnErrorHandler none() { return {}; }
  static OnErrorHandler resume_next() { return {Kind::ResumeNext, {}}; }
  static OnErrorHandler go_to(std::string_view label) { return {Kind::GoTo, std::string(label)}; }
};

// The pending exit byte: an executed Exit statement whose construct has not been left yet. Two more
// kinds end every statement list up to a runner of the procedure's top-level statements: Resume (an
// error handler's Resume statement ran; the handler's runner takes it) and Jump (a Resume label
// ended the statement whose failure was taken; the body runner takes the label, which is pending).
enum class PendingExit : uint8_t { For = 0, Do = 1, Sub = 2, Function = 3, Resume = 4, Jump = 5, None = 255 };

// Where a Resume statement sends execution back to.
enum class ResumeKind : uint8_t {
  Next,   // Resume Next: the statement after the one whose failure the handler took
  Again,  // Resume: that statement once more
  Label,  // Resume label: the label, as a GoTo would
};

class ModuleCode;

// Parameter name -> the binding that names the caller's target (a variable name or a marked
// element, field or property binding) of one call's by-reference value parameters.
struct ByRefBinding {
  Symbol param = kNoSymbol;
  std::string target;
  // The caller's variable when the target is a plain name (most bindings): the statement step
  // reads and writes it by symbol, without decoding the target before every statement.
  Symbol plain = kNoSymbol;
  // The statement step copies the target into the parameter before each statement and writes a
  // change back after it. A call whose every binding names a caller's variable that nothing but
  // its parameter can reach while the call runs skips that: the write-back at return suffices
  // (settle_unshared_byref_bindings). One flag for every binding of a call.
  bool synced = true;
};
// Parameter name -> the caller's object variable name of one call's by-reference object parameters.
struct ObjectByRefBinding {
  Symbol param = kNoSymbol;
  std::string target;
};

struct CallFrame {
  // The procedure record's (lower-case) name, in the record itself: the call holds its procedure's
  // entry, and with it the module code, for as long as the frame is on the stack.
  std::string_view procedure;
  OnErrorHandler handler;
  // The body the frame runs (set by the body runner): an On Error GoTo label is found among its
  // top-level statements; the exit that ends it when its error handler runs off its end.
  const ModuleCode* code = nullptr;
  StmtBlock body{};
  size_t top_index = 0;  // the top-level statement the body runner is running
  PendingExit ends_with = PendingExit::Sub;
  // An error handler of this frame is running: a failure was taken and no Resume has ended it yet.
  // `taken` is the handler that took it, armed again by Resume unless the handler code armed
  // another one meanwhile.
  bool handling = false;
  // The handler's label is inside a block that holds the failing statement: the failure became a
  // jump to it and the handler code runs where the label is, active until a Resume label, an On
  // Error GoTo -1 or the end of the procedure (a Resume that would go back is refused).
  bool handler_jumped = false;
  std::optional<OnErrorHandler> taken;
  // The Resume statement that ended the handler.
  ResumeKind resume = ResumeKind::Next;
  std::string resume_label;

  // What the call protocol keeps for the call. The lists of a popped frame keep their storage for
  // the next call at the same depth (CallStack), so a call in steady state allocates nothing here.
  std::vector<Symbol> omitted;                   // parameters whose default was used (IsMissing)
  std::vector<ByRefBinding> byref;               // by-reference value parameters
  std::vector<ObjectByRefBinding> object_byref;  // by-reference object parameters
  std::vector<Symbol> statics;                   // names Static statements declared during the call
  // Where the caller variables the call set aside begin in the run's set-aside stacks.
  SetAsideGroup set_aside;
};

// The run's call frames, innermost last. A popped frame stays constructed past the top: the next
// call at that depth takes it back with its lists' storage, so pushing and popping a frame costs
// no allocation once the run has reached the depth. Otherwise used as a vector of the live frames.
class CallStack {
 public:
  CallStack() = default;
  CallStack(const CallStack& other)
      : frames_(other.frames_.begin(), other.frames_.begin() + static_cast<std::ptrdiff_t>(other.live_)),
        live_(other.live_) {
    find_top();
  }
  CallStack(CallStack&& other) noexcept : frames_(std::move(other.frames_)), live_(std::exchange(other.live_, 0)) {
    other.top_ = nullptr;
    find_top();
  }
  CallStack& operator=(const CallStack& other) {
    if (this != &other) {
      frames_.assign(other.frames_.begin(), other.frames_.begin() + static_cast<std::ptrdiff_t>(other.live_));
      live_ = other.live_;
      find_top();
    }
    return *this;
  }
  CallStack& operator=(CallStack&& other) noexcept {
    frames_ = std::move(other.frames_);
    live_ = std::exchange(other.live_, 0);
    other.top_ = nullptr;
    find_top();
    return *this;
  }

  [[nodiscard]] size_t size() const noexcept { return live_; }
  [[nodiscard]] bool empty() const noexcept { return live_ == 0; }
  // The top frame, asked before every statement: held, not computed from the depth.
  [[nodiscard]] CallFrame& back() noexcept { return *top_; }
  [[nodiscard]] const CallFrame& back() const noexcept { return *top_; }
  [[nodiscard]] CallFrame& operator[](size_t i) noexcept { return frames_[i]; }
  [[nodiscard]] const CallFrame& operator[](size_t i) const noexcept { return frames_[i]; }
  [[nodiscard]] CallFrame* begin() noexcept { return frames_.data(); }
  [[nodiscard]] CallFrame* end() noexcept { return frames_.data() + live_; }
  [[nodiscard]] const CallFrame* begin() const noexcept { return frames_.data(); }
  [[nodiscard]] const CallFrame* end() const noexcept { return frames_.data() + live_; }

  // A fresh frame on top: the one left at this depth by an earlier call, reset, or a new one.
  CallFrame& push() {
    if (live_ == frames_.size()) {
      frames_.emplace_back();  // may move the frames below: the top is found again
    } else {
      reset(frames_[live_]);
    }
    top_ = &frames_[live_++];
    return *top_;
  }
  void push_back(CallFrame frame) { push() = std::move(frame); }
  // Drops the top frame. What its lists hold goes now (values, targets); their storage stays.
  void pop_back() noexcept {
    CallFrame& top = *top_;
    top.omitted.clear();
    top.byref.clear();
    top.object_byref.clear();
    top.statics.clear();
    --live_;
    top_ = live_ == 0 ? nullptr : top_ - 1;
  }
  // Keeps `n` frames: fewer pops the rest, more pushes fresh ones.
  void resize(size_t n) {
    while (live_ > n) pop_back();
    while (live_ < n) push();
  }
  void clear() noexcept {
    while (live_ > 0) pop_back();
  }

 private:
  static void reset(CallFrame& frame) noexcept {
    frame.procedure = {};
    frame.handler.kind = OnErrorHandler::Kind::None;
    frame.handler.label.clear();
    frame.code = nullptr;
    frame.body = StmtBlock{};
    frame.top_index = 0;
    frame.ends_with = PendingExit::Sub;
    frame.handling = false;
    frame.handler_jumped = false;
    frame.taken.reset();
    frame.resume = ResumeKind::Next;
    frame.resume_label.clear();
    frame.set_aside = SetAsideGroup{};
  }

  void find_top() noexcept { top_ = live_ == 0 ? nullptr : &frames_[live_ - 1]; }

  std::vector<CallFrame> frames_;
  size_t live_ = 0;
  CallFrame* top_ = nullptr;  // &frames_[live_ - 1]; null without frames
};

}  // namespace vorpane
