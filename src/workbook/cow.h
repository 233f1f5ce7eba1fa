// Cow<T>: a shared, reference-counted T that is copied on its first write while shared.
//
// Copying a Cow is one atomic increment; the copies read the same T. mut() gives write access to a
// T that only this handle sees, cloning it first when another handle shares it, so a write never
// shows through another copy. This is what makes an undo point or a fork of the cell storage cheap:
// the copy shares every block, and a later edit copies only the blocks it touches.
//
// The count is atomic because copies may end up in states used by different threads (a fork); a
// handle itself is not shared between threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

namespace vorpane {

template <class T>
class Cow {
 public:
  Cow() noexcept = default;
  Cow(const Cow& other) noexcept : node_(other.node_) { retain(); }
  Cow(Cow&& other) noexcept : node_(std::exchange(other.node_, nullptr)) {}
  Cow& operator=(const Cow& other) noexcept {
    if (node_ != other.node_) {
      other.retain();
      release();
      node_ = other.node_;
    }
    return *this;
  }
  Cow& operator=(Cow&& other) noexcept {
    if (this != &other) {
      release();
      node_ = std::exchange(other.node_, nullptr);
    }
    return *this;
  }
  ~Cow() { release(); }

  template <class... A>
  static Cow make(A&&... args) {
    Cow c;
    c.node_ = new Node(std::forward<A>(args)...);
    return c;
  }

  [[nodiscard]] explicit operator bool() const noexcept { return node_ != nullptr; }
  // Requires a non-empty handle.
  [[nodiscard]] const T& operator*() const noexcept { return node_->value; }
  [[nodiscard]] const T* operator->() const noexcept { return &node_->value; }
  [[nodiscard]] const T* get() const noexcept { return node_ ? &node_->value : nullptr; }

  // Write access: creates a default T in an empty handle, clones a shared one.
  T& mut() {
    if (node_ == nullptr) {
      node_ = new Node();
    } else if (node_->refs.load(std::memory_order_acquire) != 1) {
      Node* copy = new Node(node_->value);
      release();
      node_ = copy;
    }
    return node_->value;
  }

  void reset() noexcept {
    release();
    node_ = nullptr;
  }

  // Whether another handle reads the same T, so that mut() would copy it.
  [[nodiscard]] bool shared() const noexcept {
    return node_ != nullptr && node_->refs.load(std::memory_order_acquire) != 1;
  }

  // Whether both handles read the same T (tests and diagnostics).
  [[nodiscard]] bool shares_with(const Cow& other) const noexcept { return node_ == other.node_; }

 private:
  struct Node {
    std::atomic<uint32_t> refs{1};
    T value;
    Node() = default;
    template <class... A>
    explicit Node(A&&... args) : value(std::forward<A>(args)...) {}
  };

  void retain() const noexcept {
    if (node_ != nullptr) node_->refs.fetch_add(1, std::memory_order_relaxed);
  }
  void release() noexcept {
    if (node_ != nullptr && node_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete node_;
  }

  Node* node_ = nullptr;
};

}  // namespace vorpane
