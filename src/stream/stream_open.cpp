/*
 * Resolves the requested sheet to part names, then hands those names to a detached thread. The
 * archive opened here lives only for the call; the worker opens the path again, so the result
 * carries owned strings and a flag, nothing that points into the archive. Each step returns at its
 * first failure, so the order of the steps decides which message a package with several faults
 * gives.
 */
#include "stream/stream_open.h"

#include "reader/package_archive.h"
#include "reader/package_layout.h"
#include "reader/workbook_load.h"
#include "reader/workbook_part.h"
#include "types/ascii.h"

#include <fmt/format.h>
#include <system_error>
#include <thread>

namespace vorpane {
namespace {

constexpr char kMsgNoSheets[] = "Workbook has no sheets";

}  // namespace

Result<StreamSheetParts> stream_sheet_parts(const std::string& path, std::optional<std::string_view> sheet) {
  auto archive = PackageArchive::open_file(path);
  if (!archive) return std::unexpected(archive.error());
  if (auto r = zip_preflight_default_budget(*archive); !r) return std::unexpected(r.error());
  Result<PackageLayout> layout = read_package_layout(*archive, nullptr);
  if (!layout) return fail(std::move(layout.error()));
  auto workbook = stream_read_validated_part(*archive, layout->workbook_part);
  if (!workbook) return std::unexpected(workbook.error());
  if (auto r = check_sheet_elements(*workbook); !r) return std::unexpected(r.error());
  const std::vector<SheetEntry> entries = parse_workbook_sheet_entries(*workbook);
  if (auto r = validate_sheet_entries(entries); !r) return std::unexpected(r.error());
  auto rels_text = stream_read_validated_part(*archive, layout->workbook_rels_part);
  if (!rels_text) return std::unexpected(rels_text.error());
  auto rels = parse_workbook_relationships(*rels_text);
  if (!rels) return std::unexpected(rels.error());
  // Points into `entries`, which must stay alive and unchanged until the last use of `chosen`.
  const SheetEntry* chosen = nullptr;
  if (!sheet) {
    if (entries.empty()) return std::unexpected(std::string(kMsgNoSheets));
    chosen = &entries.front();
  } else {
    for (const SheetEntry& e : entries) {
      if (ascii_iequals(e.name, *sheet)) {
        chosen = &e;
        break;
      }
    }
    if (chosen == nullptr) return std::unexpected(fmt::format("unknown sheet: {}", *sheet));
  }
  auto target = rels->find(chosen->rel_id);
  if (target == rels->end()) {
    // A missing relationship first gets the chance of a more specific message from the sheet's
    // kind; when that check passes, the general message below still ends the call.
    if (auto kind = check_sheet_kind(*rels_text, chosen->name, chosen->rel_id); !kind) return fail(kind.error());
  }
  if (target == rels->end()) return std::unexpected(fmt::format("worksheet relationship is missing for {}", chosen->name));
  Result<std::string> part = resolve_worksheet_target(target->second, layout->workbook_dir);
  if (!part) return fail(std::move(part.error()));
  // Tested here so that a missing worksheet fails the opening call, not a later receive.
  if (!archive->has_part(*part)) return fail(msg_worksheet_part_missing(*part));
  // In a load's order: the workbook's parts, then the worksheet's type.
  Result<WorkbookRelatedParts> related = workbook_related_parts(*archive, *layout, *rels_text);
  if (!related) return fail(std::move(related.error()));
  if (auto typed = check_part_content_type(*layout, *part, PackagePartKind::Worksheet); !typed) return fail(typed.error());
  return StreamSheetParts{std::move(*part), std::move(related->shared_strings), std::move(related->styles),
                          read_workbook_date1904(*workbook)};
}

// The thread owns its moved `params`, including a share of the channel, so the caller may return
// or drop its own share while the worker runs.
Result<void> start_stream_worker(StreamWorkerParams params) {
  try {
    std::thread(stream_worker_main, std::move(params)).detach();
  } catch (const std::system_error& e) {
    // No worker ran, so nothing has closed the sending end: a receive without a timeout on this
    // channel would wait until it is stopped.
    return std::unexpected(fmt::format("failed to spawn thread: {}", e.what()));
  }
  return {};
}

}  // namespace vorpane
