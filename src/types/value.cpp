#include "types/value.h"

#include "types/array_meter.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <new>
#include <stdexcept>

namespace vorpane {
namespace detail {

struct StrBlock {
  std::atomic<uint32_t> refs{1};
  uint32_t room = 0;  // bytes allocated past the text, into which a sole holder appends
  size_t size = 0;
  // The array meter this text is charged to, as for the container blocks: its serial in the high
  // 32 bits, the units charged in the low 32. Written only by the sole holder (made, grown).
  uint64_t meter_charge = 0;
  char* data() { return reinterpret_cast<char*>(this + 1); }
};

}  // namespace detail

namespace {

using ArrayBlock = detail::Shared<std::vector<Value>>;
using VbaArrayBlock = detail::Shared<VbaArray>;
using RecordBlock = detail::Shared<Record>;

// The room lives in the 32 bits the header has spare: a text beyond 4 GiB grows in 4 GiB steps.
constexpr size_t kMaxStrRoom = std::numeric_limits<uint32_t>::max();

[[noreturn]] void text_too_long() { throw std::length_error("text too long"); }

size_t str_block_bytes(size_t size, size_t room) {
  const size_t limit = std::numeric_limits<size_t>::max() - sizeof(detail::StrBlock);
  if (size > limit || room > limit - size) text_too_long();
  return sizeof(detail::StrBlock) + size + room;
}

// Text blocks live in malloc's heap so that a sole holder's growth can use realloc: a large block
// then usually grows where it lies, without a copy and without the old and the new block held at
// once. A new block holds `a` followed by `b`, with no room.
detail::StrBlock* new_str_block(std::string_view a, std::string_view b = {}) {
  if (a.size() > std::numeric_limits<size_t>::max() - b.size()) text_too_long();
  void* raw = std::malloc(str_block_bytes(a.size() + b.size(), 0));
  if (raw == nullptr) throw std::bad_alloc();
  auto* block = new (raw) detail::StrBlock();
  block->size = a.size() + b.size();
  if (!a.empty()) std::memcpy(block->data(), a.data(), a.size());
  if (!b.empty()) std::memcpy(block->data() + a.size(), b.data(), b.size());
  return block;
}
detail::StrBlock* charged_text(detail::StrBlock* block) noexcept;

// --- the array meter (types/array_meter.h)

constexpr uint64_t kTextBytesPerValue = sizeof(Value);
constexpr uint64_t kChargeCountMask = std::numeric_limits<uint32_t>::max();

uint32_t charge_serial(uint64_t word) { return static_cast<uint32_t>(word >> 32); }

// The bytes the allocator adds to each block it hands out (its size word).
constexpr uint64_t kAllocatorOverhead = sizeof(size_t);

// A run's memory is counted in values: a text counts as the values its block would fill, so that
// texts held by a run (in variables, arrays, Collections and Dictionaries) count toward the same
// bound as array elements. The block is counted whole, its header and the allocator's word with the
// bytes: a short text takes more beside its bytes than in them, and an array of millions of short
// texts counted by their bytes alone held nearly twice the bound.
uint64_t text_units(const detail::StrBlock* block) {
  const uint64_t bytes = sizeof(detail::StrBlock) + block->size + block->room + kAllocatorOverhead;
  return (bytes + kTextBytesPerValue - 1) / kTextBytesPerValue;
}

// Charges the text to `meter` (the count saturates at 32 bits); true when it took the meter past its
// limit.
bool charge_text_to(detail::StrBlock* block, ArrayMeter& meter) noexcept {
  const uint64_t count = std::min<uint64_t>(text_units(block), kChargeCountMask);
  block->meter_charge = (uint64_t{meter.serial} << 32) | count;
  meter.live = meter.live > std::numeric_limits<uint64_t>::max() - count ? std::numeric_limits<uint64_t>::max()
                                                                         : meter.live + count;
  return meter.live > meter.limit;
}

detail::StrBlock* charged_text(detail::StrBlock* block) noexcept {
  if (ArrayMeter* meter = array_meter_detail::t_meter) {
    if (charge_text_to(block, *meter)) meter->grew_past_limit = true;
  }
  return block;
}

void give_back_text(detail::StrBlock* block) noexcept {
  ArrayMeter* meter = array_meter_detail::t_meter;
  if (meter == nullptr) return;
  const uint64_t word = block->meter_charge;
  if (charge_serial(word) != meter->serial) return;
  const uint64_t count = word & kChargeCountMask;
  meter->live = meter->live >= count ? meter->live - count : 0;
  block->meter_charge = 0;
}

void free_str_block(detail::StrBlock* block) noexcept {
  give_back_text(block);
  block->~StrBlock();
  std::free(block);
}

size_t element_count(const std::vector<Value>& items) { return items.size(); }
size_t element_count(const VbaArray& array) { return array.elements.size(); }
size_t element_count(const Record&) { return 0; }

// Charges the block's elements to `meter` (the count saturates at 32 bits); true when it took the
// meter past its limit.
template <class Block>
bool charge_to(Block* block, ArrayMeter& meter) noexcept {
  const uint64_t count = std::min<uint64_t>(element_count(block->value), kChargeCountMask);
  block->meter_charge.store((uint64_t{meter.serial} << 32) | count, std::memory_order_relaxed);
  meter.live = meter.live > std::numeric_limits<uint64_t>::max() - count ? std::numeric_limits<uint64_t>::max()
                                                                         : meter.live + count;
  return meter.live > meter.limit;
}

// A block just made on this thread: charged to the installed meter, if any.
template <class Block>
Block* charged(Block* block) noexcept {
  if (ArrayMeter* meter = array_meter_detail::t_meter) {
    if (charge_to(block, *meter)) meter->grew_past_limit = true;
  }
  return block;
}

// A block about to be freed gives its elements back to the meter it was charged to, if that one is
// installed on this thread.
template <class Block>
void give_back(Block* block) noexcept {
  ArrayMeter* meter = array_meter_detail::t_meter;
  if (meter == nullptr) return;
  const uint64_t word = block->meter_charge.load(std::memory_order_relaxed);
  if (charge_serial(word) != meter->serial) return;
  const uint64_t count = word & kChargeCountMask;
  meter->live = meter->live >= count ? meter->live - count : 0;
}

template <class Block>
bool drop_ref(Block* block) {
  return block->refs.fetch_sub(1, std::memory_order_acq_rel) == 1;
}

// Values nest without limit, so freeing one must not recurse once per level: the children that
// hold containers are moved out to a list that the outermost free drains in a loop.
thread_local std::vector<Value>* t_graveyard = nullptr;

bool holds_container(const Value& v) { return v.is_array() || v.is_vba_array() || v.is_record(); }

void bury(std::vector<Value>& graveyard, std::vector<Value>& items) {
  for (Value& item : items) {
    if (holds_container(item)) graveyard.push_back(std::move(item));
  }
}
void bury(std::vector<Value>& graveyard, VbaArray& array) { bury(graveyard, array.elements); }
void bury(std::vector<Value>& graveyard, Record& record) {
  for (auto& entry : record) {
    if (holds_container(entry.second)) graveyard.push_back(std::move(entry.second));
  }
}

template <class Block>
void free_container(Block* block) noexcept {
  give_back(block);
  if (t_graveyard != nullptr) {  // inside an outer free: it drains what we leave
    bury(*t_graveyard, block->value);
    delete block;
    return;
  }
  std::vector<Value> graveyard;
  t_graveyard = &graveyard;
  bury(graveyard, block->value);
  delete block;
  while (!graveyard.empty()) {
    Value last = std::move(graveyard.back());
    graveyard.pop_back();
  }  // each `last` freed here buries its own children in the list
  t_graveyard = nullptr;
}

}  // namespace

Value Value::str(std::string_view text) {
  Value v;
  if (text.size() <= kInlineStrCapacity) {
    v.bytes_[0] = static_cast<uint8_t>(ValueTag::Str);
    v.bytes_[1] = static_cast<uint8_t>(text.size());
    if (!text.empty()) std::memcpy(v.bytes_ + 2, text.data(), text.size());
  } else {
    // The block first: when memory has run out, `v` is still empty as the exception leaves it.
    detail::StrBlock* block = charged_text(new_str_block(text));
    v.bytes_[0] = static_cast<uint8_t>(ValueTag::Str);
    v.bytes_[1] = kHeapStr;
    v.store(block);
  }
  return v;
}

Value Value::array(std::vector<Value> items) {
  return Value(ValueTag::Array, charged(new ArrayBlock(std::move(items))));
}

Value Value::array_grid(std::vector<Value> items, size_t cols) {
  const size_t n = items.size();
  Value v = array(std::move(items));
  if (cols > 0 && cols <= std::numeric_limits<uint32_t>::max() && n % cols == 0) {
    const auto stored = static_cast<uint32_t>(cols);
    std::memcpy(v.bytes_ + kArrayColsAt, &stored, sizeof stored);
  }
  return v;
}

uint32_t Value::array_cols() const noexcept {
  uint32_t cols = 0;
  std::memcpy(&cols, bytes_ + kArrayColsAt, sizeof cols);
  if (cols == 0) return 0;
  return as_array().size() % cols == 0 ? cols : 0;
}

Value Value::vba_array(VbaArray array) {
  return Value(ValueTag::VbaArray, charged(new VbaArrayBlock(std::move(array))));
}

Value Value::record(Record fields) { return Value(ValueTag::Record, new RecordBlock(std::move(fields))); }

void Value::retain_block() const noexcept {
  // Every block type starts with its atomic count.
  load<std::atomic<uint32_t>*>()->fetch_add(1, std::memory_order_relaxed);
}

void Value::release_block() noexcept {
  switch (tag()) {
    case ValueTag::Str: {
      auto* block = load<detail::StrBlock*>();
      if (drop_ref(block)) free_str_block(block);
      break;
    }
    case ValueTag::Array: {
      auto* block = load<ArrayBlock*>();
      if (drop_ref(block)) free_container(block);
      break;
    }
    case ValueTag::VbaArray: {
      auto* block = load<VbaArrayBlock*>();
      if (drop_ref(block)) free_container(block);
      break;
    }
    case ValueTag::Record: {
      auto* block = load<RecordBlock*>();
      if (drop_ref(block)) free_container(block);
      break;
    }
    default:
      break;
  }
  set_empty();
}

std::string_view Value::as_str() const noexcept {
  if (bytes_[1] != kHeapStr) return {reinterpret_cast<const char*>(bytes_ + 2), bytes_[1]};
  auto* block = load<detail::StrBlock*>();
  return {block->data(), block->size};
}

void Value::append_str(std::string_view more) {
  if (more.empty()) return;
  if (bytes_[1] != kHeapStr) {
    const size_t length = bytes_[1];
    if (length + more.size() <= kInlineStrCapacity) {
      std::memmove(bytes_ + 2 + length, more.data(), more.size());
      bytes_[1] = static_cast<uint8_t>(length + more.size());
      return;
    }
    detail::StrBlock* block = charged_text(new_str_block(as_str(), more));
    bytes_[1] = kHeapStr;
    store(block);
    return;
  }
  auto* block = load<detail::StrBlock*>();
  if (block->refs.load(std::memory_order_acquire) != 1) {
    detail::StrBlock* copy = charged_text(new_str_block({block->data(), block->size}, more));
    if (drop_ref(block)) free_str_block(block);  // the other holder let go meanwhile
    store(copy);
    return;
  }
  const size_t size = block->size;
  if (more.size() <= block->room) {  // the room lies past the text, so `more` cannot overlap it
    std::memcpy(block->data() + size, more.data(), more.size());
    block->size = size + more.size();
    block->room -= static_cast<uint32_t>(more.size());
    return;
  }
  if (size > std::numeric_limits<size_t>::max() - more.size()) text_too_long();
  const size_t needed = size + more.size();
  const size_t room = std::min(needed, kMaxStrRoom);
  // `more` may lie inside this very text, which realloc may move.
  const char* from = more.data();
  const bool inside = from >= block->data() && from < block->data() + size;
  const size_t offset = inside ? static_cast<size_t>(from - block->data()) : 0;
  void* raw = std::realloc(block, str_block_bytes(needed, room));
  if (raw == nullptr) throw std::bad_alloc();  // the text stays as it was
  block = static_cast<detail::StrBlock*>(raw);
  std::memcpy(block->data() + size, inside ? block->data() + offset : from, more.size());
  // Charged again at its new size (to the meter of this run, whatever it was charged to before).
  give_back_text(block);
  block->size = needed;
  block->room = static_cast<uint32_t>(room);
  charged_text(block);
  store(block);
}

const std::vector<Value>& Value::as_array() const noexcept { return load<ArrayBlock*>()->value; }
const VbaArray& Value::as_vba_array() const noexcept { return load<VbaArrayBlock*>()->value; }
const Record& Value::as_record() const noexcept { return load<RecordBlock*>()->value; }

template <class Block>
Block* Value::unique_block() {
  auto* block = load<Block*>();
  if (block->refs.load(std::memory_order_acquire) == 1) {
    block->budget_stamp.store(0, std::memory_order_relaxed);  // the caller may change it
    return block;
  }
  auto* copy = charged(new Block(block->value));
  if (drop_ref(block)) free_container(block);  // the other holder let go meanwhile
  store(copy);
  return copy;
}

std::vector<Value>& Value::array_mut() { return unique_block<ArrayBlock>()->value; }
VbaArray& Value::vba_array_mut() { return unique_block<VbaArrayBlock>()->value; }
Record& Value::record_mut() { return unique_block<RecordBlock>()->value; }

std::vector<Value> Value::take_array() {
  std::vector<Value> out = std::move(array_mut());
  release();
  return out;
}

VbaArray Value::take_vba_array() {
  VbaArray out = std::move(vba_array_mut());
  release();
  return out;
}

uint32_t Value::budget_stamp() const noexcept {
  switch (tag()) {
    case ValueTag::Array:
      return load<ArrayBlock*>()->budget_stamp.load(std::memory_order_relaxed);
    case ValueTag::VbaArray:
      return load<VbaArrayBlock*>()->budget_stamp.load(std::memory_order_relaxed);
    case ValueTag::Record:
      return load<RecordBlock*>()->budget_stamp.load(std::memory_order_relaxed);
    default:
      return 0;
  }
}

void Value::set_budget_stamp(uint32_t stamp) const noexcept {
  switch (tag()) {
    case ValueTag::Array:
      load<ArrayBlock*>()->budget_stamp.store(stamp, std::memory_order_relaxed);
      break;
    case ValueTag::VbaArray:
      load<VbaArrayBlock*>()->budget_stamp.store(stamp, std::memory_order_relaxed);
      break;
    case ValueTag::Record:
      load<RecordBlock*>()->budget_stamp.store(stamp, std::memory_order_relaxed);
      break;
    default:
      break;
  }
}

namespace {

// Takes the block over for `meter` unless it is charged to it already (then so is everything it
// holds, or it was made after the meter was installed); true when it was taken over. Records hold
// no elements of their own: they are marked with a count of 0, so that a shared one is walked once.
template <class Block>
bool adopt(Block* block, ArrayMeter& meter) noexcept {
  if (charge_serial(block->meter_charge.load(std::memory_order_relaxed)) == meter.serial) return false;
  (void)charge_to(block, meter);
  return true;
}

}  // namespace

void array_meter_adopt(const Value& root) {
  ArrayMeter* meter = array_meter_detail::t_meter;
  if (meter == nullptr) return;
  // Texts are taken over where they stand, containers walked.
  auto adopt_text = [meter](const Value& v) {
    if (!v.is_str() || v.bytes_[1] != Value::kHeapStr) return;
    auto* block = v.load<detail::StrBlock*>();
    if (charge_serial(block->meter_charge) != meter->serial) (void)charge_text_to(block, *meter);
  };
  adopt_text(root);
  if (!holds_container(root)) return;
  std::vector<const Value*> pending{&root};
  auto push_containers = [&](const std::vector<Value>& items) {
    for (const Value& item : items) {
      if (holds_container(item)) {
        pending.push_back(&item);
      } else {
        adopt_text(item);
      }
    }
  };
  while (!pending.empty()) {
    const Value& v = *pending.back();
    pending.pop_back();
    switch (v.tag()) {
      case ValueTag::Array:
        if (auto* block = v.load<ArrayBlock*>(); adopt(block, *meter)) push_containers(block->value);
        break;
      case ValueTag::VbaArray:
        if (auto* block = v.load<VbaArrayBlock*>(); adopt(block, *meter)) push_containers(block->value.elements);
        break;
      case ValueTag::Record:
        if (auto* block = v.load<RecordBlock*>(); adopt(block, *meter)) {
          for (const auto& entry : block->value) {
            if (holds_container(entry.second)) {
              pending.push_back(&entry.second);
            } else {
              adopt_text(entry.second);
            }
          }
        }
        break;
      default:
        break;
    }
  }
}

}  // namespace vorpane
