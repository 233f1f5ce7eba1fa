// The bracketed part of a table reference as a formula writes it, read into what it names: the
// table's parts (#All, #Data, #Headers, #Totals, #This Row or its '@' short form) and a column or a
// range of columns. Every form a spreadsheet writes is read:
//   Sales[]  Sales[Qty]  Sales[Qty Sold]  Sales[#Totals]  Sales[@]  Sales[@Qty]  Sales[@[Qty Sold]]
//   Sales[@[Qty]:[Price]]  Sales[[Qty]:[Price]]  Sales[[#This Row],[Qty]:[Price]]
//   Sales[[#Headers],[#Data],[Qty]]  Sales[ [#Data], [Qty] ]
// A column name escapes '[', ']', '#' and '\'' with a leading '\''; spaces next to the commas and
// inside the outer brackets are allowed. Reading resolves nothing: the names come back as written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorpane {

// The parts of a table a reference names, as bits; none named means the data rows.
enum TablePart : uint8_t {
  kTablePartHeaders = 1,
  kTablePartData = 2,
  kTablePartTotals = 4,
  kTablePartAll = 8,
  kTablePartThisRow = 16,
};

struct TableSpecifier {
  uint8_t parts = 0;                 // TablePart bits; only the combinations a spreadsheet accepts
  std::optional<std::string> first;  // the column, or the first of a range; none: every column
  std::optional<std::string> last;   // the range's other column, when a range is written
  size_t end = 0;                    // one past the closing ']'
};

// The specifier whose '[' is text[open], or nothing when the brackets there are no specifier
// (unbalanced, an unknown #keyword, two column ranges, parts that do not combine). Column names
// come back with their escapes removed and their inner spaces kept.
std::optional<TableSpecifier> read_table_specifier(std::string_view text, size_t open);

}  // namespace vorpane
