// Table helpers for the control-flow, error and logging tests: run a body in Main and compare the
// locals it leaves, or the exact failure.
#pragma once

#include "vba_test_util.h"

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorpane::testing {

inline Value I(int64_t v) { return Value::integer(v); }
inline Value F(double v) { return Value::number(v); }
inline Value S(std::string_view v) { return Value::str(v); }
inline Value B(bool v) { return Value::boolean(v); }

// A local and the value it must hold; an Empty-tagged absent marker is spelled with `unbound`.
struct Local {
  std::string name;
  std::optional<Value> value;  // none: the name must be unbound
};
inline Local unbound(std::string name) { return Local{std::move(name), std::nullopt}; }

inline std::string shown(const std::optional<Value>& v) { return v ? value_debug_text(*v) : "<unbound>"; }

inline void expect_locals(VmState& state, const std::vector<Local>& locals, std::string_view context) {
  for (const Local& l : locals) {
    const std::optional<Value> got = local_value(state, l.name);
    const bool same = got.has_value() == l.value.has_value() && (!got || value_eq(*got, *l.value));
    EXPECT_TRUE(same) << context << "\n  " << l.name << " = " << shown(got) << ", expected " << shown(l.value);
  }
}

// A whole module, or a Main body, with what it must leave.
struct RunCase {
  std::string source;             // a body of Main when it has no "Sub " line of its own
  std::string failure;            // empty: the run must succeed
  std::vector<Local> locals;
};

inline std::string module_of(const std::string& source) {
  return source.find("Sub ") != std::string::npos ? source : main_sub(source);
}

inline void check_case(VmState& state, const RunCase& c) {
  auto r = run_vba(state, module_of(c.source));
  if (c.failure.empty()) {
    EXPECT_TRUE(r) << c.source << "\n  failed: " << (r ? "" : r.error());
  } else {
    EXPECT_FALSE(r) << c.source << "\n  succeeded, expected: " << c.failure;
    if (!r) {
      EXPECT_EQ(r.error(), c.failure) << c.source;
    }
  }
  expect_locals(state, c.locals, c.source);
}

inline void check_cases(std::initializer_list<RunCase> cases) {
  for (const RunCase& c : cases) {
    VmState state = new_vm_state();
    check_case(state, c);
  }
}

}  // namespace vorpane::testing
