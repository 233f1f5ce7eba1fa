/*
 * Writes a one-sheet workbook package row by row into a temporary file, without keeping the rows.
 * Creation writes the fixed parts and leaves the worksheet entry open; each row becomes XML
 * appended to that entry; finishing ends the worksheet, adds the styles part, syncs the file and
 * publishes it. Calls must therefore run create, rows, finish. Row numbers are written as given,
 * so their order is the caller's duty.
 */
#include "writer/stream_sheet_writer.h"

#include "reader/xml/xml_part_text.h"
#include "types/address.h"
#include "types/coercion.h"
#include "types/error_code.h"
#include "types/ascii.h"
#include "types/unicode.h"
#include "writer/output_paths.h"

#include <cmath>
#include <fmt/format.h>

namespace vorpane {

// The overrides must name the parts that create and finish write: the xml default gives only a
// generic type, so a part added there needs its own override here.
const std::string_view kStreamContentTypesXml =
    R"(<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
    R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
    R"(<Default Extension="xml" ContentType="application/xml"/>)"
    R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)"
    R"(<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)"
    R"(<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>)"
    R"(</Types>)";
const std::string_view kStreamRootRelsXml =
    R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>)"
    R"(</Relationships>)";
// The sheet's r:id must match the worksheet relationship's Id in the workbook relationships below,
// whose target is resolved against xl/.
const std::string_view kStreamWorkbookXml =
    R"(<?xml version="1.0"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
    R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
    R"(<sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>)";
const std::string_view kStreamWorkbookRelsXml =
    R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>)"
    R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)"
    R"(</Relationships>)";
// Left open on purpose: the rows follow, and kSheetEndXml closes both elements in finish.
const std::string_view kStreamSheetStartXml =
    R"(<?xml version="1.0"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)";
// Cells refer to the cellXfs by position, so their order must agree with stream_date_style: 0 is
// the default, 1 has format 14, 2 has 22 and 3 has 21. A new xf belongs at the end, with the count
// raised. Spreadsheet programs reserve the first two fills, which is why gray125 is present though
// no xf uses it.
const std::string_view kStreamStylesXml =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">\n"
    "<fonts><font/></fonts>\n"
    "<fills><fill><patternFill/></fill><fill><patternFill patternType=\"gray125\"/></fill></fills>\n"
    "<borders><border/></borders>\n"
    "<cellStyleXfs><xf/></cellStyleXfs>\n"
    "<cellXfs count=\"4\"><xf/><xf numFmtId=\"14\" applyNumberFormat=\"1\"/>"
    "<xf numFmtId=\"22\" applyNumberFormat=\"1\"/><xf numFmtId=\"21\" applyNumberFormat=\"1\"/></cellXfs>\n"
    "<cellStyles><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>\n"
    "</styleSheet>\n";

namespace {

constexpr std::string_view kSheetEndXml = "</sheetData></worksheet>";
constexpr std::string_view kEntryContentTypes = "[Content_Types].xml";
constexpr std::string_view kEntryRootRels = "_rels/.rels";
constexpr std::string_view kEntryWorkbook = "xl/workbook.xml";
constexpr std::string_view kEntryWorkbookRels = "xl/_rels/workbook.xml.rels";
// This path is repeated in the content types override and, relative to xl/, in the workbook
// relationships; the three must change together.
constexpr std::string_view kEntrySheet = "xl/worksheets/sheet1.xml";
constexpr std::string_view kEntryStyles = "xl/styles.xml";

// The column letters of a column number.
void append_column_letters(std::string& out, uint64_t column) {
  // The largest 64-bit column number needs 14 letters, so 16 are enough.
  char letters[16];
  size_t n = 0;
  while (column > 0) {
    // The letters count from A = 1 and have no zero, hence the decrement before each division.
    // Column 28 becomes 27, giving 'B' and leaving 1; that becomes 0, giving 'A'; reversed, the
    // result is "AB". Column 0 gives no letters.
    --column;
    letters[n++] = static_cast<char>('A' + column % 26);
    column /= 26;
  }
  while (n > 0) out.push_back(letters[--n]);
}

// The cell format of kStreamStylesXml that shows a number as a date or time of the kind; 0 (the
// default format) for None.
uint32_t stream_date_style(DateFormatKind kind) {
  switch (kind) {
    case DateFormatKind::Date: return 1;
    case DateFormatKind::DateTime: return 2;
    case DateFormatKind::Time: return 3;
    case DateFormatKind::None: break;
  }
  return 0;
}

// Leaves the element open: the caller appends the value and the closing tag. An empty type means a
// number and style 0 the default format, so both attributes are then left out. Column 2, row 7,
// style 1 and no type give <c r="B7" s="1">.
void append_cell_start(std::string& out, uint64_t column, uint64_t row, std::string_view type, uint32_t style = 0) {
  out.append("<c r=\"");
  append_column_letters(out, column);
  fmt::format_to(std::back_inserter(out), "{}\"", row);
  if (style != 0) fmt::format_to(std::back_inserter(out), " s=\"{}\"", style);
  if (!type.empty()) {
    out.append(" t=\"");
    out.append(type);
    out.push_back('"');
  }
  out.push_back('>');
}

}  // namespace

// Only text can be refused; every other kind of value passes. The column serves the message alone.
Result<void> check_stream_cell(const Value& value, uint64_t column) {
  if (value.is(ValueTag::Str) && !within_cell_text_limit(value.as_str())) {
    return std::unexpected(fmt::format("stream writer cell text exceeds the limit of {} characters (column {})",
                                       kStreamMaxCellChars, column));
  }
  return {};
}

namespace {

// The cell element of `v` in column `column` of row `row_number`; nothing for an empty value.
void append_stream_cell_xml(std::string& out, uint64_t row_number, uint64_t column, const Value& v,
                            DateFormatKind date_kind) {
  // Used only for integers, dates and finite floats; a date kind given for any other value has no
  // effect.
  const uint32_t style = stream_date_style(date_kind);
  switch (v.tag()) {
    case ValueTag::Integer:
      append_cell_start(out, column, row_number, {}, style);
      fmt::format_to(std::back_inserter(out), "<v>{}</v></c>", v.as_integer());
      break;
    case ValueTag::Date:
      append_cell_start(out, column, row_number, {}, style);
      fmt::format_to(std::back_inserter(out), "<v>{}</v></c>", v.as_date());
      break;
    case ValueTag::Float:
      if (!std::isfinite(v.as_float())) {
        // No decimal form: the error a calculation with such a result gives.
        append_cell_start(out, column, row_number, "e");
        out.append("<v>");
        append_xml_text(out, error_code_text(ErrorCode::Num), XmlTextKind::Element);
        out.append("</v></c>");
        break;
      }
      append_cell_start(out, column, row_number, {}, style);
      out.append("<v>");
      out.append(float_text(v.as_float()));
      out.append("</v></c>");
      break;
    case ValueTag::Str:
      append_cell_start(out, column, row_number, "inlineStr");
      // Without xml:space="preserve" a reader may drop leading and trailing spaces of the text.
      out.append("<is><t xml:space=\"preserve\">");
      append_cell_text_xml(out, v.as_str());
      out.append("</t></is></c>");
      break;
    case ValueTag::Boolean:
      append_cell_start(out, column, row_number, "b");
      out.append(v.as_boolean() ? "<v>1</v></c>" : "<v>0</v></c>");
      break;
    case ValueTag::Error:
      append_cell_start(out, column, row_number, "e");
      out.append("<v>");
      append_xml_text(out, error_code_text(v.as_error()), XmlTextKind::Element);
      out.append("</v></c>");
      break;
    default:
      break;  // empty: the position counts, nothing is written
  }
}

// The list of kinds may be shorter than the row, or empty; cells past its end get no date format.
DateFormatKind date_kind_at(std::span<const DateFormatKind> date_kinds, size_t index) {
  return index < date_kinds.size() ? date_kinds[index] : DateFormatKind::None;
}

// A null flag means the caller cannot cancel.
bool stream_cancelled(const CancellationFlag* cancel) { return cancel != nullptr && cancel->is_cancelled(); }

// How much of the finished file is sent to storage between two tests of the cancellation flag.
constexpr uint64_t kStreamWriteBackBytes = 4u << 20;

}  // namespace

// Builds the whole row in memory, while write_row emits the same element in pieces. The row's
// start and end tags are written in both, so a change to them must be made twice.
void append_stream_row_xml(std::string& out, uint64_t row_number, std::span<const Value> cells,
                           std::span<const DateFormatKind> date_kinds) {
  fmt::format_to(std::back_inserter(out), "<row r=\"{}\">", row_number);
  for (size_t i = 0; i < cells.size(); ++i) {
    append_stream_cell_xml(out, row_number, i + 1, cells[i], date_kind_at(date_kinds, i));
  }
  out.append("</row>");
}

StreamSheetFile::StreamSheetFile(std::string target, TempOutput out)
    : target_(std::move(target)), out_(std::move(out)) {}

// An object dropped without a successful finish never touches the target; its temporary file is
// discarded here.
StreamSheetFile::~StreamSheetFile() { discard(); }

Result<std::unique_ptr<StreamSheetFile>> StreamSheetFile::create(std::string_view target) {
  const std::optional<std::string_view> extension = output_extension(target);
  if (!extension || !ascii_iequals(*extension, "xlsx")) return std::unexpected(std::string(kMsgStreamPathNotXlsx));
  auto temp = create_temp_output(target);
  if (!temp) return std::unexpected(temp.error());
  // From here the object owns the temporary output, so each early return below discards it through
  // the destructor.
  std::unique_ptr<StreamSheetFile> file(new StreamSheetFile(std::string(target), std::move(*temp)));
  // Built on the object's own out_, since `temp` has been moved from.
  file->zip_ = std::make_unique<ZipStreamWriter>(file->out_);
  ZipStreamWriter& zip = *file->zip_;
  const std::pair<std::string_view, std::string_view> whole[] = {
      {kEntryContentTypes, kStreamContentTypesXml},
      {kEntryRootRels, kStreamRootRelsXml},
      {kEntryWorkbook, kStreamWorkbookXml},
      {kEntryWorkbookRels, kStreamWorkbookRelsXml},
  };
  for (const auto& [name, text] : whole) {
    if (auto r = zip.begin_entry(name); !r) return std::unexpected(r.error());
    if (auto r = zip.write(text); !r) return std::unexpected(r.error());
  }
  // This entry stays open after create returns, because write_row appends to it. The styles part
  // therefore has to wait until finish.
  if (auto r = zip.begin_entry(kEntrySheet); !r) return std::unexpected(r.error());
  if (auto r = zip.write(kStreamSheetStartXml); !r) return std::unexpected(r.error());
  return file;
}

// Must not be called after finish or discard, since both drop the archive writer used here.
Result<void> StreamSheetFile::write_row(uint64_t row_number, std::span<const Value> cells,
                                       std::span<const DateFormatKind> date_kinds, const CancellationFlag* cancel) {
  // A long row goes to the archive in pieces of about kStreamPieceBytes, so that it is never held
  // whole as XML and a cancellation is seen between its pieces.
  row_.clear();
  fmt::format_to(std::back_inserter(row_), "<row r=\"{}\">", row_number);
  for (size_t i = 0; i < cells.size(); ++i) {
    append_stream_cell_xml(row_, row_number, i + 1, cells[i], date_kind_at(date_kinds, i));
    // Tested after a cell is added, so a piece exceeds the limit by less than one cell's XML. A
    // row that stays below it goes out in the single write at the end, without a test of the flag.
    if (row_.size() < kStreamPieceBytes) continue;
    // Earlier pieces of this row may already be in the archive, so the row cannot be retried.
    if (stream_cancelled(cancel)) return std::unexpected(std::string(kMsgStreamWriteCanceled));
    if (auto r = zip_->write(row_); !r) return r;
    row_.clear();
  }
  row_.append("</row>");
  return zip_->write(row_);
}

// Ends the use of this object whether it succeeds or not, as the archive writer is dropped in both
// cases.
Result<void> StreamSheetFile::finish(const CancellationFlag* cancel) {
  // The steps run inside a lambda so that every failure among them reaches the one cleanup below.
  auto completed = [&]() -> Result<void> {
    if (stream_cancelled(cancel)) return std::unexpected(std::string(kMsgStreamWriteCanceled));
    if (auto r = zip_->write(kSheetEndXml); !r) return r;
    if (auto r = zip_->begin_entry(kEntryStyles); !r) return r;
    if (auto r = zip_->write(kStreamStylesXml); !r) return r;
    // The archive must be finished before its size is read below, so that the pieces cover the
    // whole file.
    if (auto r = zip_->finish(); !r) return r;
    if (cancel != nullptr) {
      // The file's pages go to storage a piece at a time, the flag tested between pieces, so the
      // flush that follows has little left to do.
      const uint64_t size = zip_->bytes_written();
      // A file of 10 MiB goes out as pieces of 4, 4 and 2 MiB.
      for (uint64_t at = 0; at < size; at += kStreamWriteBackBytes) {
        if (cancel->is_cancelled()) return std::unexpected(std::string(kMsgStreamWriteCanceled));
        if (auto r = out_.write_back(at, std::min(kStreamWriteBackBytes, size - at)); !r) return r;
      }
    }
    if (auto r = out_.sync(); !r) return r;
    // The sync can take long, so the flag is tested once more; past this point a cancellation is
    // no longer noticed.
    if (stream_cancelled(cancel)) return std::unexpected(std::string(kMsgStreamWriteCanceled));
    // A failed close counts as a failed save, and nothing is published.
    return out_.close();
  }();
  // The archive writer works on out_, so it goes before out_ is discarded or released.
  zip_.reset();
  if (!completed) {
    discard();
    return completed;
  }
  return publish_output_file(target_, out_.release());
}

// Gives 0 once finish or discard has dropped the archive writer.
uint64_t StreamSheetFile::buffered_bytes() const { return zip_ != nullptr ? zip_->bytes_buffered() : 0; }

// Runs a second time from the destructor after a failed finish, so it has to bear repeated calls.
// The archive writer goes first because it works on out_.
void StreamSheetFile::discard() {
  zip_.reset();
  out_.discard();
}

}  // namespace vorpane
