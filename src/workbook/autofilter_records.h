// The autofilters of the workbook: a sheet's one standalone autofilter (a rectangle whose first row
// is the header row) and the criteria of some of its columns.
#pragma once

#include "types/address.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vorpane {

struct ValuesCriteria {
  std::vector<std::string> values;  // a row passes when the cell's text equals one of them
  friend bool operator==(const ValuesCriteria&, const ValuesCriteria&) = default;
};
struct CustomCriteria {
  std::string op;
  std::string value;
  std::optional<std::string> op2;
  std::optional<std::string> value2;
  bool and_ = false;
  friend bool operator==(const CustomCriteria&, const CustomCriteria&) = default;
};
struct BlankCriteria {
  friend bool operator==(const BlankCriteria&, const BlankCriteria&) = default;
};
struct Top10Criteria {
  double val = 0;
  bool top = true;
  bool percent = false;
  friend bool operator==(const Top10Criteria&, const Top10Criteria&) = default;
};
struct DateGroupItem {
  std::string grouping;  // kept for the file only; never used to match
  std::optional<int32_t> year;  // signed: files may write years before the common era
  std::optional<uint32_t> month, day, hour, minute, second;
  friend bool operator==(const DateGroupItem&, const DateGroupItem&) = default;
};
struct DateGroupCriteria {
  std::vector<DateGroupItem> items;
  friend bool operator==(const DateGroupCriteria&, const DateGroupCriteria&) = default;
};

// Values, Custom, Blank, Top10, DateGroup (numbered from 0 in that order).
using FilterCriteria = std::variant<ValuesCriteria, CustomCriteria, BlankCriteria, Top10Criteria, DateGroupCriteria>;

struct FilterColumn {
  std::optional<std::string> source_xml;  // the element as read from the file; none once edited
  FilterCriteria criteria;
  uint32_t col_offset = 0;  // from the filter's left edge
  bool hidden_button = false;
  bool show_button = true;
  bool offset_changed = false;  // a column edit moved the column
  friend bool operator==(const FilterColumn&, const FilterColumn&) = default;
};

struct AutoFilter {
  CellRect ref;
  std::vector<FilterColumn> columns;
  friend bool operator==(const AutoFilter&, const AutoFilter&) = default;
};

}  // namespace vorpane
