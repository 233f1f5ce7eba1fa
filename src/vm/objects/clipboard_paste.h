// Range.Copy and the pastes that read what it left: a snapshot of the copied cells' values kept in
// the VM's clipboard, and the paste of that snapshot into the active sheet, refused with the cause
// recorded for the macro diagnosis when the destination's shape, areas or merges do not fit.
#pragma once

#include "types/address.h"
#include "types/result.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace vorpane {

struct VmState;

// The arithmetic a paste does with what its destination holds (PasteSpecial's Operation), by the
// operation's number: xlPasteSpecialOperationNone -4142, Add 2, Subtract 3, Multiply 4, Divide 5.
enum class PasteOperation : uint8_t { None, Add, Subtract, Multiply, Divide };

// What a paste brings of the copied cells (PasteSpecial's Paste): everything, as a plain paste does
// (values, formulas and the cells' formats; whole lines bring their own styles and sizes too), the
// values and formulas alone (xlPasteFormulas), or the values alone, a formula arriving as the value
// it had when copied (xlPasteValues); the last two with the cells' number formats and no other part
// of their style (xlPasteFormulasAndNumberFormats, xlPasteValuesAndNumberFormats).
enum class PasteContent : uint8_t { All, Formulas, Values, FormulasAndNumberFormats, ValuesAndNumberFormats };

// Replaces the clipboard with a snapshot of the areas of the sheet (by key; a missing sheet has no
// cells). Only the stored cells are kept. Fails only when the thread's work meter stops the work
// (its message), with the clipboard as it was.
// Rows a filter hides are left out, the rest packed together. With `pack_areas` several areas
// that line up (the same rows, or the same columns, as a selection of visible cells gives) are
// taken as one block with their gaps left out; areas that do not line up fail (kMsgCopyAreasApart).
Result<void> range_copy_to_clipboard(VmState& state, std::string_view sheet_key, const std::vector<CellRect>& areas,
                                     std::string source_text, bool pack_areas = false);

// Pastes the clipboard into the active sheet at the destination text (transposed when asked),
// bringing what `content` names. Changes no cell when refused; the clipboard stays as it was
// either way. With an `operation`, each destination cell takes the result of its number and the
// copied number (paste_operation_value).
Result<void> range_paste(VmState& state, std::string_view destination, bool transpose,
                         PasteContent content = PasteContent::All, PasteOperation operation = PasteOperation::None);

// range_paste onto the sheet with that key, made active for the paste only: the sheet active
// before comes back whatever the paste gives.
Result<void> range_paste_on_sheet(VmState& state, std::string_view sheet_key, std::string_view destination,
                                  bool transpose, PasteContent content = PasteContent::All,
                                  PasteOperation operation = PasteOperation::None);

// PasteSpecial Paste:=xlPasteFormats onto the target on the sheet with that key: each cell takes
// the style its copied cell shows now, the copy repeated over a target that holds it a whole number
// of times each way (one cell names the top-left corner of a block of the copy's shape); whole rows
// or columns take the copied lines' records, making no cell. The values stay. `destination` is
// the target as written, for the messages.
Result<void> range_paste_formats(VmState& state, std::string_view sheet_key, const CellRect& target,
                                 std::string_view destination);

// PasteSpecial Paste:=xlPasteColumnWidths onto the target on the sheet with that key: its columns
// take the widths of the copied columns (none where a copied column has none), repeated over a
// target a whole number of times as wide; a target one column wide is the first of a band as wide
// as the copy. Values, formats and row heights stay. `destination` is the target as written.
Result<void> range_paste_column_widths(VmState& state, std::string_view sheet_key, const CellRect& target,
                                       std::string_view destination);

}  // namespace vorpane
