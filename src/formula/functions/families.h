// The tables of the worksheet-function families. A family lists its functions as
// (exact name, arity, implementation, selector) and adds its table to all_function_tables();
// the dispatcher serves every listed name and nothing else changes.
#pragma once

#include "formula/function_table.h"

#include <span>

namespace vorpane {

// Text: lengths and substrings (LEN, LENB, LEFT, LEFTB, RIGHT, RIGHTB, MID, MIDB).
FunctionTable text_substring_functions();
// Math: sums and products (SUM, PRODUCT, SUMSQ, SUMPRODUCT, SUMX2MY2, SUMX2PY2, SUMXMY2, SERIESSUM).
FunctionTable math_sum_functions();
// IF, T, COUNTA, ROUNDDOWN: the dispatcher's own arms (formula/function_dispatch_arms.cpp).
FunctionTable dispatcher_arm_functions();
// Logical: AND, OR, XOR, NOT, TRUE, FALSE.
FunctionTable logical_functions();
// Conditional: IFERROR, IFNA, IFS, SWITCH.
FunctionTable conditional_functions();
// LET, LAMBDA, ISOMITTED and the LAMBDA-applying MAP, REDUCE, SCAN, BYROW, BYCOL, MAKEARRAY.
FunctionTable lambda_functions();
// Information: the IS tests, N, NA, TYPE, ERROR.TYPE, CELL, INFO, SHEET, SHEETS.
FunctionTable information_functions();

std::span<const FunctionTable> all_function_tables();

}  // namespace vorpane
