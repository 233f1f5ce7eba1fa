// Value: the one dynamically typed datum of the system (a VBA variable, a cell, a function result).
//
// Sixteen bytes: a one-byte tag, then the payload. Integers, floats, booleans, dates and error codes
// live inline; texts of up to 14 bytes live inline too, longer texts, lists, VBA arrays and records
// live in a reference-counted block. Blocks are shared on copy and copied before a write when shared
// (copy on write), so a copy never aliases visibly: copying a Value behaves as a deep copy.
#pragma once

#include "types/error_code.h"

#include "types/flat_map.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorpane {

// Tag numbers are fixed: tables indexed by tag rely on them.
enum class ValueTag : uint8_t {
  Integer = 0,
  Float = 1,
  Str = 2,
  Boolean = 3,
  Date = 4,
  Error = 5,
  Empty = 6,
  Null = 7,
  Array = 8,
  VbaArray = 9,
  Record = 10,
};

class Value;

// One dimension of a VBA array; both bounds inclusive.
struct ArrayBound {
  int64_t lower = 0;
  int64_t upper = 0;
  friend bool operator==(const ArrayBound&, const ArrayBound&) = default;
};

// A VBA array with declared bounds: never without a dimension; elements in row-major order (the
// last subscript varies fastest); elements.size() is the product of the bound lengths.
struct VbaArray {
  std::vector<ArrayBound> bounds;
  std::vector<Value> elements;
};

// An instance of a user-defined Type: field name to value. No defined iteration order (the hash is
// seeded per process), so whatever shows entries sorts them first.
using Record = FlatMap<std::string, Value>;

namespace detail {

// A reference-counted, heap-allocated payload.
template <class T>
struct Shared {
  std::atomic<uint32_t> refs{1};
  // A stamp of the value budgets this payload and everything it holds were found within (0: none);
  // any writable access clears it. A cache for the budget check: no value depends on it.
  mutable std::atomic<uint32_t> budget_stamp{0};
  // The array meter this payload is charged to: its serial in the high 32 bits, the element count
  // charged in the low 32 (see types/array_meter.h). 0: charged to none.
  std::atomic<uint64_t> meter_charge{0};
  T value;
  template <class... A>
  explicit Shared(A&&... a) : value(std::forward<A>(a)...) {}
};

struct StrBlock;  // text longer than the inline capacity: a count, room to append, a length, the bytes

}  // namespace detail

class Value {
 public:
  static constexpr size_t kInlineStrCapacity = 14;

  Value() noexcept { set_empty(); }
  // Copying, moving and destroying are inline: for the payload-free variants (numbers, Booleans,
  // dates, errors, short texts) they are a few byte moves, and the interpreter does them for every
  // operand it evaluates.
  [[gnu::always_inline]] Value(const Value& other) noexcept {
    set_words(other.words());
    retain();
  }
  [[gnu::always_inline]] Value(Value&& other) noexcept {
    set_words(other.words());
    other.set_empty();
  }
  [[gnu::always_inline]] Value& operator=(const Value& other) noexcept {
    if (this != &other) {
      // The source may live inside this value's own payload (v = v.as_array()[0]): take its bytes
      // and its reference before releasing the payload, which may destroy it.
      const Lanes incoming = other.words();
      other.retain();
      drop();
      set_words(incoming);
    }
    return *this;
  }
  [[gnu::always_inline]] Value& operator=(Value&& other) noexcept {
    if (this != &other) {
      // As above: the source may be destroyed with this value's payload.
      const Lanes incoming = other.words();
      other.set_empty();
      drop();
      set_words(incoming);
    }
    return *this;
  }
  [[gnu::always_inline]] ~Value() { drop(); }

  // Overwriting with a number in place, with no temporary to move from and destroy: the
  // interpreter's stores into its variables do this on every loop iteration.
  [[gnu::always_inline]] void set_integer(int64_t v) noexcept { replace(ValueTag::Integer, v); }
  [[gnu::always_inline]] void set_number(double v) noexcept { replace(ValueTag::Float, v); }

  // The same, with the kind byte of number_kind().
  [[gnu::always_inline]] void set_integer(int64_t v, uint8_t kind) noexcept {
    replace(ValueTag::Integer, v, kind);
  }
  [[gnu::always_inline]] void set_number(double v, uint8_t kind) noexcept { replace(ValueTag::Float, v, kind); }

  // Construction, one per variant.
  static Value integer(int64_t v) noexcept { return Value(ValueTag::Integer, v); }
  static Value number(double v) noexcept { return Value(ValueTag::Float, v); }
  static Value integer(int64_t v, uint8_t kind) noexcept { return Value(ValueTag::Integer, v, kind); }
  static Value number(double v, uint8_t kind) noexcept { return Value(ValueTag::Float, v, kind); }
  static Value str(std::string_view text);
  static Value boolean(bool v) noexcept { return Value(ValueTag::Boolean, static_cast<uint8_t>(v ? 1 : 0)); }
  static Value date(int64_t serial) noexcept { return Value(ValueTag::Date, serial); }
  static Value error(ErrorCode code) noexcept { return Value(ValueTag::Error, static_cast<uint8_t>(code)); }
  static Value empty() noexcept { return Value(); }
  static Value null() noexcept { return Value(ValueTag::Null, uint64_t{0}); }
  static Value array(std::vector<Value> items);
  // An Array laid out as rows of `cols` values (row-major). The column count rides in the value's
  // spare bytes, so every copy carries it; a count that does not divide the elements is dropped.
  static Value array_grid(std::vector<Value> items, size_t cols);
  static Value vba_array(VbaArray array);
  static Value record(Record fields);

  [[nodiscard]] ValueTag tag() const noexcept { return static_cast<ValueTag>(bytes_[0]); }
  [[nodiscard]] bool is(ValueTag t) const noexcept { return tag() == t; }
  [[nodiscard]] bool is_integer() const noexcept { return is(ValueTag::Integer); }
  [[nodiscard]] bool is_float() const noexcept { return is(ValueTag::Float); }
  [[nodiscard]] bool is_str() const noexcept { return is(ValueTag::Str); }
  [[nodiscard]] bool is_boolean() const noexcept { return is(ValueTag::Boolean); }
  [[nodiscard]] bool is_date() const noexcept { return is(ValueTag::Date); }
  [[nodiscard]] bool is_error() const noexcept { return is(ValueTag::Error); }
  [[nodiscard]] bool is_empty() const noexcept { return is(ValueTag::Empty); }
  [[nodiscard]] bool is_null() const noexcept { return is(ValueTag::Null); }
  [[nodiscard]] bool is_array() const noexcept { return is(ValueTag::Array); }
  [[nodiscard]] bool is_vba_array() const noexcept { return is(ValueTag::VbaArray); }
  [[nodiscard]] bool is_record() const noexcept { return is(ValueTag::Record); }

  // A byte the interpreter keeps beside a number (an Integer or a Float) for the type the number
  // was made as: a Long, an Integer and a Byte are all Integers here, a Double, a Single and a
  // Currency all Floats (the interpreter gives the byte its meaning). 0 for every number made
  // without one; every copy carries it. Requires the Integer or Float tag.
  [[nodiscard]] uint8_t number_kind() const noexcept { return bytes_[kNumberKindAt]; }
  void set_number_kind(uint8_t kind) noexcept { bytes_[kNumberKindAt] = kind; }

  // Payload access; each requires the matching tag.
  [[nodiscard]] int64_t as_integer() const noexcept { return load<int64_t>(); }
  [[nodiscard]] double as_float() const noexcept { return load<double>(); }
  [[nodiscard]] std::string_view as_str() const noexcept;
  [[nodiscard]] bool as_boolean() const noexcept { return load<uint8_t>() != 0; }
  [[nodiscard]] int64_t as_date() const noexcept { return load<int64_t>(); }
  [[nodiscard]] ErrorCode as_error() const noexcept { return static_cast<ErrorCode>(load<uint8_t>()); }
  [[nodiscard]] const std::vector<Value>& as_array() const noexcept;
  // The column count an Array was built with (array_grid), while it still divides the element
  // count; 0 when it has none, which readers take as one row. Requires the Array tag.
  [[nodiscard]] uint32_t array_cols() const noexcept;
  [[nodiscard]] const VbaArray& as_vba_array() const noexcept;
  [[nodiscard]] const Record& as_record() const noexcept;

  // The sixteen bytes of the value as stored, for scans that test many values against one key a
  // lane at a time: byte 0 the tag; for a text, byte 1 its length when it is held inline (up to
  // kInlineStrCapacity, the bytes from byte 2 on) or kOutOfLineStr when it is held in a block.
  using RawBytes = uint8_t __attribute__((vector_size(16)));
  static constexpr uint8_t kOutOfLineStr = 0xFF;
  [[nodiscard]] RawBytes raw_bytes() const noexcept {
    RawBytes v;
    std::memcpy(&v, bytes_, sizeof(v));
    return v;
  }

  // Writable access to a container payload; unshares it first, so no other copy sees the change.
  // Use the reference at once: a copy of this value made while it is held would share the block
  // and see later writes through it.
  std::vector<Value>& array_mut();
  VbaArray& vba_array_mut();
  Record& record_mut();

  // Appends to a text (requires the Str tag); `more` may point into this very text. A text this
  // value alone holds grows in place, into room an earlier growth left; when the room runs out it
  // moves to a block twice its new length, so n appends cost time in proportion to the final
  // length. A text shared with another value is copied first (to a block of the exact length), so
  // no other holder sees the change.
  void append_str(std::string_view more);

  // Takes the container payload out (unsharing when needed); the value becomes Empty.
  std::vector<Value> take_array();
  VbaArray take_vba_array();

  // The stamp of the value budgets a container payload was last found within (0: none); any
  // writable access to the payload clears it. Requires an Array, VbaArray or Record; the budget
  // check uses it to skip payloads it has already walked under the same budgets.
  [[nodiscard]] uint32_t budget_stamp() const noexcept;
  void set_budget_stamp(uint32_t stamp) const noexcept;

 private:
  // Layout: byte 0 the tag; byte 1 the inline text length, or kHeapStr, or a number's kind;
  // bytes 2..15 inline text; bytes 8..15 the payload of every other variant (number, code or block
  // pointer); bytes 4..7 an Array's column count.
  static constexpr uint8_t kHeapStr = kOutOfLineStr;
  static constexpr size_t kNumberKindAt = 1;
  static constexpr size_t kPayload = 8;
  static constexpr size_t kArrayColsAt = 4;

  // The representation as one 16-byte lane pair. A value is always written with one 16-byte store
  // and copied through a register, so a value just built can be read back at once (a load that
  // spans several narrower pending stores waits for them to retire).
  using Lanes = uint64_t __attribute__((vector_size(16)));
  [[nodiscard]] Lanes words() const noexcept {
    Lanes v;
    std::memcpy(&v, bytes_, sizeof(v));
    return v;
  }
  void set_words(Lanes v) noexcept { std::memcpy(bytes_, &v, sizeof(v)); }
  void set_empty() noexcept { set_words(Lanes{static_cast<uint64_t>(ValueTag::Empty), 0}); }

  template <class T>
  Value(ValueTag t, T payload, uint8_t kind = 0) noexcept {
    static_assert(sizeof(T) <= sizeof(uint64_t));
    uint64_t bits = 0;
    std::memcpy(&bits, &payload, sizeof(T));
    set_words(Lanes{static_cast<uint64_t>(t) | (static_cast<uint64_t>(kind) << (8 * kNumberKindAt)), bits});
  }
  template <class T>
  [[gnu::always_inline]] void replace(ValueTag t, T payload, uint8_t kind = 0) noexcept {
    uint64_t bits = 0;
    std::memcpy(&bits, &payload, sizeof(T));
    drop();
    set_words(Lanes{static_cast<uint64_t>(t) | (static_cast<uint64_t>(kind) << (8 * kNumberKindAt)), bits});
  }
  template <class T>
  T load() const noexcept {
    T v;
    std::memcpy(&v, bytes_ + kPayload, sizeof(T));
    return v;
  }
  template <class T>
  void store(T v) noexcept {
    std::memcpy(bytes_ + kPayload, &v, sizeof(T));
  }
  // A long text, or one of the three containers (the last three tags).
  [[nodiscard]] bool holds_block() const noexcept {
    const uint8_t t = bytes_[0];
    return t >= static_cast<uint8_t>(ValueTag::Array) ||
           (t == static_cast<uint8_t>(ValueTag::Str) && bytes_[1] == kHeapStr);
  }
  // The container block, copied first when another Value shares it.
  template <class Block>
  Block* unique_block();
  [[gnu::always_inline]] void retain() const noexcept {
    if (holds_block()) retain_block();
  }
  // Lets go of the payload; the value is Empty afterwards.
  void release() noexcept {
    if (holds_block()) {
      release_block();
    } else {
      set_empty();
    }
  }
  // Lets go of the payload of a value about to be destroyed or overwritten (its bytes stay).
  [[gnu::always_inline]] void drop() noexcept {
    if (holds_block()) release_block();
  }
  void retain_block() const noexcept;
  void release_block() noexcept;

  friend void array_meter_adopt(const Value& root);

  alignas(8) uint8_t bytes_[16] = {};
};

static_assert(sizeof(Value) == 16, "Value must stay two words: it decides the memory of big sheets");

// --- Operations on values ------------------------------------------------------------------------

// The canonical text of a value, used wherever the engine shows a value as text.
std::string value_display(const Value& v);
// "key: display" for each field, in no particular order (value_display sorts them).
std::vector<std::string> record_entry_texts(const Record& r);
// Diagnostic text: the variant name and its payload, e.g. Integer(1), Str("a"), Error(NA), Empty.
std::string value_debug_text(const Value& v);
// Structural equality: same variant and equal payload (NaN is unequal to itself).
bool value_eq(const Value& a, const Value& b);
bool record_eq(const Record& a, const Record& b);
// The VBA TypeName of a non-object value ("Long", "Double", "String", ..., "Variant()", "Object").
std::string_view vba_type_name(ValueTag tag);
// Name of a variant as debug output shows it ("Integer", "Float", ..., "Record").
std::string_view value_tag_name(ValueTag tag);

}  // namespace vorpane
