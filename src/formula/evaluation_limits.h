// The size limits of formula evaluation and their messages, in one place. Reaching one says nothing
// of the formula's values but that the engine will not give the work the room it asks for (a
// range, an array result or a generated block past its bound), so the message ends the
// recalculation (formula_failure.h) instead of becoming the cell's error value. Every "{}" stands
// for the function's name or a count.
#pragma once

#include <cstdint>

namespace vorpane {

// LAMBDA applications evaluating inside one another (a LAMBDA that calls itself through a
// parameter or a name bound to it): a deeper one is #NUM!, as a recursion too deep is in Excel,
// and so is one that finds the thread's stack too short for another level before this depth.
inline constexpr uint32_t kLambdaMaxDepth = 1'024;

// A range argument read cell by cell past kMaxRangeArgumentCells (formula/arg_collect.h).
inline constexpr char kMsgRangeTooLarge[] = "Range too large ({} cells); maximum is 1,000,000";
// An array result past kMaxArrayResultValues (formula/functions/array.h): the name, the count.
inline constexpr char kMsgArrayResultTooLarge[] = "{}: result too large ({} values; maximum is 16,777,216)";
// An element-by-element result whose texts and arrays pass the memory of kMaxArrayResultValues
// values (formula/functions/array.h): the operator or function, the bytes made.
inline constexpr char kMsgArrayResultTextsTooLarge[] = "{}: result texts too large ({} bytes; maximum is 268,435,456)";
// A reference built at evaluation (OFFSET, INDIRECT) past kMaxReferenceCells.
inline constexpr char kMsgReferenceTooLarge[] = "{}: range too large (maximum is 1,000,000 cells)";
// A reference built at evaluation whose cell count leaves 64 bits.
inline constexpr char kMsgReferenceCountOverflow[] = "{}: range is too large";
// A generated block (SEQUENCE, RANDARRAY, MAKEARRAY) whose dimension or dimensions leave the counts.
inline constexpr char kMsgDimensionTooLarge[] = "{} dimension is too large";
inline constexpr char kMsgDimensionsTooLarge[] = "{} dimensions are too large";
// A LAMBDA helper past its element bound: MAKEARRAY's dimensions, BYROW's or BYCOL's range.
inline constexpr char kMsgDimensionsOverElementLimit[] = "{} dimensions exceed the element limit";
inline constexpr char kMsgRangeOverElementLimit[] = "{} range exceeds the element limit";

}  // namespace vorpane
