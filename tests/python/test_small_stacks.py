"""Deep nesting on a thread with a small stack: every recursive walk stops with its nesting message
before the stack runs out, where the same work on the main thread succeeds."""
import threading
import zipfile

import pytest

import vorpane

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
FORMULA_NESTING = "Formula nesting exceeds the maximum depth of 256"
SOURCE_NESTING = "VBA source is nested too deeply (maximum depth is 200)"
EXPRESSION_NESTING = "VBA expression is nested too deeply (maximum depth is 1000)"


def on_small_stack(call):
    """call() on a thread with a 256 KiB stack: its result, or the exception it raised."""
    outcome = []

    def run():
        try:
            outcome.append(call())
        except Exception as e:  # handed to the test
            outcome.append(e)

    previous = threading.stack_size(256 * 1024)
    try:
        thread = threading.Thread(target=run)
        thread.start()
    finally:
        threading.stack_size(previous)
    thread.join()
    return outcome[0]


def nested(depth, open_, inner, close):
    return open_ * depth + inner + close * depth


def macro(expression):
    return f'Sub T()\nx = {expression}\nRange("A1").Value = x\nEnd Sub'


def test_deep_formulas_and_macros_fail_cleanly():
    cases = [
        (lambda: vorpane.Vm().set_cell_formula(1, 1, "=" + nested(250, "(", "1", ")")), ValueError, FORMULA_NESTING),
        (lambda: vorpane.Vm().set_cell_formula(1, 1, "=" + nested(250, "SUM(", "1", ")")), ValueError,
         FORMULA_NESTING),
        (lambda: vorpane.run_macro(macro(nested(195, "(", "1", ")")), "T"), SyntaxError, SOURCE_NESTING),
        (lambda: vorpane.run_macro(macro("Not " * 990 + "1"), "T"), RuntimeError, EXPRESSION_NESTING),
        (lambda: vorpane.run_macro(macro("1" + " + 1" * 990), "T"), RuntimeError, EXPRESSION_NESTING),
    ]
    for call, error, message in cases:
        got = on_small_stack(call)
        assert type(got) is error and str(got) == message, message
        call()  # the main thread has the room


def workbook(path, formula):
    with zipfile.ZipFile(path, "w") as z:
        z.writestr("[Content_Types].xml", "<Types/>")
        z.writestr("xl/workbook.xml", f'<workbook xmlns="{MAIN}" xmlns:r="{REL}"><sheets>'
                                      '<sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>')
        z.writestr("xl/_rels/workbook.xml.rels",
                   '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                   f'<Relationship Id="rId1" Type="{REL}/worksheet" Target="worksheets/sheet1.xml"/></Relationships>')
        z.writestr("xl/worksheets/sheet1.xml",
                   f'<worksheet xmlns="{MAIN}"><sheetData><row r="1"><c r="A1"><v>1</v></c>'
                   f'<c r="B1"><f>{formula}</f><v>0</v></c></row></sheetData></worksheet>')
    return str(path)


# The load parses a formula on the loading thread, which has the room; what is left deep for the
# recalculation is the evaluation: a nest of calls, not of parentheses (they leave no node).
@pytest.mark.parametrize("formula, deep", [(nested(250, "(", "A1", ")"), False),
                                           (nested(250, "SUM(", "A1", ")"), True)])
def test_recalculating_a_deep_loaded_formula(tmp_path, formula, deep):
    vm = vorpane.load_workbook(workbook(tmp_path / "deep.xlsx", formula))
    vm.set_cell(1, 1, 5)
    got = on_small_stack(vm.recalculate)
    if deep:
        assert type(got) is RuntimeError and str(got) == FORMULA_NESTING
        # The failure is no verdict on the formula: with room, it recalculates.
        vm.recalculate()
    else:
        assert got is None
    assert vm.get_cell(1, 2) == 5
