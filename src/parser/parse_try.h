// Early return of a failure from a parse step (parsers return Result and pass messages up unchanged).
#pragma once

#include "types/result.h"

#include <utility>

#define VP_PARSE_CONCAT_(a, b) a##b
#define VP_PARSE_CONCAT(a, b) VP_PARSE_CONCAT_(a, b)

// Evaluates a Result-returning expression; on failure returns its message from the enclosing
// function.
#define VP_TRY(expr)                                                 \
  do {                                                               \
    if (auto vp_try_r_ = (expr); !vp_try_r_) {                       \
      return ::vorpane::fail(std::move(vp_try_r_.error()));          \
    }                                                                \
  } while (0)

// `VP_TRY_ASSIGN(ExprId x, parse_or(c, pool));` declares or assigns `x` from a successful Result.
#define VP_TRY_ASSIGN(lhs, expr) VP_TRY_ASSIGN_IMPL_(VP_PARSE_CONCAT(vp_try_v_, __LINE__), lhs, expr)
#define VP_TRY_ASSIGN_IMPL_(tmp, lhs, expr)               \
  auto tmp = (expr);                                      \
  if (!tmp) return ::vorpane::fail(std::move(tmp.error())); \
  lhs = std::move(*tmp)
