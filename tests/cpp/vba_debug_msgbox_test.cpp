// Debug.Print and its bounded log, Debug.Assert under its policy, MsgBox under on_msgbox, and the
// refusal of statements that name effects outside the workbook.
#include "vba_flow_test_util.h"

#include "vm/engine/debug_output.h"
#include "vm/engine/message_log.h"
#include "vm/engine/run_failure.h"

namespace vorpane {
namespace {

using namespace testing;

TEST(VbaDebugOutput, PrintJoinsDisplayTextsWithTabs) {
  VmState state = new_vm_state();
  ASSERT_TRUE(run_vba(state, main_sub("Debug.Print 1, \"a\", True\nDebug.Print\nDebug.Print Null, 2.5")));
  EXPECT_EQ(state.run.print_log, (std::vector<std::string>{"1\ta\tTrue", "", "Null\t2.5"}));
  // A failing argument logs nothing, not even the arguments before it.
  auto r = run_vba(state, main_sub("Debug.Print 1, 1 / 0"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Division by zero");
  EXPECT_TRUE(state.run.print_log.empty());  // the run started with an empty log
}

TEST(VbaDebugOutput, PrintLogLimits) {
  VmState state = new_vm_state();
  for (int i = 0; i < 4096; ++i) debug_print_log_push(state, "x");
  EXPECT_EQ(state.run.print_log.size(), 4096u);
  debug_print_log_push(state, "y");
  debug_print_log_push(state, "z");
  ASSERT_EQ(state.run.print_log.size(), 4097u);
  EXPECT_EQ(state.run.print_log.back(), "[Debug.Print output truncated]");
  EXPECT_EQ(state.run.print_log_bytes, 4096u);

  VmState exact = new_vm_state();
  debug_print_log_push(exact, std::string(1'048'576, 'a'));
  EXPECT_EQ(exact.run.print_log.size(), 1u);
  debug_print_log_push(exact, "");  // an empty line still fits
  debug_print_log_push(exact, "b");
  EXPECT_EQ(exact.run.print_log.size(), 3u);
  EXPECT_EQ(exact.run.print_log.back(), "[Debug.Print output truncated]");

  VmState over = new_vm_state();
  debug_print_log_push(over, std::string(1'048'577, 'a'));
  EXPECT_EQ(over.run.print_log, (std::vector<std::string>{"[Debug.Print output truncated]"}));
  debug_print_log_push(over, "short");  // after the truncation line nothing is kept
  EXPECT_EQ(over.run.print_log.size(), 1u);

  // Each run starts with an empty log.
  ASSERT_TRUE(run_vba(over, main_sub("Debug.Print 1")));
  EXPECT_EQ(over.run.print_log, (std::vector<std::string>{"1"}));
  EXPECT_FALSE(over.flags.debug_print_truncated);
}

TEST(VbaDebugOutput, AssertPolicy) {
  VmState state = new_vm_state();
  check_case(state, {"Debug.Assert False\nx = 1", "", {{"x", I(1)}}});
  ASSERT_TRUE(set_debug_assert_policy(state, "ERROR"));
  check_case(state, {"Debug.Assert False\nx = 1", "Debug.Assert failed", {}});
  check_case(state, {"Debug.Assert \"True\"\nDebug.Assert 1 = 1\nx = 1", "", {{"x", I(1)}}});
  check_case(state, {"Debug.Assert \"False\"\nx = 1", "Debug.Assert failed", {}});
  check_case(state, {"Debug.Assert 1 / 0", "Division by zero", {}});
  auto bad = set_debug_assert_policy(state, "warn");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "debug assert policy must be 'ignore' or 'error'");
  EXPECT_TRUE(state.flags.debug_assert_error);  // unchanged
  ASSERT_TRUE(set_debug_assert_policy(state, "Ignore"));
  check_case(state, {"Debug.Assert False\nx = 1", "", {{"x", I(1)}}});
}

TEST(VbaMsgBox, SkipOrErrorPolicy) {
  VmState state = new_vm_state();
  check_case(state, {"MsgBox \"hello\"\nMsgBox 1 + 1\nx = 1", "", {{"x", I(1)}}});
  EXPECT_EQ(state.run.msgbox_log.lines(), (std::vector<std::string>{"hello", "2"}));
  EXPECT_EQ(state.run.termination_class, 255);

  state.flags.on_msgbox_error = true;
  check_case(state, {"MsgBox \"stop\"\nx = 2", "MsgBox: stop", {{"x", I(1)}}});
  EXPECT_EQ(state.run.msgbox_log.lines(), (std::vector<std::string>{"stop"}));
  EXPECT_EQ(state.run.termination_class, static_cast<uint8_t>(TerminationClass::MsgBoxBlocked));
  EXPECT_EQ(failed_run_outcome(state, "MsgBox: stop", false), "policy_blocked");
  EXPECT_EQ(state.run.termination_class, 255);

  // Trapped, it still leaves its class: a later failure of the run keeps it.
  check_case(state, {"On Error Resume Next\nMsgBox \"a\"\nOn Error GoTo 0\nx = \"a\" * 2", "Type mismatch", {}});
  EXPECT_EQ(state.run.termination_class, static_cast<uint8_t>(TerminationClass::MsgBoxBlocked));
  check_case(state, {"MsgBox 1 / 0", "Division by zero", {}});
  EXPECT_TRUE(state.run.msgbox_log.empty());
}

TEST(VbaMsgBox, LogDropsTheOldestPromptsPastItsBoundAndCountsThem) {
  MessageLog log;
  for (const char* text : {"first prompt of 40 bytes...............", "second", "third"}) log.push(text, 100);
  // 40 + 32 (the least a prompt counts) + 32 = 104: the first goes.
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"[1 earlier messages dropped]", "second", "third"}));
  EXPECT_EQ(log.bytes(), 64u);
  log.push(std::string(500, 'x'), 100);  // the newest prompt stays, alone, whatever its size
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"[3 earlier messages dropped]", std::string(500, 'x')}));
  EXPECT_EQ(log.take().size(), 2u);
  EXPECT_TRUE(log.empty());
  for (int i = 0; i < 1000; ++i) log.push("", std::nullopt);  // no bound: everything stays
  EXPECT_EQ(log.lines().size(), 1000u);
}

TEST(VbaMsgBox, RunLogsKeepFourStringBudgetsOfText) {
  VmState state = new_vm_state();
  state.budgets.max_string_bytes = 100;  // the logs of a run keep 400 bytes
  ASSERT_TRUE(run_vba(state, main_sub("s = \"\": For k = 1 To 90: s = s & \"m\": Next\n"
                                      "For i = 1 To 1000: MsgBox s & i: Debug.Print s & i: Next")));
  const std::vector<std::string> messages = state.run.msgbox_log.lines();
  ASSERT_EQ(messages.size(), 5u);  // four prompts of 92 or 93 bytes
  EXPECT_EQ(messages.front(), "[996 earlier messages dropped]");
  EXPECT_EQ(messages.back(), std::string(90, 'm') + "1000");
  // Debug.Print keeps its first lines, as under its own limit, then the truncation line.
  ASSERT_EQ(state.run.print_log.size(), 5u);
  EXPECT_EQ(state.run.print_log[3], std::string(90, 'm') + "4");
  EXPECT_EQ(state.run.print_log.back(), "[Debug.Print output truncated]");
}

TEST(VbaBlockedEffects, WordsThatNameExternalEffects) {
  struct Case {
    std::string_view text;
    bool blocked;
  };
  for (const Case& c : {Case{"'shell' as a bare statement", true}, Case{"SHELL", true},
                        Case{"'Set o = createobject ...' targets", true}, Case{"GetObject", true},
                        Case{"WScript.Echo", true}, Case{"FileSystemObject", true}, Case{"'wb.save' read", true},
                        Case{"autosaved", true}, Case{"'wb.close' read", true}, Case{"open file", true},
                        Case{"'open' as a bare", true}, Case{"Kill x", true}, Case{"'kill' as a bare", true},
                        Case{"killer", false}, Case{"kill", false}, Case{"reopen", false},
                        Case{"unknown Debug member", false}, Case{"", false}}) {
    EXPECT_EQ(is_blocked_external_effect(c.text), c.blocked) << c.text;
  }
}

TEST(VbaBlockedEffects, UnsupportedStatementsAreRefused) {
  const std::string bare = " as a bare statement (no Call keyword or parentheses) is not supported and was skipped";
  check_cases({
      // A statement the parser does not model stops the run, naming itself.
      {"x = 1\nDebug.Foo\ny = 2", "statement not supported: Debug.Foo (unknown Debug member)", {unbound("y")}},
      {"Shell \"calc\"\ny = 1", "SECURITY: blocked external VBA effect: 'shell'" + bare, {unbound("y")}},
      {"Kill \"file.txt\"", "SECURITY: blocked external VBA effect: 'kill'" + bare, {}},
      {"Open \"f\" For Output As 1", "SECURITY: blocked external VBA effect: 'open'" + bare, {}},
      {"ActiveWorkbook.Save", "SECURITY: blocked external VBA effect: 'activeworkbook.save' read without assignment "
                              "has no effect",
       {}},
      {"ThisWorkbook.Close", "SECURITY: blocked external VBA effect: 'thisworkbook.close' read without assignment "
                             "has no effect",
       {}},
  });
  // A call of Shell names no procedure of the program, and no builtin runs it.
  VmState state = new_vm_state();
  check_case(state, {"Call Shell(\"calc\")\nx = 1", "'shell': Sub or Function not defined", {unbound("x")}});
}

}  // namespace
}  // namespace vorpane
