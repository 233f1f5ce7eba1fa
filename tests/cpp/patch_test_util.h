// Part patchers give the whole new text or exactly one message: one check for every patcher test.
#pragma once

#include "types/result.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace vorpane {

inline void expect_patch_result(const Result<std::string>& got, bool ok, std::string_view want, std::string_view label) {
  if (ok) {
    ASSERT_TRUE(got.has_value()) << label << ": " << got.error();
    EXPECT_EQ(*got, want) << label;
  } else {
    ASSERT_FALSE(got.has_value()) << label << ": " << *got;
    EXPECT_EQ(got.error(), want) << label;
  }
}

}  // namespace vorpane
