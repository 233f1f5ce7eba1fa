// A count of the array elements a running program holds, kept by the value blocks themselves, so
// that a bound on the whole of a run costs nothing per value beyond the arrays made and freed. Texts
// held out of line count too, each as the values its bytes would fill (16 bytes a value), so that
// one bound covers the memory of both.
//
// A meter is installed on the calling thread for the length of a run. While it is, every array
// block made on the thread (a new array, or the copy a write to a shared array makes) charges its
// element count to the meter and remembers the meter's serial number; when the block is freed on a
// thread whose installed meter has that serial, its elements are given back. A block that outlives
// its run (a module-level variable) so never touches the count of a later run, which takes such
// blocks over at its start (array_meter_adopt). An array shared by several holders is one block:
// its elements count once.
#pragma once

#include <cstdint>
#include <limits>

namespace vorpane {

class Value;

struct ArrayMeter {
  uint64_t live = 0;                                    // elements charged and not given back
  uint64_t limit = std::numeric_limits<uint64_t>::max();
  // Set by a charge that took `live` past `limit`; the run looks at it after each statement.
  bool grew_past_limit = false;
  uint32_t serial = 0;  // given at installation, never 0
};

namespace array_meter_detail {

inline constinit thread_local ArrayMeter* t_meter = nullptr;

}  // namespace array_meter_detail

// The meter installed on the calling thread, if any.
[[nodiscard]] inline ArrayMeter* installed_array_meter() noexcept { return array_meter_detail::t_meter; }

// Installs `meter` (with a fresh serial) on the calling thread for its lifetime and puts back the
// one installed before.
class ScopedArrayMeter {
 public:
  explicit ScopedArrayMeter(ArrayMeter& meter) noexcept;
  ~ScopedArrayMeter();
  ScopedArrayMeter(const ScopedArrayMeter&) = delete;
  ScopedArrayMeter& operator=(const ScopedArrayMeter&) = delete;

 private:
  ArrayMeter* previous_;
};

// The charge of element storage kept outside a Value (an array of object references), for its
// holder to carry as a member: made with the element count, charged to the meter installed then;
// destroyed, it gives the count back under the same rule as a block. A copy (the elements copied
// with it) charges again; a move carries the charge over.
class ArrayCharge {
 public:
  ArrayCharge() noexcept = default;
  explicit ArrayCharge(uint64_t count) noexcept;
  ArrayCharge(const ArrayCharge& other) noexcept : ArrayCharge(other.count_) {}
  ArrayCharge(ArrayCharge&& other) noexcept : serial_(other.serial_), count_(other.count_) {
    other.serial_ = 0;
    other.count_ = 0;
  }
  ArrayCharge& operator=(const ArrayCharge& other) noexcept {
    if (this != &other) *this = ArrayCharge(other);
    return *this;
  }
  ArrayCharge& operator=(ArrayCharge&& other) noexcept;
  ~ArrayCharge() { give_back(); }

  // Charges the count to the installed meter unless it is charged to it already (storage made
  // before the meter was installed).
  void adopt() noexcept;
  // For storage that grows and shrinks (the entries of a Collection or Dictionary): the charge
  // becomes `count`, the difference charged to or given back to the installed meter.
  void resize(uint64_t count) noexcept;
  [[nodiscard]] uint64_t count() const noexcept { return count_; }

 private:
  void give_back() noexcept;
  uint32_t serial_ = 0;  // the meter charged; 0: none
  uint64_t count_ = 0;
};

// Charges to the installed meter every array block reachable from `root` that it does not count
// yet (a value made before the meter was installed), each once. Nothing without a meter.
void array_meter_adopt(const Value& root);

}  // namespace vorpane
