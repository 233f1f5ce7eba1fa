// The run state of a VM: what the VBA engine keeps between and during runs: the scalars every
// state starts with, the variables, the call frames and per-call stacks, the Err object, the
// failure records and the trace buffer.
#pragma once

#include "types/array_meter.h"
#include "types/cancellation.h"
#include "vm/engine/call_frame.h"
#include "vm/engine/err_state.h"
#include "vm/engine/failure_records.h"
#include "vm/engine/message_log.h"
#include "vm/engine/source_span.h"
#include "vm/engine/symbols.h"
#include "vm/engine/trace_event.h"
#include "vm/engine/variable_store.h"
#include "vm/objects/clipboard.h"
#include "vm/objects/collection_tables.h"
#include "vm/objects/find_request.h"
#include "vm/objects/with_targets.h"
#include "vm/procedures/argument_plan.h"
#include "vm/procedures/class_module.h"
#include "vm/procedures/loop_regions.h"

#include "types/flat_map.h"

#include <array>
#include <chrono>
#include <map>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vorpane {

struct ParsedModule;

struct RunState {
  // Declared here and defaulted in run_state.cpp: building, copying and destroying all these
  // maps is compiled once, not in every file that holds one.
  RunState();
  RunState(const RunState&);
  RunState(RunState&&);
  RunState& operator=(const RunState&);
  RunState& operator=(RunState&&) noexcept;
  ~RunState();

  // Macro deadline on the monotonic clock; set for the length of a run.
  std::optional<std::chrono::steady_clock::time_point> deadline;
  // Shared with the ReadCancellation object that supplied it; a copy of the state shares it too.
  CancellationHandle cancellation;

  // Bounded by kRunMemoryFactor times max_string_bytes while that budget is set.
  MessageLog msgbox_log;
  std::vector<std::string> print_log;
  uint64_t print_log_bytes = 0;

  // --- trace: on exactly when both ids are present
  std::optional<std::string> trace_execution_id;
  std::optional<std::string> trace_source_hash;
  std::vector<TraceEvent> trace_events;
  uint64_t trace_max_events = 4096;
  uint64_t trace_max_bytes = 262'144;
  uint64_t trace_bytes_used = 0;

  std::array<uint64_t, 3> event_dispatch_counts{};
  // The array elements the run holds (vm/engine/run_memory.h); installed on the running thread for
  // the length of an outermost run while max_array_elements is set.
  ArrayMeter array_meter;
  // Statement steps and loop ticks of the current run (saturating).
  uint64_t instruction_count = 0;
  uint64_t loop_tick_count = 0;
  // The workbook's stored cells as last counted for the cell budget, with the cell stamp and the
  // number of sheets they were counted under: while both stand, the count does too, and the
  // statement step need not walk every sheet again.
  uint64_t counted_cells = 0;
  uint64_t counted_cells_stamp = 0;
  size_t counted_cells_sheets = SIZE_MAX;
  uint64_t next_collection_id = 1;
  uint64_t next_dictionary_id = 1;
  uint64_t next_instance_id = 1;

  // --- the Err object
  int64_t err_number = 0;
  int64_t err_help_context = 0;
  std::string err_description;
  std::string err_source;
  std::string err_help_file;
  std::optional<PendingErrRaise> pending_err_raise;

  // --- what a failed run leaves for the caller and the diagnosis
  std::optional<ErrEvidence> err_evidence;
  std::optional<FailureDetails> failure_details;
  std::optional<ArgumentFailure> argument_failure;
  // Filled by a Range.Copy without destination; runs do not clear it. Shared, never changed in
  // place, so that a paste reads it without copying millions of cells (a paste that runs code which
  // copies again replaces it, while the paste keeps the one it began with).
  std::shared_ptr<const Clipboard> clipboard;
  // A failure of a Class_Terminate run by a sweep, reported by the next statement that succeeds.
  std::optional<std::string> deferred_failure;
  // A failure making the object of an As New variable at its use (its Class_Initialize, a budget),
  // met where a lookup cannot fail: the statement that used the variable fails with it.
  std::optional<std::string> as_new_failure;

  // Options of the running module, copied from the parsed module when a run starts.
  int64_t option_base = 0;
  uint8_t compare_mode = 0;

  // --- variables and calls
  VbaVariables vars;
  // One frame per active call, with the call's omitted parameters, ByRef bindings, Static names
  // and the start of its set-aside group.
  CallStack call_stack;
  std::vector<uint64_t> me_stack;  // class-instance identities; the top is Me
  // The entries of procedures whose tables a run nested in active calls (an event handler's)
  // replaced: the active calls hold their entries by reference, so they stay until the outermost
  // run starts again.
  std::vector<ProcHandle> retired_procedures;
  // The argument plans of the call sites met so far; each checks the callee it was made for.
  // Dropped whenever procedures are installed.
  ArgumentPlans argument_plans;
  // By their serials, the procedures whose frame code gave up on a call (it met something it does
  // not hold: an object, a failure the general road traps or tells, a budget or a deadline near).
  // Dropped with the plans.
  FlatMap<uint64_t, FrameGiveUps> frame_give_ups;
  // The For statements met so far, with the loop regions they run as (none for a loop that takes
  // the general road). Dropped with the plans.
  LoopRegions loop_regions;
  // Emptied binding lists of calls that returned, kept with their storage: the next call binding
  // by reference takes one instead of allocating (a call per row passing a variable ByRef).
  std::vector<std::vector<ByRefBinding>> spare_byref_maps;
  // What the active calls set aside of their callers' variables under the names of their own
  // locals, one group per call (its frame says where the group begins); by-reference parameters
  // reach their caller's variables there, and the sweep of unreachable instances counts them as
  // reachable.
  std::vector<SetAsideLocal> shadowed_locals;
  std::vector<ShadowedBinding> shadowed_extras;

  // --- objects
  CollectionTables objects;  // Collections and Dictionaries by identity
  // Class instances by identity; ordered, so that identities (creation order) decide the order in
  // which a sweep ends several instances.
  std::map<uint64_t, ClassInstance> instances;
  // Instances whose Class_Terminate has run (or that had none to run) but that are still in the
  // table; an instance is terminated at most once.
  FlatSet<uint64_t> terminated_instances;
  // Objects a call holds outside every variable while it finishes (a Function's result during the
  // write-backs): the sweep counts them as reachable.
  std::vector<ObjectRef> pinned_objects;
  // Selection and ActiveCell: Range objects (A1 of the active sheet when a run starts), moved by
  // Select and Activate. The objects the sheets' code names stand for, by lower-cased code name,
  // made when a name is first looked up as one.
  ObjectRef selection = NothingRef{};
  ObjectRef active_cell = NothingRef{};
  // The selection and active cell of each sheet the run left, by sheet key: they come back when
  // the sheet is activated again, as Excel keeps one selection per sheet.
  FlatMap<std::string, std::pair<ObjectRef, ObjectRef>> sheet_selections;
  FlatMap<std::string, ObjectRef> code_name_objects;
  // A bit for the Symbol of Selection, ActiveCell and each name of code_name_objects (implicit_name_bit),
  // so that most names are known to be none of them by their Symbol alone; 0 until a run sets them up.
  uint64_t code_name_filter = 0;
  std::vector<WithTarget> with_stack;  // targets of the With blocks being run, innermost last
  std::vector<uint64_t> for_each_roots;  // Collections being iterated by For Each, innermost last

  // --- control flow between statements
  std::optional<std::string> pending_goto;  // label of an executed GoTo not yet taken
  uint8_t pending_exit = 255;               // a PendingExit; 255 = none

  // Above 0 while a write made of several cell writes runs (a formula over a range): the
  // Worksheet_Change hand-off does nothing then, and the write makes one for its whole rectangle.
  uint32_t change_event_suppression = 0;

  // --- event dispatch
  // The program of the run_with_events in progress, whose Worksheet_Change handler cell writes of
  // the active sheet run; none outside it.
  std::shared_ptr<const ParsedModule> event_program;
  bool event_handler_running = false;        // blocks further dispatch; cell writes queue instead
  bool worksheet_change_chain_active = false;
  uint64_t worksheet_change_dispatch_count = 0;  // dispatches of the present chain (at most 64)
  // Call frames of the runs a nested run (an event handler) sits on: they count against the same
  // call-depth budget as its own.
  uint64_t outer_call_depth = 0;

  // The last Find of the run, which FindNext and FindPrevious search with again.
  std::optional<FindRequest> last_find;

  // The span of the statement most recently started.
  std::optional<SourceSpan> current_span;
  // The statements a run passed over because they change only the screen (ScreenUpdating, Font,
  // DoEvents, ...), each once, in the order first met: the diagnosis reports them as warnings.
  // At most kMaxScreenOnlySpans.
  static constexpr size_t kMaxScreenOnlySpans = 64;
  std::vector<SourceSpan> screen_only_spans;
  // The sweep of unreachable objects (instance_release.h) is paid for by the object stores between
  // two sweeps: one runs after stores_per_sweep of them, a figure the last sweep sets from the work
  // it did.
  uint64_t object_stores_since_sweep = 0;
  uint64_t stores_per_sweep = 32;
  // The run memory the last sweep left held: near the memory bound a sweep runs once what is held
  // has grown by a share of the bound since, not at every dropped reference (each sweep walks every
  // object, so sweeping per drop is quadratic in the objects a run holds).
  uint64_t memory_after_sweep = 0;
  // Set when an instance of a class with a Class_Terminate handler is made, cleared by a sweep that
  // leaves none: while it is set, a dropped reference is swept for at once so the handler runs
  // when the last reference goes.
  bool terminate_handlers_live = false;
  uint8_t termination_class = 255;        // 255 = unset
};

}  // namespace vorpane
