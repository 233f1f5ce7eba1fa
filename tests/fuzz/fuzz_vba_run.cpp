// libFuzzer target: VBA source parsed and, when it parses, its first parameterless Sub run in a new
// Vm with every budget set low and a deadline. A failed run must carry a message; nothing may crash,
// hang or grow without bound.
#include "parser/tokenize.h"
#include "vm/engine/run_driver.h"
#include "vm/vm_state.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorpane;
  auto parsed = tokenize(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!parsed) return 0;
  std::string macro;
  for (const Procedure& sub : parsed->subs) {
    if (sub.params.empty()) {
      macro = sub.name;
      break;
    }
  }
  if (macro.empty()) return 0;
  VmState state = new_vm_state();
  state.budgets.max_instructions = 20'000;
  state.budgets.max_call_depth = 64;
  state.budgets.max_string_bytes = 65'536;
  state.budgets.max_array_elements = 65'536;
  state.budgets.max_cells = 10'000;
  auto run = run_macro_with_timeout(state, std::make_shared<const ParsedModule>(std::move(*parsed)), macro, 2'000);
  if (!run && run.error().empty()) std::abort();
  return 0;
}
