// ARRAYTOTEXT's item text on values that formulas cannot write: an array of row arrays, a text
// with quotes inside a row, a VBA array.
#include "formula/functions/text_join.h"
#include "types/vba_array.h"

#include <gtest/gtest.h>

namespace vorpane {
namespace {

TEST(ArrayToTextItem, RowsJoinTheirCellsWithoutSpacesInBothStyles) {
  const Value rows = Value::array({Value::array({Value::integer(1), Value::str("a\"b")}),
                                   Value::array({Value::boolean(true), Value::empty()})});
  EXPECT_EQ(array_to_text_item(rows, false), "1,a\"b,TRUE,");
  EXPECT_EQ(array_to_text_item(rows, true), "1,\"a\"\"b\",TRUE,");
  EXPECT_EQ(array_to_text_item(rows.as_array()[0], true), "1,\"a\"\"b\"");
}

TEST(ArrayToTextItem, OtherValuesAreTheirValueText) {
  EXPECT_EQ(array_to_text_item(Value::str("x"), false), "x");
  EXPECT_EQ(array_to_text_item(Value::error(ErrorCode::NA), true), "#N/A");
  EXPECT_EQ(array_to_text_item(Value::date(45306), true), "45306");  // a date is its serial
  auto vba = vba_array_new({{0, 1}});
  vba->elements[0] = Value::integer(1);
  vba->elements[1] = Value::str("q");
  EXPECT_EQ(array_to_text_item(Value::vba_array(std::move(*vba)), true), "1, q");
}

}  // namespace
}  // namespace vorpane
