// The VBA builtin families below the Python boundary: the name table as the static checks see it,
// and the results that grow with their input when the budgets are switched off.
#include "vba_test_util.h"

#include "vm/objects/builtin_dispatch.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace vorpane {
namespace {

using testing::eval_vba;

TEST(VbaBuiltins, EveryNameOfTheTableIsABuiltinAndNoOther) {
  for (std::string_view name :
       {"abs", "array", "asc", "cbool", "cbyte", "cdbl", "chr", "cint", "clng", "csng", "cstr", "date", "fix", "format",
        "iif", "instr", "instrrev", "int", "isarray", "isempty", "ismissing", "isnull", "isnumeric", "isobject", "join",
        "lbound",
        "lcase", "left", "len", "ltrim", "mid", "now", "range", "replace", "right", "round", "rtrim", "sgn", "split",
        "sqr", "str", "strcomp", "time", "trim", "typename", "ubound", "ucase", "val", "vartype", "filter", "space",
        "string"}) {
    EXPECT_TRUE(is_vba_builtin(name)) << name;
  }
  for (std::string_view name : {"strreverse", "cdate", "strconv", "len_", "intersect"}) {
    EXPECT_FALSE(is_vba_builtin(name)) << name;
  }
  EXPECT_EQ(probe_vba_builtin("range"), "Range: requires a string address argument");
  EXPECT_EQ(probe_vba_builtin("isobject"), "IsObject requires 1 argument");
}

constexpr std::string_view kMegabyte = "s = \"a\"\nFor i = 1 To 20: s = s & s: Next";

// Without budgets a result the machine could never hold is a failure, not a crash.
TEST(VbaBuiltins, UnbudgetedResultsTooLargeToHoldAreOutOfMemory) {
  struct Case {
    std::string prelude;
    std::string_view expression;
  };
  const std::string nested = std::string(kMegabyte) +
                             "\nDim a(999)\nFor i = 0 To 999: a(i) = s: Next"
                             "\nDim b(999)\nFor i = 0 To 999: b(i) = a: Next";
  for (const Case& c : {Case{std::string(kMegabyte), "Replace(s, \"a\", s)"}, Case{nested, "Join(b, s)"}}) {
    VmState state = new_vm_state();
    state.budgets.max_string_bytes.reset();
    auto r = eval_vba(state, c.expression, c.prelude);
    ASSERT_FALSE(r) << c.expression;
    EXPECT_EQ(r.error(), "Out of memory") << c.expression;
  }
  // An array has its element limit even without the budget.
  VmState state = new_vm_state();
  state.budgets.max_array_elements.reset();
  auto split = eval_vba(state, "Split(s, \"a\")", "s = \"a\"\nFor i = 1 To 24: s = s & s: Next");
  ASSERT_FALSE(split);
  EXPECT_EQ(split.error(), "Out of memory");
}

TEST(VbaBuiltins, UnbudgetedResultsThatFitAreBuilt) {
  VmState state = new_vm_state();
  state.budgets.max_string_bytes.reset();
  state.budgets.max_array_elements.reset();
  auto replaced = eval_vba(state, "Len(Replace(s, \"a\", \"bc\"))", std::string(kMegabyte));
  ASSERT_TRUE(replaced) << replaced.error();
  EXPECT_EQ(replaced->as_integer(), 2 * 1048576);
  auto joined = eval_vba(state, "Len(Join(Array(s, s, s), \"--\"))", std::string(kMegabyte));
  ASSERT_TRUE(joined) << joined.error();
  EXPECT_EQ(joined->as_integer(), 3 * 1048576 + 4);
}

}  // namespace
}  // namespace vorpane
