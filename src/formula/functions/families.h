// The tables of the worksheet-function families. A family lists its functions as
// (exact name, arity, implementation, selector) and adds its table to all_function_tables();
// the dispatcher serves every listed name and nothing else changes.
#pragma once

#include "formula/function_table.h"

#include <span>

namespace vorpane {

// Text: lengths and substrings (LEN, LENB, LEFT, LEFTB, RIGHT, RIGHTB, MID, MIDB).
FunctionTable text_substring_functions();
// Text: finding (FIND, FINDB, SEARCH, SEARCHB).
FunctionTable text_find_functions();
// Text: replacing, repeating and comparing (REPLACE, REPLACEB, SUBSTITUTE, REPT, EXACT).
FunctionTable text_replace_functions();
// Text: case, cleaning and character codes (LOWER, UPPER, PROPER, CLEAN, TRIM, CHAR, CODE, UNICHAR,
// UNICODE, ASC, DBCS, JIS, PHONETIC).
FunctionTable text_case_functions();
// Text: reading numbers (VALUE, NUMBERVALUE).
FunctionTable text_number_functions();
// Text: writing numbers (FIXED, DOLLAR, TEXT).
FunctionTable text_format_functions();
// Text: joining and value text (CONCAT, CONCATENATE, TEXTJOIN, ARRAYTOTEXT, VALUETOTEXT).
FunctionTable text_join_functions();
// Text: splitting and cutting at delimiters (TEXTSPLIT, TEXTBEFORE, TEXTAFTER).
FunctionTable text_split_functions();
// Text: web, language and Thai baht text (ENCODEURL, FILTERXML, DETECTLANGUAGE, TRANSLATE,
// BAHTTEXT).
FunctionTable text_misc_functions();
// Text: regular expressions (REGEXTEST, REGEXEXTRACT, REGEXREPLACE).
FunctionTable regex_functions();
// Math: sums and products (SUM, PRODUCT, SUMSQ, SUMPRODUCT, SUMX2MY2, SUMX2PY2, SUMXMY2, SERIESSUM).
FunctionTable math_sum_functions();
// Math: rounding (ROUND, ROUNDUP, TRUNC, INT, MROUND, CEILING, FLOOR and their .MATH, .PRECISE,
// ISO and ECMA names, EVEN, ODD).
FunctionTable math_rounding_functions();
// Math: elementary and trigonometric (ABS ... QUOTIENT, SIN ... RADIANS, ATAN2, SEC ... ACOTH).
FunctionTable math_elementary_functions();
// Math: matrices (MMULT, MDETERM, MINVERSE, MUNIT).
FunctionTable math_matrix_functions();
// Math: combinatorics and whole numbers (COMBIN, COMBINA, FACT, FACTDOUBLE, GCD, LCM, MULTINOMIAL).
FunctionTable math_combinatorics_functions();
// Math: numeral systems (ROMAN, ARABIC, BASE, DECIMAL).
FunctionTable math_numeral_functions();
// Math: random numbers (RAND, RANDBETWEEN).
FunctionTable math_random_functions();
// Engineering: COMPLEX and the 34 IM functions on complex-number texts.
FunctionTable complex_number_functions();
// Engineering: radix conversion (DEC2BIN ... HEX2OCT) and the bit functions (BITAND ... BITRSHIFT).
FunctionTable radix_functions();
// Engineering: BESSELI, BESSELJ, BESSELK, BESSELY.
FunctionTable bessel_functions();
// Engineering: ERF, ERF.PRECISE, ERFC, ERFC.PRECISE, DELTA, GESTEP.
FunctionTable error_function_functions();
// Engineering: CONVERT.
FunctionTable convert_functions();
// Dates: construction and parts (DATE, TIME, TODAY, NOW, YEAR, MONTH, DAY, HOUR, MINUTE, SECOND,
// DAYS, EDATE, EOMONTH).
FunctionTable date_time_functions();
// Dates: reading date and time text (DATEVALUE, TIMEVALUE).
FunctionTable date_text_functions();
// Dates: weekdays and week numbers (WEEKDAY, WEEKNUM, ISOWEEKNUM).
FunctionTable week_number_functions();
// Dates: working days (WORKDAY, WORKDAY.INTL, NETWORKDAYS).
FunctionTable workday_functions();
// Dates: differences and year fractions (DATEDIF, DAYS360, YEARFRAC).
FunctionTable date_difference_functions();
// Financial: level annuities (PV, FV, PMT, NPER, RATE, IPMT, PPMT, CUMIPMT, CUMPRINC, ISPMT).
FunctionTable annuity_functions();
// Financial: cash-flow series (NPV, IRR, MIRR, XNPV, XIRR).
FunctionTable cash_flow_functions();
// Financial: depreciation (SLN, SYD, DB, DDB, VDB).
FunctionTable depreciation_functions();
// Financial: rates, fractional dollars and euro conversion (EFFECT, NOMINAL, RRI, PDURATION,
// FVSCHEDULE, DOLLARDE, DOLLARFR, EUROCONVERT).
FunctionTable rate_conversion_functions();
// Securities: the coupon schedule (COUPDAYBS, COUPDAYS, COUPDAYSNC, COUPNCD, COUPNUM, COUPPCD).
FunctionTable coupon_functions();
// Securities: coupon bonds (PRICE, YIELD, DURATION, MDURATION, ODDFPRICE, ODDFYIELD, ODDLPRICE,
// ODDLYIELD).
FunctionTable bond_functions();
// Securities: discounted and at-maturity securities and treasury bills (DISC ... TBILLYIELD).
FunctionTable discounted_security_functions();
// Financial: French depreciation (AMORLINC, AMORDEGRC).
FunctionTable french_depreciation_functions();
// IF, T, COUNTA, ROUNDDOWN: the dispatcher's own arms (formula/function_dispatch_arms.cpp).
FunctionTable dispatcher_arm_functions();
// PERCENTILE, PERCENTILE.INC, PERCENTRANK, PERCENTRANK.INC, NEGBINOM.DIST, NEGBINOMDIST, AVERAGEIFS
// and NETWORKDAYS.INTL: more of the dispatcher's own arms (formula/function_dispatch_arms_stats_days.cpp).
FunctionTable dispatcher_stats_days_arm_functions();
// FORECAST.ETS.CONFINT, FORECAST.ETS.STAT and FORECAST.ETS.SEASONALITY: the dispatcher's arms for
// the forecast statistics (formula/function_dispatch_arms_forecast.cpp).
FunctionTable dispatcher_forecast_arm_functions();
// Logical: AND, OR, XOR, NOT, TRUE, FALSE.
FunctionTable logical_functions();
// Conditional: IFERROR, IFNA, IFS, SWITCH.
FunctionTable conditional_functions();
// LET, LAMBDA, ISOMITTED and the LAMBDA-applying MAP, REDUCE, SCAN, BYROW, BYCOL, MAKEARRAY.
FunctionTable lambda_functions();
// Information: the IS tests, N, NA, TYPE, ERROR.TYPE, CELL, INFO, SHEET, SHEETS.
FunctionTable information_functions();
// Lookup: OFFSET and INDIRECT.
FunctionTable lookup_reference_functions();
// Lookup: XLOOKUP and XMATCH.
FunctionTable lookup_x_functions();
// Lookup: MATCH, LOOKUP, VLOOKUP and HLOOKUP.
FunctionTable lookup_classic_functions();
// Lookup: INDEX, CHOOSE, ROW, ROWS, COLUMN, COLUMNS, AREAS, ADDRESS, FORMULATEXT and HYPERLINK.
FunctionTable lookup_index_functions();
// Dynamic arrays: SORT, SORTBY and UNIQUE.
FunctionTable array_sort_functions();
// Dynamic arrays: FILTER.
FunctionTable array_filter_functions();
// Dynamic arrays: TAKE, DROP, EXPAND, CHOOSECOLS, CHOOSEROWS, TOCOL, TOROW, WRAPCOLS, WRAPROWS,
// TRANSPOSE, TRIMRANGE.
FunctionTable array_reshape_functions();
// Dynamic arrays: HSTACK, VSTACK, SEQUENCE, RANDARRAY, SINGLE.
FunctionTable array_generate_functions();
// Lookup: the database functions (DAVERAGE, DCOUNT, DCOUNTA, DGET, DMAX, DMIN, DPRODUCT, DSTDEV,
// DSTDEVP, DSUM, DVAR, DVARP).
FunctionTable database_functions();
// Lookup: PERCENTOF (the grouping functions' aggregate items live beside it).
FunctionTable grouping_functions();
// Lookup: PIVOTBY.
FunctionTable pivot_functions();

// Statistics: COUNT, MAX, MIN, MAXA, MINA, KURT, SKEW, the AVERAGE, VAR and STDEV families, DEVSQ,
// AVEDEV, SKEW.P, GEOMEAN, HARMEAN.
FunctionTable statistical_functions();
// Statistics by criteria: SUMIF, SUMIFS, COUNTIF, COUNTIFS, MAXIFS, MINIFS, AVERAGEIF, COUNTBLANK.
FunctionTable conditional_aggregation_functions();
// Statistics over sorted numbers: LARGE, SMALL, MEDIAN, the QUARTILE family, RANK, RANK.EQ,
// RANK.AVG, TRIMMEAN, PERCENTILE.EXC, PERCENTRANK.EXC, MODE, MODE.SNGL, MODE.MULT, FREQUENCY.
FunctionTable order_statistic_functions();
// SUBTOTAL and AGGREGATE.
FunctionTable subtotal_functions();
// Distributions: the normal family (NORM.*, PHI, STANDARDIZE, LOGNORM.*, CONFIDENCE.*, FISHER,
// FISHERINV, GAUSS and the older names).
FunctionTable normal_distribution_functions();
// Distributions: counting and tabulated (BINOM.*, HYPGEOM.DIST, POISSON.DIST, PERMUTATIONA, PROB,
// PERMUT and the older names).
FunctionTable discrete_distribution_functions();
// Distributions: beta, chi-square, F, gamma, t, exponential and Weibull, GAMMA and GAMMALN.
FunctionTable continuous_distribution_functions();
// Regression: INTERCEPT, SLOPE, RSQ, STEYX, CORREL, PEARSON, the covariances, FORECAST,
// FORECAST.LINEAR, TREND, GROWTH, LINEST, LOGEST.
FunctionTable regression_functions();
// Hypothesis tests: T.TEST, F.TEST, Z.TEST, CHISQ.TEST and their older names.
FunctionTable hypothesis_test_functions();
// Exponential-smoothing forecast: FORECAST.ETS.
FunctionTable forecast_ets_functions();

std::span<const FunctionTable> all_function_tables();

}  // namespace vorpane
