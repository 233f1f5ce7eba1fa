// A large worksheet text parsed in pieces cut at row starts, on several threads, and joined with the
// outcome a parse on one thread would have.
#include "reader/worksheet_parser.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

namespace vorpane {
namespace sheet_parse {

// A run of pieces of a text cut at row starts (parse_worksheet_part_at_cuts), parsed by one parser:
// begun over its first piece with `validator` as the whole parse's would stand where the piece begins
// (but for its counts, which start from 0 in a run after the first), then carried on over each next
// piece in turn, as one parse reads on. False when the parse fails. `stop` set by another run ends
// this one at its next event.
bool WorksheetParser::begin_run(XmlValidator&& validator, bool references, size_t reserve_for, bool first,
                                const std::atomic<bool>* stop) {
  sheet_.cells.reserve(reserve_for / 32);
  validator_.emplace(std::move(validator));
  references_ = references;
  stop_ = stop;
  before_first_cell_ = !first;
  defer_shared_ = !first;
  text_end_ = reader_.remaining.data() + reader_.remaining.size();
  return parse_events() && !reader_.failed;
}

// The next `length` bytes of the text, which follow this run's text directly.
bool WorksheetParser::carry_on(size_t length) {
  reader_.remaining = std::string_view(text_end_, length);
  text_end_ += length;
  return parse_events() && !reader_.failed;
}

// After the run's last piece: true when a run after the first began where it assumed (at a row with
// an r, with nothing before its first cell that acts on a cell the text before it left open), and,
// unless it ends the text, the run ends where the next one assumes it begins: between elements inside
// `outer` exactly, no cell open. Anything else is false: the whole text is then parsed on one thread,
// which decides the outcome and its message.
bool WorksheetParser::end_run(bool first, bool last, std::span<const std::string_view> outer) {
  if (unsure_ || (!first && !(first_row_seen_ && first_row_has_r_))) return false;
  elements_ = validator_->elements;
  attributes_ = validator_->attributes;
  if (last) return static_cast<bool>(xml_check_document_end(std::move(*validator_), false));
  if (type_ != CellType::Number || in_v_ || in_f_ || in_t_ || in_phonetic_ || check_index_) return false;
  const std::vector<std::string_view>& open = validator_->open_elements;
  return open.size() == outer.size() && std::equal(open.begin(), open.end(), outer.begin());
}

// The results of the next piece put after this one's, as if one parser had read both.
void WorksheetParser::append_segment(WorksheetParser&& next) {
  ParsedWorksheet& more = next.sheet_;
  append_all(sheet_.merged_ranges, more.merged_ranges);
  append_all(sheet_.array_formulas, more.array_formulas);
  append_all(sheet_.hidden_columns, more.hidden_columns);
  append_all(sheet_.column_widths, more.column_widths);
  append_all(sheet_.column_styles, more.column_styles);
  if (!sheet_.first_row_number) sheet_.first_row_number = more.first_row_number;
  const size_t offset = sheet_.cells.size();
  sheet_.cells.append(std::move(more.cells));
  const std::span<Value> values = sheet_.cells.values();
  for (const DeferredString& deferred : next.deferred_strings_) {
    values[offset + deferred.position] = shared_strings_.value(deferred.index);
  }
  sheet_.formulas.append(std::move(more.formulas));
  sheet_.cell_number_formats.append(std::move(more.cell_number_formats));
  sheet_.cell_styles.append(std::move(more.cell_styles));
  append_all(sheet_.iso_date_cells, more.iso_date_cells);
  for (const auto& [row, height] : more.row_heights) sheet_.row_heights.insert_or_assign(row, height);
  for (const auto& [row, look] : more.row_looks) sheet_.row_looks.insert_or_assign(row, look);
  append_all(sheet_.rich_texts, more.rich_texts);
  append_all(sheet_.data_tables, more.data_tables);
  for (const auto& [row, style] : more.row_styles) sheet_.row_styles.insert_or_assign(row, style);
  for (auto& [group, master] : next.masters_) {
    if (!masters_.contains(group)) masters_.emplace(group, std::move(master));
  }
  append_all(followers_, next.followers_);
  // Hidden rows: a run still open at the end of this piece goes on into the next one's first run
  // when that begins with the next row, as it would in one pass.
  std::vector<AxisSpan>& spans = more.hidden_rows;
  size_t from = 0;
  if (hidden_open_ && next.first_row_hidden_) {
    const AxisSpan& begun = spans.empty() ? next.hidden_ : spans.front();
    if (begun.first == uint64_t{hidden_.last} + 1) {
      hidden_.last = begun.last;
      if (spans.empty()) return;  // the run is still open at the end of the next piece
      from = 1;
    }
  }
  close_hidden_rows();
  sheet_.hidden_rows.insert(sheet_.hidden_rows.end(), spans.begin() + static_cast<ptrdiff_t>(from), spans.end());
  hidden_ = next.hidden_;
  hidden_open_ = next.hidden_open_;
}

// The joined results, finished as one parse finishes them.
Result<ParsedWorksheet> WorksheetParser::take_joined() {
  if (auto finished = finish_entries(); !finished) return fail(std::move(finished.error()));
  return std::move(sheet_);
}

// A later piece of a split parse before its first cell: an f, v, t or rPh there, or the end of a cell,
// would act on the cell the text before the piece left open, which the piece does not know.
void WorksheetParser::note_before_first_cell(const XmlEvent& event) {
  if (event.kind == XmlEventKind::Text) return;
  const std::string_view name = xml_local_name(event.name);
  if (name == "f" || name == "v" || name == "t" || name == "rPh" || (name == "c" && event.kind == XmlEventKind::End)) {
    unsure_ = true;
  }
}

namespace {

std::atomic<uint64_t> split_parses_joined{0};

// A row element's start tag opens `rest`.
bool opens_row(std::string_view rest) {
  return rest.size() > 4 && rest.starts_with("<row") &&
         (plain_cell_detail::is_tag_space(rest[4]) || rest[4] == '>' || rest[4] == '/');
}

// Whether the start tag opening `rest` has an attribute named r (a later piece needs its row's number).
bool row_tag_has_r(std::string_view rest) {
  const std::string_view tag = rest.substr(0, rest.find('>'));
  for (size_t at = tag.find("r="); at != std::string_view::npos; at = tag.find("r=", at + 1)) {
    if (plain_cell_detail::is_tag_space(tag[at - 1])) return true;
  }
  return false;
}

// The names of the elements open just inside the first sheetData start tag of `head`, outermost
// first; empty when `head` has none or its markup fails before it. A later piece of a split parse
// starts with them open; the join checks that the piece before it ends with exactly these open.
std::vector<std::string_view> open_elements_in_sheet_data(std::string_view head) {
  std::vector<std::string_view> open;
  XmlPullReader reader(head);
  while (const std::optional<XmlEvent> event = xml_next_event(reader)) {
    if (event->kind == XmlEventKind::Start) {
      open.push_back(event->name);
      if (xml_local_name(event->name) == "sheetData") return open;
    }
    if (event->kind == XmlEventKind::End) {
      if (open.empty()) return {};
      open.pop_back();
    }
  }
  return {};
}

// Which pieces of a split parse a run has taken.
class PieceClaims {
 public:
  explicit PieceClaims(size_t pieces) : taken_(pieces, 0) {}

  // Takes piece i when no run has; false when one has, or there is no such piece.
  bool claim(size_t i) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (i >= taken_.size() || taken_[i] != 0) return false;
    taken_[i] = 1;
    return true;
  }

  // Takes the piece in the middle of the longest stretch no run has taken (the run before it carries on
  // into the first half), or gives npos when every piece is taken.
  size_t claim_middle() {
    const std::lock_guard<std::mutex> lock(mutex_);
    size_t best_begin = 0;
    size_t best_length = 0;
    for (size_t i = 0; i < taken_.size();) {
      if (taken_[i] != 0) {
        ++i;
        continue;
      }
      size_t j = i;
      while (j < taken_.size() && taken_[j] == 0) ++j;
      if (j - i > best_length) {
        best_begin = i;
        best_length = j - i;
      }
      i = j;
    }
    if (best_length == 0) return std::string_view::npos;
    const size_t middle = best_begin + best_length / 2;
    taken_[middle] = 1;
    return middle;
  }

 private:
  std::mutex mutex_;
  std::vector<char> taken_;
};

// Consecutive pieces parsed by one parser.
struct PieceRun {
  size_t first = 0;
  size_t last = 0;
  std::unique_ptr<WorksheetParser> parser;
};

// `alone`: each piece is a run of its own, on a thread of its own (the first on the caller's). Otherwise
// `threads` threads, the caller's among them, share the pieces: the caller begins at the first and
// carries on into the next for as long as no other thread has taken it, and each other thread, once it
// runs, takes the middle of the longest stretch no one has taken and carries on likewise, then looks
// for another. So a thread that starts late, on a busy machine, leaves its share to the others, and
// only where two runs meet are results joined.
Result<ParsedWorksheet> parse_split(std::string_view text, const SharedStringTable& shared_strings,
                                    std::span<const std::optional<uint32_t>> xf_num_fmt_ids, std::string_view part_path,
                                    const ReadBudget* budget, std::span<const size_t> cuts, bool prescan, bool alone,
                                    size_t threads) {
  const auto whole = [&] { return parse_whole(text, shared_strings, xf_num_fmt_ids, part_path, budget, prescan); };
  if (cuts.empty()) return whole();
  for (size_t i = 0; i < cuts.size(); ++i) {
    if (cuts[i] == 0 || cuts[i] >= text.size() || (i > 0 && cuts[i] <= cuts[i - 1])) return whole();
    if (!opens_row(text.substr(cuts[i]))) return whole();
  }
  const std::vector<std::string_view> outer = open_elements_in_sheet_data(text.substr(0, cuts[0]));
  if (outer.empty()) return whole();

  XmlValidator start;
  if (prescan) {
    Result<XmlValidator> prescanned = xml_prescan_forbidden(part_path, text);
    if (!prescanned) return fail(std::move(prescanned.error()));
    start = std::move(*prescanned);
  } else {
    start = xml_validator_unscanned(part_path);
  }
  const uint64_t max_elements = worksheet_max_elements(budget);
  const uint64_t max_attributes = worksheet_max_attributes(budget);
  start.max_elements = max_elements;
  start.max_attributes = max_attributes;
  const bool references = start.has_resolvable;

  const size_t n = cuts.size() + 1;
  const auto piece_begin = [&](size_t i) { return i == 0 ? size_t{0} : cuts[i - 1]; };
  const auto piece_length = [&](size_t i) { return (i + 1 == n ? text.size() : cuts[i]) - piece_begin(i); };
  // The validator a run starts with: the whole parse's for the first piece, which only one run takes.
  // (The part name is read from a copy: the run of the first piece moves `start` away.)
  const std::string part_name = start.part_name;
  const auto validator_for = [&](size_t i) {
    if (i == 0) return std::move(start);
    XmlValidator later;
    later.part_name = part_name;
    later.max_elements = max_elements;
    later.max_attributes = max_attributes;
    later.has_resolvable = references;
    later.root_seen = true;
    later.depth = outer.size();
    later.open_elements.assign(outer.begin(), outer.end());
    return later;
  };
  // Read at every event by every run, so on a line of its own. A run that fails sets it, which ends
  // the others at their next event: the whole text is then parsed here again.
  struct alignas(64) StopFlag {
    std::atomic<bool> set{false};
  } stop_flag;
  std::atomic<bool>& stop = stop_flag.set;
  PieceClaims claims(n);
  std::mutex runs_mutex;
  std::vector<PieceRun> runs;
  runs.reserve(n);

  // Each run's end is told to the join below, and each thread is counted out when it has no more to
  // do, so that the join knows when to stop waiting.
  std::condition_variable run_ended;
  size_t threads_done = 0;

  // Runs from `piece` (already taken) on; then, unless `alone`, from whatever is left.
  const auto work = [&](size_t piece) noexcept {
    try {
      while (piece != std::string_view::npos) {
        PieceRun run{piece, piece, nullptr};
        run.parser = std::make_unique<WorksheetParser>(text.substr(piece_begin(piece), piece_length(piece)), shared_strings,
                                                       xf_num_fmt_ids, budget);
        XmlValidator validator = validator_for(piece);
        const size_t reserve_for = piece == 0 ? text.size() : piece_length(piece);
        bool ok = run.parser->begin_run(std::move(validator), references, reserve_for, piece == 0, &stop);
        while (ok && !alone && claims.claim(run.last + 1)) {
          ++run.last;
          ok = run.parser->carry_on(piece_length(run.last));
        }
        ok = ok && run.parser->end_run(run.first == 0, run.last + 1 == n, outer);
        if (!ok) {
          stop.store(true, std::memory_order_relaxed);
          return;
        }
        {
          const std::lock_guard<std::mutex> lock(runs_mutex);
          runs.push_back(std::move(run));
        }
        run_ended.notify_one();
        if (alone || stop.load(std::memory_order_relaxed)) return;
        piece = claims.claim_middle();
      }
    } catch (...) {
      stop.store(true, std::memory_order_relaxed);
    }
  };
  const auto work_then_say = [&](size_t piece) noexcept {
    work(piece);
    {
      const std::lock_guard<std::mutex> lock(runs_mutex);
      ++threads_done;
    }
    run_ended.notify_one();
  };
  std::unique_ptr<WorksheetParser> joined;  // the runs joined so far, from the first piece on
  size_t joined_to = 0;                     // the first piece not yet joined
  uint64_t elements = 0;
  uint64_t attributes = 0;
  {
    std::vector<std::thread> started;
    // Declared after the threads, so that it runs first: no thread outlives this block, whatever throws.
    struct JoinAll {
      std::vector<std::thread>& threads;
      ~JoinAll() {
        for (std::thread& thread : threads) thread.join();
      }
    } join_all{started};
    claims.claim(0);
    try {
      if (alone) {
        for (size_t i = 1; i < n; ++i) claims.claim(i);
        started.reserve(n - 1);
        for (size_t i = 1; i < n; ++i) started.emplace_back(work_then_say, i);
      } else {
        started.reserve(threads - 1);
        for (size_t i = 1; i < threads; ++i) {
          started.emplace_back([&] { work_then_say(claims.claim_middle()); });
        }
      }
    } catch (...) {
      // No thread to be had: the runs begun stop, and the text is parsed here.
      stop.store(true, std::memory_order_relaxed);
    }
    work(0);
    // The runs joined in order as they end, while later ones may still be parsed. The shape limits hold
    // for the whole text: a sum past one makes the parse on one thread find where.
    try {
      while (joined_to < n) {
        std::unique_ptr<WorksheetParser> next;
        {
          std::unique_lock<std::mutex> lock(runs_mutex);
          const auto ready = [&] {
            return std::find_if(runs.begin(), runs.end(), [&](const PieceRun& run) { return run.first == joined_to; });
          };
          run_ended.wait(lock, [&] {
            return stop.load(std::memory_order_relaxed) || ready() != runs.end() || threads_done == started.size();
          });
          if (stop.load(std::memory_order_relaxed)) break;
          const auto found = ready();
          if (found == runs.end()) break;
          next = std::move(found->parser);
          joined_to = found->last + 1;
        }
        elements += next->elements();
        attributes += next->attributes();
        if (joined) {
          joined->append_segment(std::move(*next));
        } else {
          joined = std::move(next);
        }
      }
    } catch (...) {
      // Memory ran out joining: the other runs stop, and the text is parsed here.
      stop.store(true, std::memory_order_relaxed);
    }
  }
  if (stop.load(std::memory_order_relaxed) || joined_to != n || elements > max_elements ||
      attributes > max_attributes) {
    joined.reset();
    runs.clear();
    return whole();
  }
  split_parses_joined.fetch_add(1, std::memory_order_relaxed);
  return joined->take_joined();
}

// Up to four threads, each given at least half a megabyte; the text cut into three pieces a thread,
// each at least a quarter of a megabyte, so that a thread that starts late leaves little to wait for.
constexpr size_t kWorksheetMostThreads = 4;
constexpr size_t kWorksheetThreadBytes = 512 * 1024;
constexpr size_t kWorksheetPiecesPerThread = 3;
constexpr size_t kWorksheetPieceBytes = 256 * 1024;

// The cores this process may run on (a container or `taskset` may allow fewer than the machine has).
size_t usable_cores() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof(allowed), &allowed) == 0) return static_cast<size_t>(CPU_COUNT(&allowed));
  return std::thread::hardware_concurrency();
}

// How many of `cores` no thread but the caller's is running on just now, by the kernel's count of
// runnable threads (all of them when it cannot be read). A run parsed on a thread that has to share its
// core with others is preempted again and again, and the join waits for it: on a machine with no core
// to spare, a split parse is slower than one on a single thread.
size_t idle_cores(size_t cores) {
  std::FILE* file = std::fopen("/proc/loadavg", "r");
  if (file == nullptr) return cores;
  size_t runnable = 0;
  const int read = std::fscanf(file, "%*f %*f %*f %zu/", &runnable);
  std::fclose(file);
  if (read != 1 || runnable == 0) return cores;
  const size_t others = runnable - 1;
  return others >= cores ? 0 : cores - others;
}

}  // namespace

// Parses a validated text on one thread, or, when it is large and the machine has more than one core,
// split.
Result<ParsedWorksheet> parse_validated(std::string_view text, const SharedStringTable& shared_strings,
                                        std::span<const std::optional<uint32_t>> xf_num_fmt_ids, std::string_view part_path,
                                        const ReadBudget* budget, bool prescan) {
  if (text.size() >= kWorksheetSplitFrom) {
    static const size_t cores = usable_cores();
    const size_t threads =
        std::min({kWorksheetMostThreads, cores, idle_cores(cores), text.size() / kWorksheetThreadBytes});
    if (threads >= 2) {
      const size_t pieces = std::min(threads * kWorksheetPiecesPerThread, text.size() / kWorksheetPieceBytes);
      const std::vector<size_t> cuts = worksheet_row_cuts(text, pieces);
      if (!cuts.empty()) {
        return parse_split(text, shared_strings, xf_num_fmt_ids, part_path, budget, cuts, prescan, false, threads);
      }
    }
  }
  return parse_whole(text, shared_strings, xf_num_fmt_ids, part_path, budget, prescan);
}

}  // namespace sheet_parse

uint64_t worksheet_split_parses_joined() { return sheet_parse::split_parses_joined.load(std::memory_order_relaxed); }

std::vector<size_t> worksheet_row_cuts(std::string_view text, size_t segments) {
  std::vector<size_t> cuts;
  const size_t open = text.find("<sheetData");
  const size_t close = text.rfind("</sheetData>");
  if (segments < 2 || open == std::string_view::npos || close == std::string_view::npos || close <= open) return cuts;
  // Rows without an r are skipped over, a few at most: a sheet written without them is parsed whole.
  constexpr int kRowsTried = 16;
  for (size_t k = 1; k < segments; ++k) {
    size_t at = open + (close - open) / segments * k;
    for (int tried = 0; tried < kRowsTried; ++tried) {
      at = text.find("<row", at);
      if (at >= close) return cuts;
      if (sheet_parse::opens_row(text.substr(at)) && sheet_parse::row_tag_has_r(text.substr(at))) break;
      ++at;
    }
    if (!sheet_parse::opens_row(text.substr(at)) || !sheet_parse::row_tag_has_r(text.substr(at))) continue;
    if (!cuts.empty() && at <= cuts.back()) continue;
    cuts.push_back(at);
  }
  return cuts;
}

Result<ParsedWorksheet> parse_worksheet_part_at_cuts(std::string_view text, const SharedStringTable& shared_strings,
                                                     std::span<const std::optional<uint32_t>> xf_num_fmt_ids,
                                                     std::string_view part_path, const ReadBudget* budget,
                                                     std::span<const size_t> cuts, bool prescan, bool shared) {
  return sheet_parse::parse_split(text, shared_strings, xf_num_fmt_ids, part_path, budget, cuts, prescan, !shared, cuts.size() + 1);
}

}  // namespace vorpane
