// A stand-in for the workbook model's SheetCells, used until the workbook model is linked in:
// the read members the formula engine uses, with the same names and signatures (find_value,
// value_at, has_formula, formula_at), and the writes its tests need. Storage is a plain map keyed
// by the packed (row, column). When the workbook model lands, formula/formula_cells.h includes
// its header instead and this pair of files goes.
#pragma once

#include "types/value.h"

#include <absl/container/flat_hash_map.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorpane {

struct Cell {
  std::optional<std::string> formula;
  Value value;
};

class SheetCells {
 public:
  [[nodiscard]] size_t size() const { return cells_.size(); }
  [[nodiscard]] const Value* find_value(uint32_t row, uint32_t col) const {
    auto it = cells_.find(key(row, col));
    return it == cells_.end() ? nullptr : &it->second.value;
  }
  [[nodiscard]] Value value_at(uint32_t row, uint32_t col) const {
    const Value* v = find_value(row, col);
    return v == nullptr ? Value() : *v;
  }
  [[nodiscard]] bool has_formula(uint32_t row, uint32_t col) const {
    auto it = cells_.find(key(row, col));
    return it != cells_.end() && it->second.formula.has_value();
  }
  [[nodiscard]] std::optional<std::string_view> formula_at(uint32_t row, uint32_t col) const {
    auto it = cells_.find(key(row, col));
    if (it == cells_.end() || !it->second.formula) return std::nullopt;
    return std::string_view(*it->second.formula);
  }
  void set_value(uint32_t row, uint32_t col, Value value) { cells_[key(row, col)] = Cell{std::nullopt, std::move(value)}; }
  void set_formula(uint32_t row, uint32_t col, std::string_view formula, Value value) {
    cells_[key(row, col)] = Cell{std::string(formula), std::move(value)};
  }

 private:
  static uint64_t key(uint32_t row, uint32_t col) { return (uint64_t{row} << 32) | col; }
  absl::flat_hash_map<uint64_t, Cell> cells_;
};

}  // namespace vorpane
