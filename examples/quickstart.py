"""The main job, as a user writes it: open a workbook, run a macro that edits it, recalculate, save,
and load the saved file back.

The workbook is written here first with zipfile, the way any spreadsheet program stores one: a
list of sheets, shared strings, and a worksheet with numbers and a formula filled down.
"""
import os
import tempfile
import zipfile

import vorpane

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"


def write_sales_workbook(path):
    rows = [
        '<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c><c r="C1" t="s"><v>2</v></c>'
        '<c r="D1" t="s"><v>3</v></c></row>',
        '<row r="2"><c r="A2" t="s"><v>4</v></c><c r="B2"><v>3</v></c><c r="C2"><v>2.5</v></c>'
        '<c r="D2"><f t="shared" ref="D2:D4" si="0">B2*C2</f><v>7.5</v></c></row>',
        '<row r="3"><c r="A3" t="s"><v>5</v></c><c r="B3"><v>10</v></c><c r="C3"><v>0.75</v></c>'
        '<c r="D3"><f t="shared" si="0"/><v>7.5</v></c></row>',
        '<row r="4"><c r="A4" t="s"><v>6</v></c><c r="B4"><v>1</v></c><c r="C4"><v>19.99</v></c>'
        '<c r="D4"><f t="shared" si="0"/><v>19.99</v></c></row>',
    ]
    strings = ["item", "qty", "price", "total", "widget", "gadget", "gizmo"]
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("xl/workbook.xml", f'<workbook xmlns="{MAIN}" xmlns:r="{REL}"><sheets>'
                                      '<sheet name="Sales" sheetId="1" r:id="rId1"/></sheets></workbook>')
        z.writestr("xl/_rels/workbook.xml.rels",
                   f'<Relationships><Relationship Id="rId1" Type="{REL}/worksheet" '
                   'Target="worksheets/sheet1.xml"/></Relationships>')
        z.writestr("xl/sharedStrings.xml",
                   f'<sst xmlns="{MAIN}">' + "".join(f"<si><t>{s}</t></si>" for s in strings) + "</sst>")
        z.writestr("xl/worksheets/sheet1.xml",
                   f'<worksheet xmlns="{MAIN}"><sheetData>{"".join(rows)}</sheetData></worksheet>')


# Marks every line whose total is at least 10, writes the quantity sold under the table and puts
# formulas beside it: a grand total and the share of each line in it.
MACRO = """
Sub MarkBigOrders()
    Dim r, qty
    For r = 2 To 4
        If Cells(r, 4).Value >= 10 Then Cells(r, 5) = "big"
        qty = qty + Cells(r, 2).Value
        Cells(r, 6).Formula = "=ROUND(D" & r & "/$D$5, 3)"
    Next
    Range("A5").Value = "sold"
    Cells(5, 2) = qty
    Range("D5").Formula = "=SUM(D2:D4)"
    Range("F1").Value = "share"
End Sub
"""


def shown(value):
    """A cell as a spreadsheet shows it: numbers to 15 significant digits."""
    if value is None:
        return ""
    return f"{value:.15g}" if isinstance(value, float) else str(value)


def show(vm, title):
    print(title)
    for row in vm.get_range("A1:F5"):
        print("  " + "".join(f"{shown(v):>10}" for v in row))


def main():
    print(vorpane.hello())
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "sales.xlsx")
        write_sales_workbook(path)

        print(f"1. load {os.path.basename(path)}")
        vm = vorpane.load_workbook(path, sheet="Sales")
        show(vm, "   the values the file holds:")
        print("   quantity of gadgets (B3):", vm.get_cell(3, 2))

        print("2. run the macro MarkBigOrders: it writes cells and formulas")
        vm.run(MACRO, "MarkBigOrders")

        print("3. recalculate() computes every formula")
        vm.recalculate()
        show(vm, "   the computed values:")
        print("   grand total (D5):", shown(vm.get_cell(5, 4)), "from", vm.get_cell_formula(5, 4))

        saved = os.path.join(folder, "sales-marked.xlsx")
        print(f"4. save as {os.path.basename(saved)}")
        vm.save_workbook(saved)

        print("5. load the saved file back")
        again = vorpane.load_workbook(saved, sheet="Sales")
        show(again, "   its values:")
        formulas = [f for row in again.get_range_formulas("A1:F5") for f in row if f]
        print("   its formulas:", ", ".join(formulas))
        same_values = again.get_range("A1:F5") == vm.get_range("A1:F5")
        same_formulas = again.get_range_formulas("A1:F5") == vm.get_range_formulas("A1:F5")
        print(f"   values survived: {same_values}; formulas survived: {same_formulas}")
        if not (same_values and same_formulas):
            raise SystemExit("the saved workbook differs from the one in memory")


if __name__ == "__main__":
    main()
