// The defined names a formula can use, as the maps that hold them: lower-case name (ASCII letters
// A-Z folded) to the name's address text, the text that defines it (Sheet1!$A$1:$A$3, B2, 0.07).
#pragma once

#include "workbook/sheet_key.h"

#include <array>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace vorpane {

using NameMap = TextMap<std::string>;

// The names of the formula's own sheet first, then workbook-level maps in the order given (an
// earlier map hides a later one). Holds pointers: the maps must outlive the scope.
class NameScope {
 public:
  static constexpr size_t kMaxLayers = 4;

  NameScope(const NameMap* sheet_names, std::initializer_list<const NameMap*> workbook_layers) {
    add(sheet_names);
    for (const NameMap* m : workbook_layers) add(m);
  }

  // The address text of a name already folded to lower case, or nullptr.
  [[nodiscard]] const std::string* find(std::string_view lower_name) const {
    for (size_t i = 0; i < count_; ++i) {
      if (auto it = layers_[i]->find(lower_name); it != layers_[i]->end()) return &it->second;
    }
    return nullptr;
  }
  [[nodiscard]] bool empty() const { return count_ == 0; }

 private:
  void add(const NameMap* m) {
    if (m != nullptr && !m->empty() && count_ < kMaxLayers) layers_[count_++] = m;
  }
  std::array<const NameMap*, kMaxLayers> layers_{};
  size_t count_ = 0;
};

// A name with the ASCII capitals A-Z taken as small letters, every other byte kept.
inline std::string fold_defined_name(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace vorpane
