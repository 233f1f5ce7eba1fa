// Structural equality and the names of the variants.
#include "types/value.h"

#include <array>
#include <span>

namespace vorpane {
namespace {

// One more than the highest tag number (Record = 10). A new tag needs this raised and an entry at
// its own index in both tables; an entry left out at the end would read as an empty name.
constexpr size_t kTagCount = 11;

// Indexed by tag number.
constexpr std::array<std::string_view, kTagCount> kTypeNames = {
    "Long", "Double", "String", "Boolean", "Date", "Error", "Empty", "Null", "Variant()", "Variant()", "Object",
};
constexpr std::array<std::string_view, kTagCount> kTagNames = {
    "Integer", "Float", "Str", "Boolean", "Date", "Error", "Empty", "Null", "Array", "VbaArray", "Record",
};

// A number outside the tables reads as Empty, so 11 gives index 6 and the lookups stay in bounds.
size_t tag_index(ValueTag tag) {
  const auto i = static_cast<size_t>(tag);
  return i < kTagCount ? i : static_cast<size_t>(ValueTag::Empty);
}

// Equality walks nested containers with its own stack (values nest without limit).
class EqWalk {
 public:
  // Scalars are settled by the first step and leave the stack empty. Otherwise the top frame
  // advances one element per pass, and the first mismatch ends the walk with frames still stacked,
  // so each comparison starts with a fresh walker.
  bool run(const Value& a, const Value& b) {
    if (!step(a, b)) return false;
    while (!stack_.empty()) {
      Frame& f = stack_.back();
      if (f.record_a == nullptr) {
        if (f.next == f.xs.size()) {
          stack_.pop_back();
          continue;
        }
        // Advanced before step, because a push may reallocate the stack and leave f dangling.
        const size_t i = f.next++;
        if (!step(f.xs[i], f.ys[i])) return false;  // may push: f is not used afterwards
      } else {
        if (f.it == f.record_a->end()) {
          stack_.pop_back();
          continue;
        }
        const auto& [key, field] = *f.it;
        ++f.it;
        // Looked up by key, since two equal records may iterate in different orders.
        const auto other = f.record_b->find(key);
        if (other == f.record_b->end() || !step(field, other->second)) return false;
      }
    }
    return true;
  }

 private:
  // A null record_a marks a list frame. Frames only borrow from the values compared, which must
  // stay alive and unchanged during the walk.
  struct Frame {
    std::span<const Value> xs;
    std::span<const Value> ys;
    size_t next = 0;
    const Record* record_a = nullptr;
    const Record* record_b = nullptr;
    Record::const_iterator it;
  };

  // Compares scalars at once; containers of equal shape become a frame.
  bool step(const Value& a, const Value& b) {
    if (a.tag() != b.tag()) return false;
    switch (a.tag()) {
      case ValueTag::Integer:
        return a.as_integer() == b.as_integer();
      case ValueTag::Float:
        // 0.0 equals -0.0 here. The number kind is not compared, for Floats or Integers.
        return a.as_float() == b.as_float();
      case ValueTag::Str:
        return a.as_str() == b.as_str();
      case ValueTag::Boolean:
        return a.as_boolean() == b.as_boolean();
      case ValueTag::Date:
        return a.as_date() == b.as_date();
      case ValueTag::Error:
        return a.as_error() == b.as_error();
      case ValueTag::Empty:
      case ValueTag::Null:
        return true;
      case ValueTag::Array:
        // The column count is left out: six equal elements match whether laid out in two columns
        // or three.
        return push_list(a.as_array(), b.as_array());
      case ValueTag::VbaArray: {
        const VbaArray& x = a.as_vba_array();
        const VbaArray& y = b.as_vba_array();
        // Equal elements are not enough: 0 To 2 and 1 To 3 differ.
        return x.bounds == y.bounds && push_list(x.elements, y.elements);
      }
      case ValueTag::Record: {
        const Record& x = a.as_record();
        const Record& y = b.as_record();
        // With equal sizes, finding every key of x in y proves that the key sets match.
        if (x.size() != y.size()) return false;
        Frame f;
        f.record_a = &x;
        f.record_b = &y;
        f.it = x.begin();
        stack_.push_back(f);
        return true;
      }
    }
    return false;
  }

  bool push_list(std::span<const Value> xs, std::span<const Value> ys) {
    if (xs.size() != ys.size()) return false;
    Frame f;
    f.xs = xs;
    f.ys = ys;
    stack_.push_back(f);
    return true;
  }

  std::vector<Frame> stack_;
};

}  // namespace

bool value_eq(const Value& a, const Value& b) { return EqWalk().run(a, b); }

bool record_eq(const Record& a, const Record& b) {
  if (a.size() != b.size()) return false;
  for (const auto& [key, field] : a) {
    const auto it = b.find(key);
    if (it == b.end() || !value_eq(field, it->second)) return false;
  }
  return true;
}

std::string_view vba_type_name(ValueTag tag) { return kTypeNames[tag_index(tag)]; }

std::string_view value_tag_name(ValueTag tag) { return kTagNames[tag_index(tag)]; }

}  // namespace vorpane
