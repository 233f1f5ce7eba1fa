"""SUBTOTAL and AGGREGATE over hidden rows: rows an autofilter hides are always left out of SUBTOTAL,
rows hidden otherwise only by 101-111; AGGREGATE's odd options leave out both kinds, its even ones
count them. Hidden columns never matter. Values are powers of two, so a sum names its rows."""
import pytest

import vorpane
from vorpane import Vm

# A1 is the header of an autofilter over A1:A6; A7 and A8 lie outside it. Every formula reads A2:A8.
COLUMN = [1, 2, 4, 8, 16, 32, 64]  # A2:A8
EVERY = 127
BY_HAND = 95       # row 7 (32) hidden by hand
FILTERED = 119     # row 5 (8) filtered out
BOTH = 87


def hide_by_hand(vm):
    vm.set_row_hidden(7)


def filter_out(vm):
    vm.set_equality_filter(0, ["1", "2", "4", "16"])


def hide_both(vm):
    filter_out(vm)
    hide_by_hand(vm)


FORMULAS = ["=SUBTOTAL(9,A2:A8)", "=SUBTOTAL(109,A2:A8)", "=SUBTOTAL(1,A2:A8)", "=SUBTOTAL(101,A2:A8)",
            "=SUBTOTAL(2,A2:A8)", "=SUBTOTAL(102,A2:A8)", "=SUBTOTAL(3,A2:A8)", "=SUBTOTAL(103,A2:A8)",
            "=SUBTOTAL(109,A2,A5,A7)"] + [f"=AGGREGATE(9,{k},A2:A8)" for k in range(8)] + \
           ["=SUBTOTAL(109,OFFSET(A2,0,0,7))", "=SUBTOTAL(109,INDIRECT(\"A2:A8\"))", "=AGGREGATE(9,5,INDEX(A2:B8,0,1))",
            "=SUBTOTAL(9,OFFSET(A2,0,0,7))"]


def expected(sum_9, sum_109, n_9, n_109, cells_109):
    """The results of FORMULAS in order; `cells_109` is SUBTOTAL(109) of A2, A5 and A7 (1, 8, 32)."""
    # The last four read the same cells through OFFSET, INDIRECT and INDEX: hidden rows count alike.
    return [sum_9, sum_109, sum_9 / n_9, sum_109 / n_109, n_9, n_109, n_9, n_109, cells_109] + \
        [EVERY, sum_109] * 4 + [sum_109, sum_109, sum_109, sum_9]


def fixture():
    vm = Vm()
    vm.set_range("A1:A8", [["n"]] + [[v] for v in COLUMN])
    vm.add_autofilter("A1:A6")
    for r, f in enumerate(FORMULAS, start=1):
        vm.set_cell_formula(r, 3, f)
    vm.recalculate()
    return vm


@pytest.mark.parametrize("change, results", [
    (None, expected(EVERY, EVERY, 7, 7, 41)),
    (hide_by_hand, expected(EVERY, BY_HAND, 7, 6, 9)),
    (filter_out, expected(FILTERED, FILTERED, 6, 6, 33)),
    (hide_both, expected(FILTERED, BOTH, 6, 5, 1)),
], ids=["nothing", "by-hand", "filtered", "both"])
def test_each_code_and_option_over_hidden_and_filtered_rows(change, results):
    vm = fixture()
    if change is not None:
        change(vm)
    vm.recalculate()
    got = [row[0] for row in vm.get_range(f"C1:C{len(FORMULAS)}")]
    assert got == pytest.approx(results)
    # Showing the rows and clearing the filter brings every value back.
    vm.clear_filter_column(0)
    vm.set_row_hidden(7, False)
    vm.recalculate()
    assert [row[0] for row in vm.get_range(f"C1:C{len(FORMULAS)}")] == pytest.approx(expected(EVERY, EVERY, 7, 7, 41))


def test_hidden_columns_count_and_the_workbook_path_reads_hidden_rows():
    vm = Vm()
    vm.set_sheet("Data")
    vm.set_sheet("Sheet1")
    vm.set_range("A1:C1", [[1, 2, 4]], sheet="Data")
    vm.set_range("A2:A4", [[8], [16], [32]], sheet="Data")
    vm.set_column_hidden(2, sheet="Data")
    vm.set_row_hidden(3, sheet="Data")
    # A formula naming another sheet takes the workbook-wide path, with its own row coordinates.
    vm.set_cell_formula(1, 1, "=SUBTOTAL(109,Data!A1:C1)")
    vm.set_cell_formula(2, 1, "=SUBTOTAL(109,Data!A1:A4)")
    vm.set_cell_formula(3, 1, "=SUBTOTAL(9,Data!A1:A4)")
    vm.recalculate()
    assert vm.get_range("A1:A3") == [[7], [41], [57]]


def test_a_loaded_hidden_row_is_left_out(tmp_path):
    from xlsx_parts import package, write
    rows = "".join(f'<row r="{r}"{" hidden=\"1\"" if r == 3 else ""}><c r="A{r}"><v>{v}</v></c></row>'
                   for r, v in ((1, 1), (2, 2), (3, 4), (4, 8)))
    rows += '<row r="5"><c r="B5"><f>SUBTOTAL(109,A1:A4)</f><v>15</v></c><c r="C5"><f>SUBTOTAL(9,A1:A4)</f><v>0</v></c></row>'
    vm = vorpane.load_workbook(write(tmp_path / "hidden.xlsx", package({"Sheet1": f"<sheetData>{rows}</sheetData>"})))
    vm.recalculate()
    assert vm.get_range("B5:C5") == [[11, 15]]


def test_a_macro_hiding_a_row():
    vm = Vm()
    vm.set_range("A1:A4", [[1], [2], [4], [8]])
    vm.set_cell_formula(1, 2, "=SUBTOTAL(109,A1:A4)")
    vm.recalculate()
    vm.run('Sub Main()\n  Rows(3).Hidden = True\n  Range("C1").Formula = "=SUBTOTAL(109,A1:A4)"\n'
           '  Range("C2").Formula = "=AGGREGATE(9,4,A1:A4)"\nEnd Sub\n', "Main")
    # The formulas the macro entered see the hidden row at once.
    assert vm.get_range("C1:C2") == [[11], [15]]
    vm.recalculate()
    assert vm.get_range("B1:C2") == [[11, 11], [None, 15]]


def test_a_table_filter_and_a_spill_sized_by_a_subtotal():
    vm = Vm()
    vm.set_range("A1:A5", [["n"], [1], [2], [4], [8]])
    vm.create_table("A1:A5", name="T")
    vm.set_table_equality_filter("T", 0, ["1", "4", "8"])
    vm.set_cell_formula(1, 3, "=SUBTOTAL(9,A2:A5)")
    vm.set_cell_formula(1, 4, "=SEQUENCE(SUBTOTAL(103,A2:A5))")
    vm.recalculate()
    assert vm.get_range("C1:D4") == [[13, 1], [None, 2], [None, 3], [None, None]]
