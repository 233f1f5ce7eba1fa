// The data-validation rules of a sheet: stored and written back, never evaluated against cells.
#pragma once

#include "types/address.h"

#include <optional>
#include <string>
#include <vector>

namespace vorpane {

struct DataValidationRule {
  std::string validation_type;
  std::optional<std::string> operator_;
  std::optional<std::string> formula1;
  std::optional<std::string> formula2;
  bool allow_blank = false;
  bool show_input_message = false;
  bool show_error_message = false;
  std::optional<std::string> prompt_title;
  std::optional<std::string> prompt;
  std::optional<std::string> error_style;
  std::optional<std::string> error_title;
  std::optional<std::string> error;
  std::vector<CellRect> sqref;  // in the order given
  std::string xml;              // the dataValidation element: as read, or as built for an added rule
  bool sqref_changed = false;   // a row or column edit changed sqref: the writer replaces that attribute
  // An edit rewrote formula1 or formula2 (a row, column or sheet edit moved what they name): the
  // writer replaces the text of those elements.
  bool formulas_changed = false;
  friend bool operator==(const DataValidationRule&, const DataValidationRule&) = default;
};

}  // namespace vorpane
