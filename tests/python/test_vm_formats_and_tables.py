"""Vm number-format, style, data-validation, table and autofilter methods, through the public
module."""

import re

import pytest

from vorpane import Vm
from xlsx_parts import part_text

BOUNDS = "range exceeds sheet bounds (max row 1048576, max col 16384), got row {}, col {}"
AT_LEAST_ONE = "{} requires at least one of font/fill/border/alignment/protection/named_style"
COLOUR = "color must be a 6-digit RGB or 8-digit ARGB hex string, got {}"
FILL_TYPE = ('fill[\'type\'] "Solid" not supported yet -- only "solid" is implemented (0.15.0-B); '
             "gradient/pattern fills are a future milestone")


def raises(exc, message, call, *args, **kwargs):
    with pytest.raises(exc) as info:
        call(*args, **kwargs)
    assert str(info.value) == message
    return info.value


def sheet_with(rows, first_row=1):
    """A Vm whose column A holds the values from first_row down (None leaves a cell empty)."""
    vm = Vm()
    for i, row in enumerate(rows):
        for j, value in enumerate(row if isinstance(row, tuple) else (row,)):
            if value is not None:
                vm.set_cell(first_row + i, j + 1, value)
    return vm


# --- number formats ---------------------------------------------------------------------------------


def test_number_formats_are_read_from_the_active_sheet_only():
    vm = Vm()
    vm.set_number_format("B2:B3", "0.00")
    vm.set_number_format("$B$3:C3", "#,##0")
    assert [vm.get_cell_number_format(r, c) for r, c in [(2, 2), (3, 2), (3, 3), (1, 2)]] == [
        "0.00", "#,##0", "#,##0", None]
    vm.set_sheet("Other")
    vm.set_sheet("Sheet1")
    vm.set_number_format("A1", "", sheet="OTHER")
    assert vm.get_cell_number_format(1, 1) is None
    vm.set_sheet("other")
    assert vm.get_cell_number_format(1, 1) == ""


@pytest.mark.parametrize("addr, sheet, message", [
    ("A1,B2", None, 'multi-area address not supported: "A1,B2"'),
    ("A0", "nope", 'invalid range address (row/column must be >= 1): "A0"'),
    ("B2:A1", None, 'reversed range address: "B2:A1"'),
    ("A1", "Nope", "Sheet 'Nope' not found"),
    ("A1:XFE2", None, BOUNDS.format(2, 16385)),
    ("A1:Z1000000", None,
     "range A1:Z1000000 covers 26000000 cells; at most 10000000 cells can be formatted in one call"),
])
def test_set_number_format_refusals(addr, sheet, message):
    vm = Vm()
    raises(ValueError, message, vm.set_number_format, addr, "0", sheet=sheet)
    assert vm.get_cell_number_format(1, 1) is None


# --- styles -------------------------------------------------------------------------------------


class Floaty:
    def __float__(self):
        return 2.5


class Indexy:
    def __index__(self):
        return 3


@pytest.mark.parametrize("kwargs", [
    {"font": {}},
    {"named_style": ""},
    {"font": {"bold": True, "italic": False, "underline": True, "strike": False, "size": True, "color": "#4472c4",
              "name": "Arial"}},
    {"font": {"size": -3, "color": " FF4472C4\t"}},
    {"font": {"size": Floaty(), "color": "##4472C4"}},
    {"fill": {"color": "00FF00"}},
    {"fill": {"type": "solid", "color": "80ff00ff"}},
    {"border": {"left": {"style": "mediumDashDot", "color": "FF0000"}, "diagonal": {}}},
    {"alignment": {"horizontal": "centerContinuous", "vertical": "top", "wrap_text": True, "indent": 0}},
    {"alignment": {"indent": Indexy()}},
    {"alignment": {"indent": True}},
    {"protection": {"locked": False, "hidden": True}},
])
def test_set_style_accepts(kwargs):
    vm = Vm()
    assert vm.set_style("A1:B2", **kwargs) is None
    assert vm.set_row_style(1048576, **kwargs) is None
    assert vm.set_column_style(16384, **kwargs) is None


# Each case: the style arguments and the failure; keys are read in table order, dictionaries in
# the order font, fill, border, alignment, protection, and the first failure ends the call.
@pytest.mark.parametrize("kwargs, exc, message", [
    ({"font": {"bold": None}}, TypeError, '"bold" must be a bool'),
    ({"font": {"bold": 1}}, TypeError, '"bold" must be a bool'),
    ({"font": {"bold": "x", "size": "x"}}, TypeError, '"bold" must be a bool'),
    ({"font": {"size": "12"}}, TypeError, '"size" must be a number'),
    ({"font": {"name": 3}}, TypeError, '"name" must be a string'),
    ({"font": {"color": 0xFF0000}}, TypeError, '"color" must be a string'),
    ({"font": {"color": "4472C"}}, ValueError, COLOUR.format('"4472C"')),
    ({"font": {"color": "#"}}, ValueError, COLOUR.format('"#"')),
    ({"font": {"color": ""}}, ValueError, COLOUR.format('""')),
    ({"font": {"color": "GG4472C4"}}, ValueError, COLOUR.format('"GG4472C4"')),
    ({"font": {"color": ' "x\n'}}, ValueError, COLOUR.format('" \\"x\\n"')),
    ({"fill": {}}, ValueError, "fill requires a 'color'"),
    ({"fill": {"type": "Solid", "color": "000000"}}, ValueError, FILL_TYPE),
    ({"fill": {"type": None}}, TypeError, '"type" must be a string'),
    ({"border": {"left": "thin"}}, TypeError, 'border["left"] must be a dict'),
    ({"border": {"top": {"style": 1}}}, TypeError, '"style" must be a string'),
    ({"border": {"bottom": {"color": "12345"}}}, ValueError, COLOUR.format('"12345"')),
    ({"alignment": {"indent": -1}}, TypeError, '"indent" must be a non-negative integer'),
    ({"alignment": {"indent": 2.0}}, TypeError, '"indent" must be a non-negative integer'),
    ({"alignment": {"indent": 4294967296}}, TypeError, '"indent" must be a non-negative integer'),
    ({"alignment": {"wrap_text": 0}}, TypeError, '"wrap_text" must be a bool'),
    ({"protection": {"hidden": "yes"}}, TypeError, '"hidden" must be a bool'),
    ({"font": {"size": 1}, "fill": {}, "protection": {"locked": 1}}, ValueError, "fill requires a 'color'"),
    ({"border": {"left": 1}, "font": {"bold": 1}}, TypeError, '"bold" must be a bool'),
    # Keys and values the file format does not have are refused, naming what it has.
    ({"font": {"bolld": True}}, ValueError, "font: unknown key 'bolld'; use bold, italic, underline, strike, size, "
                                            "color, name"),
    ({"font": {"colour": None}}, ValueError, "font: unknown key 'colour'; use bold, italic, underline, strike, size, "
                                             "color, name"),
    ({"fill": {"colour": "FF0000"}}, ValueError, "fill: unknown key 'colour'; use type, color"),
    ({"border": {"middle": {}}}, ValueError,
     "border: unknown key 'middle'; use left, right, top, bottom, diagonal, diagonal_up, diagonal_down"),
    ({"border": {"diagonal_up": 1}}, TypeError, '"diagonal_up" must be a bool'),
    ({"border": {"diagonal_down": None}}, TypeError, '"diagonal_down" must be a bool'),
    ({"border": {"left": {"width": 2}}}, ValueError, "border[\"left\"]: unknown key 'width'; use style, color"),
    ({"border": {"left": {"style": "not-a-style"}}}, ValueError,
     'border["left"]["style"] "not-a-style" is not one of none, thin, medium, dashed, dotted, thick, double, hair, '
     'mediumDashed, dashDot, mediumDashDot, dashDotDot, mediumDashDotDot, slantDashDot'),
    ({"alignment": {"horizontal": "middle"}}, ValueError,
     'alignment["horizontal"] "middle" is not one of general, left, center, right, fill, justify, centerContinuous, '
     'distributed'),
    ({"alignment": {"vertical": "Center"}}, ValueError,
     'alignment["vertical"] "Center" is not one of top, center, bottom, justify, distributed'),
    ({"protection": {"lock": True}}, ValueError, "protection: unknown key 'lock'; use locked, hidden"),
    ({"alignment": {1: True}}, ValueError, "alignment: unknown key 1; use horizontal, vertical, wrap_text, indent"),
])
def test_style_dictionary_refusals(kwargs, exc, message):
    vm = Vm()
    for call, target in [(vm.set_style, "A1"), (vm.set_row_style, 1), (vm.set_column_style, 1)]:
        raises(exc, message, call, target, **kwargs)


# The diagonal line drawn up, down or both ways, as a macro reads it back and the saved border
# carries it; a later call naming one direction keeps the other.
@pytest.mark.parametrize("calls, up, down, attributes", [
    ([{"diagonal": {"style": "thin"}, "diagonal_up": True}], 1, -4142, ' diagonalUp="1"'),
    ([{"diagonal": {"style": "dashed"}, "diagonal_down": True}], -4142, -4115, ' diagonalDown="1"'),
    ([{"diagonal": {"style": "thin"}, "diagonal_up": True, "diagonal_down": True}], 1, 1,
     ' diagonalUp="1" diagonalDown="1"'),
    ([{"diagonal": {"style": "thin"}, "diagonal_up": True}, {"diagonal_down": True}], 1, 1,
     ' diagonalUp="1" diagonalDown="1"'),
    ([{"diagonal": {"style": "thin"}, "diagonal_up": True, "diagonal_down": True}, {"diagonal_up": False}], -4142, 1,
     ' diagonalUp="0" diagonalDown="1"'),
])
@pytest.mark.parametrize("target, probe", [("B2", "B2"), ("C:C", "C7")])
def test_set_style_draws_the_diagonals(tmp_path, calls, up, down, attributes, target, probe):
    vm = Vm()
    for border in calls:
        vm.set_style(target, border=border)
    vm.run(f'Sub M()\nRange("A1").Value = Range("{probe}").Borders(xlDiagonalUp).LineStyle\n'
           f'Range("A2").Value = Range("{probe}").Borders(xlDiagonalDown).LineStyle\nEnd Sub\n', "M")
    assert (vm.get_cell(1, 1), vm.get_cell(2, 1)) == (up, down)
    path = str(tmp_path / "out.xlsx")
    vm.save_workbook(path)
    borders = re.findall(r"<border\b[^>]*>", part_text(path, "xl/styles.xml"))
    assert f"<border{attributes}>" in borders


def test_style_method_checks_come_in_order():
    vm = Vm()
    bad_font = {"bold": 1}
    raises(ValueError, AT_LEAST_ONE.format("set_style"), vm.set_style, "A0")
    raises(ValueError, 'invalid range address (row/column must be >= 1): "A0"', vm.set_style, "A0", font=bad_font)
    raises(ValueError, "Sheet 'Nope' not found", vm.set_style, "A1", font=bad_font, sheet="Nope")
    raises(ValueError, BOUNDS.format(1048577, 1), vm.set_style, "A1:A1048577", font={})
    raises(ValueError, AT_LEAST_ONE.format("set_row_style") + "/number_format", vm.set_row_style, 0)
    raises(ValueError, "row must be between 1 and 1_048_576", vm.set_row_style, 0, font=bad_font)
    raises(ValueError, "row must be between 1 and 1_048_576", vm.set_row_style, 1048577, font={})
    raises(ValueError, "Sheet 'Nope' not found", vm.set_row_style, 1, font=bad_font, sheet="Nope")
    raises(ValueError, AT_LEAST_ONE.format("set_column_style") + "/number_format", vm.set_column_style, 0)
    raises(ValueError, "col must be between 1 and 16_384", vm.set_column_style, 16385, font={})
    with pytest.raises(OverflowError):
        vm.set_row_style(-1, font={})
    with pytest.raises(TypeError):
        vm.set_style("A1", font=[("bold", True)])


def test_copy_style():
    vm = Vm()
    assert vm.copy_style("A1:A1", "C1:C5") is None
    assert vm.copy_style("A1", "A1:A3") is None
    raises(ValueError, "copy_style's source must be exactly one cell", vm.copy_style, "A1:B1", "C0")
    raises(ValueError, 'invalid range address: "??"', vm.copy_style, "A1", "??")
    raises(ValueError, "Sheet 'Nope' not found", vm.copy_style, "A1", "B1", sheet="Nope")
    raises(ValueError, BOUNDS.format(1, 16385), vm.copy_style, "A1", "XFE1")


# --- data validations ---------------------------------------------------------------------------


def test_validations_are_listed_as_added_and_removal_shifts_indexes():
    vm = Vm()
    vm.set_sheet("Data")
    assert vm.add_data_validation("A1:A10", "whole", "between", "1", "10", sheet="DATA") == 0
    assert vm.add_data_validation(" a1:b2\t\n $A$1:$B$3  C1:C1 ", "", operator="", allow_blank=False,
                                  prompt="", error_style="odd", error_title="t", error="e") == 1
    assert vm.add_data_validation("D4", "list", formula1='"a,b"', prompt_title="p") == 2
    rules = vm.data_validations("data")
    assert list(rules[0]) == ["validation_type", "operator", "formula1", "formula2", "allow_blank", "prompt_title",
                              "prompt", "error_style", "error_title", "error", "sqref"]
    assert rules[0] == {"validation_type": "whole", "operator": "between", "formula1": "1", "formula2": "10",
                        "allow_blank": True, "prompt_title": None, "prompt": None, "error_style": None,
                        "error_title": None, "error": None, "sqref": ["A1:A10"]}
    assert rules[1] == {"validation_type": "", "operator": "", "formula1": None, "formula2": None,
                        "allow_blank": False, "prompt_title": None, "prompt": "", "error_style": "odd",
                        "error_title": "t", "error": "e", "sqref": ["A1:B2", "A1:B3", "C1"]}
    vm.remove_data_validation(1)
    assert [r["sqref"] for r in vm.data_validations()] == [["A1:A10"], ["D4"]]
    assert vm.data_validations(sheet="Sheet1") == []


@pytest.mark.parametrize("sqref, sheet, message", [
    ("", None, 'sqref must not be empty: ""'),
    (" \t\n", None, 'sqref must not be empty: " \\t\\n"'),
    ("A1,B1", None, 'multi-area address not supported: "A1,B1"'),
    ("A1:A1048577 A0", None, 'invalid range address (row/column must be >= 1): "A0"'),
    ("A1 A1:A1048577 XFE1", None,
     "sqref area exceeds sheet bounds (max row 1048576, max col 16384), got row 1048577, col 1"),
    ("XFE1", None, "sqref area exceeds sheet bounds (max row 1048576, max col 16384), got row 1, col 16385"),
    ("A1", "Nope", "Sheet 'Nope' not found"),
    ("A0", "Nope", 'invalid range address (row/column must be >= 1): "A0"'),
])
def test_add_data_validation_refusals(sqref, sheet, message):
    vm = Vm()
    raises(ValueError, message, vm.add_data_validation, sqref, "whole", sheet=sheet)
    assert vm.data_validations() == []
    assert vm.add_data_validation("A1:A1048576", "whole") == 0


def test_remove_data_validation_refusals():
    vm = Vm()
    vm.set_sheet("Big")
    raises(ValueError, "sheet 'big' has no data validation rules", vm.remove_data_validation, 0)
    vm.add_data_validation("A1", "whole")
    raises(ValueError, "data validation index 1 out of range (sheet 'big' has 1 rule(s))",
           vm.remove_data_validation, 1)
    vm.remove_data_validation(0)
    raises(ValueError, "data validation index 0 out of range (sheet 'big' has 0 rule(s))",
           vm.remove_data_validation, 0)
    raises(ValueError, "Sheet 'Nope' not found", vm.data_validations, "Nope")
    with pytest.raises(OverflowError):
        vm.remove_data_validation(-1)
    with pytest.raises(TypeError):
        vm.add_data_validation("A1", "whole", allow_blank=None)


# --- tables -------------------------------------------------------------------------------------


def table_vm():
    """A1:C4 with the header row A, B, C and a value in every data cell."""
    vm = Vm()
    for col, name in enumerate("ABC", 1):
        vm.set_cell(1, col, name)
        for row in range(2, 5):
            vm.set_cell(row, col, f"{name}{row}")
    vm.create_table("A1:C4", name="T")
    return vm


def column_names(vm):
    return [c["name"] for c in vm.tables()[0]["columns"]]


def test_created_table_is_reported_with_every_default():
    vm = table_vm()
    assert vm.tables() == [{
        "name": "T", "display_name": "T", "ref": "A1:C4", "header_row_count": 1, "totals_row_count": 0,
        "totals_row_shown": False, "style_name": None, "auto_filter_ref": "A1:C4", "autofilter_columns": [],
        "columns": [{"id": None, "name": n, "totals_row_function": None, "totals_row_label": None,
                     "calculated_column_formula": None, "totals_row_formula": None} for n in "ABC"],
    }]
    assert Vm().tables() == []
    raises(ValueError, "Sheet 'Nope' not found", vm.tables, "Nope")


def test_create_table_names_columns_by_display_text():
    vm = sheet_with([(2024, True, 1.5, "")], first_row=2)
    vm.create_table("A2:D3", display_name="D", style_name="TableStyleLight1")
    vm.set_cell(1, 8, "h")
    vm.create_table("H1", name="")
    first, second = vm.tables()
    assert (first["name"], first["display_name"], first["style_name"]) == ("D", "D", "TableStyleLight1")
    assert [c["name"] for c in first["columns"]] == ["2024", "True", "1.5", ""]
    assert (second["name"], second["display_name"], second["ref"]) == ("", "", "H1:H1")


@pytest.mark.parametrize("ref, kwargs, message", [
    ("E1:F4", {}, "create_table requires name or display_name"),
    ("C4:D5", {"name": "U"}, "table range overlaps an existing table on this sheet"),
    ("D1:E1", {"name": "U"}, "table header row must have no blank cells"),
    ("A0:B2", {"name": "U", "sheet": "Nope"}, 'invalid range address (row/column must be >= 1): "A0:B2"'),
    ("E1", {"name": "U", "sheet": "Nope"}, "Sheet 'Nope' not found"),
    ("E1:XFE1", {"name": "U"}, BOUNDS.format(1, 16385)),
])
def test_create_table_refusals(ref, kwargs, message):
    vm = table_vm()
    vm.set_cell(1, 4, "x")
    raises(ValueError, message, vm.create_table, ref, **kwargs)
    assert len(vm.tables()) == 1
    vm.create_table("D1", name="beside")  # touching the first table's edge is no overlap
    assert len(vm.tables()) == 2


def test_removing_a_column_shifts_cells_and_adding_comes_after():
    vm = table_vm()
    vm.edit_table("T", remove_columns=["B"])
    assert vm.get_range("A1:C4") == [["A", "C", None], ["A2", "C2", None], ["A3", "C3", None], ["A4", "C4", None]]
    assert (vm.tables()[0]["ref"], column_names(vm)) == ("A1:B4", ["A", "C"])
    vm.edit_table("T", add_columns=["D"])
    table = vm.tables()[0]
    assert (table["ref"], column_names(vm), table["columns"][2]["id"]) == ("A1:C4", ["A", "C", "D"], None)
    assert vm.get_cell(1, 3) is None
    vm.edit_table("T", remove_columns=("C",), add_columns=("C",))
    assert column_names(vm) == ["A", "D", "C"]


def test_edit_table_changes_only_what_it_is_given():
    vm = table_vm()
    before = vm.tables()
    vm.edit_table("T")
    assert vm.tables() == before
    vm.edit_table("T", sheet="SHEET1", display_name="U", ref="$A$1:D10", style_name="S", totals_row_shown=True)
    after = vm.tables()[0]
    assert (after["name"], after["display_name"], after["ref"], after["auto_filter_ref"]) == ("T", "U", "A1:D10",
                                                                                             "A1:C4")
    assert (after["style_name"], after["totals_row_shown"], after["totals_row_count"]) == ("S", True, 0)


def test_edit_table_finds_the_first_table_by_display_name_or_name():
    vm = sheet_with([("a", None, "b")])
    vm.create_table("A1", name="X", display_name="Y")
    vm.create_table("C1", name="Z", display_name="X")
    vm.edit_table("X", style_name="first")
    vm.edit_table("Z", style_name="second")
    assert [t["style_name"] for t in vm.tables()] == ["first", "second"]
    raises(ValueError, "Table 'x' not found on sheet 'sheet1'", vm.edit_table, "x")


@pytest.mark.parametrize("kwargs, message", [
    ({"remove_columns": ["Nope"], "display_name": "U"}, "Column 'Nope' not found on table 'T'"),
    ({"remove_columns": ["B", "B"]}, "Column 'B' not found on table 'T'"),
    ({"remove_columns": ["A", "B", "C"], "add_columns": ["D"]}, "Table 'T' must keep at least one column"),
    ({"sheet": "Nope", "ref": "A0"}, "Sheet 'Nope' not found"),
    ({"ref": "A0", "display_name": "U"}, 'invalid range address (row/column must be >= 1): "A0"'),
])
def test_edit_table_refusals_change_nothing(kwargs, message):
    vm = table_vm()
    before, cells = vm.tables(), vm.get_range("A1:C4")
    raises(ValueError, message, vm.edit_table, "T", **kwargs)
    assert (vm.tables(), vm.get_range("A1:C4")) == (before, cells)


def test_edit_table_without_tables_and_list_arguments():
    vm = Vm()
    raises(ValueError, "Sheet 'sheet1' has no tables", vm.edit_table, "T", sheet="Sheet1")
    vm = table_vm()
    for bad in ["B", ["B", 1]]:
        with pytest.raises(TypeError):
            vm.edit_table("T", remove_columns=bad)
    assert column_names(vm) == ["A", "B", "C"]


# --- autofilters and table filters -----------------------------------------------------------------

NO_DATE_FIELD = "{} requires at least one of year/month/day/hour/minute/second"


def test_every_filter_kind_is_reported_in_its_dict_form():
    vm = Vm()
    vm.add_autofilter("A1:E20")
    vm.set_top10_filter(2, 50, top=False, percent=True)
    vm.set_equality_filter(0, ["b", "a", "b"])
    vm.set_custom_filter(1, ">=", "10", and_=False, operator2="lessThan")
    vm.set_blank_filter(3)
    vm.set_date_group_filter(4, year=-5, month=13, grouping="")
    assert vm.autofilter() == {"ref": "A1:E20", "columns": [
        {"col_offset": 2, "type": "top10", "top": False, "percent": True, "val": 50.0},
        {"col_offset": 0, "type": "values", "values": ["b", "a", "b"]},
        {"col_offset": 1, "type": "custom", "operator": "greaterThanOrEqual", "value": "10", "and_": False,
         "operator2": "lessThan", "value2": None},
        {"col_offset": 3, "type": "blank"},
        {"col_offset": 4, "type": "date_group", "groups": [
            {"year": -5, "month": 13, "day": None, "hour": None, "minute": None, "second": None, "grouping": ""}]},
    ]}
    assert list(vm.autofilter()["columns"][4]) == ["col_offset", "type", "groups"]


def test_setting_a_column_again_replaces_it_in_place_and_clearing_removes_it():
    vm = Vm()
    vm.add_autofilter("A1:C20")
    vm.set_custom_filter(1, "equal", "x")
    vm.set_blank_filter(0)
    vm.set_equality_filter(1, [])
    assert [(c["col_offset"], c["type"]) for c in vm.autofilter()["columns"]] == [(1, "values"), (0, "blank")]
    vm.clear_filter_column(1)
    vm.clear_filter_column(7)  # beyond the range: nothing to clear, no error
    assert [c["col_offset"] for c in vm.autofilter()["columns"]] == [0]
    vm.set_date_group_filter(2, month=1)
    assert vm.autofilter()["columns"][1]["groups"] == [
        {"year": None, "month": 1, "day": None, "hour": None, "minute": None, "second": None, "grouping": "day"}]


def test_add_replaces_and_remove_drops_the_autofilter():
    vm = Vm()
    assert vm.autofilter() is None
    assert vm.remove_autofilter() is None
    vm.set_sheet("Data")
    vm.add_autofilter("A1:C5", sheet="data")
    vm.set_blank_filter(0, sheet="DATA")
    vm.add_autofilter("$B$2")
    assert vm.autofilter("Data") == {"ref": "B2:B2", "columns": []}
    assert vm.autofilter("Sheet1") is None
    vm.remove_autofilter(sheet="data")
    assert vm.autofilter() is None
    # A ref past the grid is kept; evaluating it walks only the grid's rows.
    vm.add_autofilter("A1:B99999999")
    vm.set_blank_filter(1)
    assert vm.autofilter()["ref"] == "A1:B99999999"


@pytest.mark.parametrize("call, args, kwargs, message", [
    ("set_blank_filter", (0,), {"sheet": "DATA"}, "sheet 'data' has no autofilter"),
    ("clear_filter_column", (0,), {"sheet": "Sheet1"}, "sheet 'sheet1' has no autofilter"),
    ("set_date_group_filter", (0,), {"sheet": "Nope"}, NO_DATE_FIELD.format("set_date_group_filter")),
    ("set_equality_filter", (0, ["a"]), {"sheet": "Nope"}, "Sheet 'Nope' not found"),
    ("add_autofilter", ("A1,B2",), {"sheet": "Nope"}, 'multi-area address not supported: "A1,B2"'),
    ("remove_autofilter", (), {"sheet": "Nope"}, "Sheet 'Nope' not found"),
    ("autofilter", ("Nope",), {}, "Sheet 'Nope' not found"),
])
def test_autofilter_refusals_without_an_autofilter(call, args, kwargs, message):
    vm = Vm()
    vm.set_sheet("Data")
    raises(ValueError, message, getattr(vm, call), *args, **kwargs)


@pytest.mark.parametrize("call, args", [
    ("set_equality_filter", (3, ["a"])),
    ("set_custom_filter", (3, "equal", "a")),
    ("set_blank_filter", (3,)),
    ("set_top10_filter", (3, 1)),
    ("set_date_group_filter", (3, 2024)),
])
def test_col_offset_beyond_the_autofilter(call, args):
    vm = Vm()
    vm.add_autofilter("A1:C20")
    getattr(vm, call)(2, *args[1:])
    raises(ValueError, "col_offset 3 out of range (autofilter ref spans 3 column(s))", getattr(vm, call), *args)
    assert [c["col_offset"] for c in vm.autofilter()["columns"]] == [2]


@pytest.mark.parametrize("call, args, kwargs", [
    ("set_equality_filter", (0, "abc"), {}),
    ("set_equality_filter", (0, ["a", 1]), {}),
    ("set_top10_filter", (0, "5"), {}),
    ("set_top10_filter", (0, 5), {"top": None}),
    ("set_custom_filter", (0, "equal", "1"), {"and_": 1}),
    ("set_date_group_filter", (0,), {"month": 1, "grouping": None}),
])
def test_filter_argument_types(call, args, kwargs):
    vm = Vm()
    vm.add_autofilter("A1:C20")
    with pytest.raises(TypeError):
        getattr(vm, call)(*args, **kwargs)
    with pytest.raises(OverflowError):
        vm.set_date_group_filter(0, year=2**31)
    assert vm.autofilter()["columns"] == []


def test_table_filters_are_set_on_the_table_and_reported_by_tables():
    vm = table_vm()
    vm.edit_table("T", display_name="Shown")
    vm.set_table_custom_filter("T", 1, "greaterThan", "1", operator2="lessThan", value2="9")
    vm.set_table_top10_filter("Shown", 0, 2.5)
    vm.set_table_blank_filter("T", 2)
    vm.set_table_equality_filter("T", 1, ("x",))
    vm.set_table_date_group_filter("T", 0, second=5, grouping="second")
    vm.clear_table_filter_column("T", 2)
    vm.clear_table_filter_column("T", 99)
    table = vm.tables()[0]
    assert table["autofilter_columns"] == [
        {"col_offset": 1, "type": "values", "values": ["x"]},
        {"col_offset": 0, "type": "date_group", "groups": [
            {"year": None, "month": None, "day": None, "hour": None, "minute": None, "second": 5,
             "grouping": "second"}]},
    ]
    assert vm.autofilter() is None


@pytest.mark.parametrize("call, args, kwargs, message", [
    ("set_table_blank_filter", ("T", 3), {}, "col_offset 3 out of range (table autoFilter spans 3 column(s))"),
    ("set_table_equality_filter", ("t", 0, []), {}, "Table 't' not found on sheet 'sheet1'"),
    ("clear_table_filter_column", ("U", 0), {}, "Table 'U' not found on sheet 'sheet1'"),
    ("set_table_top10_filter", ("T", 0, 1), {"sheet": "Other"}, "Sheet 'other' has no tables"),
    ("set_table_custom_filter", ("T", 0, "equal", "1"), {"sheet": "Nope"}, "Sheet 'Nope' not found"),
    ("set_table_date_group_filter", ("T", 0), {"sheet": "Nope"}, NO_DATE_FIELD.format("set_table_date_group_filter")),
])
def test_table_filter_refusals(call, args, kwargs, message):
    vm = table_vm()
    vm.set_sheet("Other")
    vm.set_sheet("Sheet1")
    raises(ValueError, message, getattr(vm, call), *args, **kwargs)
    assert vm.tables()[0]["autofilter_columns"] == []
