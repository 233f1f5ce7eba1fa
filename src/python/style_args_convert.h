// Reading the style dictionaries of the style methods (font, fill, border, alignment, protection)
// into one StyleArgs record. Keys are read in a fixed order and the first bad value ends the call.
#pragma once

#include "python/py_ref.h"
#include "workbook/style_records.h"

namespace vorpane::py {

// The five dictionaries, each a dict or nullptr (not given), in the order font, fill, border,
// alignment, protection; the named style is left to the caller. False with TypeError or
// ValueError set when a value is refused.
struct StyleDicts {
  PyObject* font = nullptr;
  PyObject* fill = nullptr;
  PyObject* border = nullptr;
  PyObject* alignment = nullptr;
  PyObject* protection = nullptr;
};
bool read_style_dicts(const StyleDicts& dicts, StyleArgs& out);

}  // namespace vorpane::py
