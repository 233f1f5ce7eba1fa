"""A recalculation that the run memory bound stops gives back the arrays it built: the cells it gave
an array that never spilled hold their values from before, as the cells it did not reach do, a save
writes none of its results, and a recalculation under a sufficient bound computes them all."""
import subprocess
import sys
import textwrap

import pytest

from xlsx_parts import package, write

resource = pytest.importorskip("resource")

# The cell metadata record that makes a formula a dynamic array (cm="1" names it).
METADATA = (
    '<metadata xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
    'xmlns:xda="http://schemas.microsoft.com/office/spreadsheetml/2017/dynamicarray">'
    '<metadataTypes count="1"><metadataType name="XLDAPR"/></metadataTypes>'
    '<futureMetadata name="XLDAPR" count="1"><bk><extLst><ext uri="{bdbb8cdc-fa1e-496e-a857-3c3f30c029c3}">'
    '<xda:dynamicArrayProperties fDynamic="1" fCollapsed="0"/></ext></extLst></bk></futureMetadata>'
    '<cellMetadata count="1"><bk><rc t="1" v="0"/></bk></cellMetadata></metadata>')
METADATA_CT = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheetMetadata+xml"

# Five dynamic arrays of 250,000 values each, one below the other, as a file leaves them before
# anything spilled: each anchor holds 7 from the file. With max_array_elements = 250,000 each is
# within the array budget, and the run memory bound (1,000,000 values) holds four: the fifth stops.
ANCHOR_ROWS = (1, 501, 1001, 1501, 2001)


def spills_file(tmp_path, workbook_road):
    cells = "".join(f'<row r="{r}"><c r="A{r}" cm="1"><f t="array" ref="A{r}">SEQUENCE(500,500,{r})</f><v>7</v></c>'
                    + (f'<c r="SH{r}"><f>S!A{r}</f><v>7</v></c>' if workbook_road else "") + "</row>"
                    for r in ANCHOR_ROWS)
    parts = package({"S": f"<sheetData>{cells}</sheetData>"}, extra_parts={"xl/metadata.xml": METADATA},
                    workbook_rels=[("rId9", "sheetMetadata", "metadata.xml")],
                    overrides={"/xl/metadata.xml": METADATA_CT})
    return str(write(tmp_path / "spills.xlsx", parts))


CHILD = textwrap.dedent("""
    import ctypes, resource, sys
    import vorpane

    def resident_mib():
        ctypes.CDLL(None).malloc_trim(0)
        with open("/proc/self/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) // 1024

    source, saved, workbook_road = sys.argv[1], sys.argv[2], sys.argv[3] == "1"
    resource.setrlimit(resource.RLIMIT_AS, (2 << 30, 2 << 30))
    rows = (1, 501, 1001, 1501, 2001)
    vm = vorpane.load_workbook(source)
    vm.set_budgets(max_array_elements=250_000)
    loaded = resident_mib()
    try:
        vm.recalculate()
    except RuntimeError as e:
        assert str(e) == ("BUDGET: VBA run memory limit exceeded (texts and arrays fill 1250000 values; maximum is "
                          "1000000, raise it with set_budgets(max_array_elements=...))"), e
    else:
        sys.exit("the recalculation went through")
    # Four arrays of 250,000 values (4 MB each) were built: none is held any more.
    held = resident_mib() - loaded
    assert held < 8, held
    # Every anchor holds its value from before and nothing spilled, whether the recalculation gave it
    # an array or did not reach it.
    for r in rows:
        assert vm.get_range(f"A{r}:B{r + 1}") == [[7, None], [None, None]], r
    vm.save_workbook(saved)
    again = vorpane.load_workbook(saved)
    for r in rows:
        assert again.get_range(f"A{r}:B{r + 1}") == [[7, None], [None, None]], r
    assert len(again.get_sheet("S")) == len(rows) * (2 if workbook_road else 1)

    vm.set_budgets(max_array_elements=1_250_000)
    vm.recalculate()
    for r in rows:
        assert vm.get_range(f"A{r}:B{r + 1}") == [[r, r + 1], [r + 500, r + 501]], r
        assert vm.get_cell(r + 499, 500) == r + 249_999
        if workbook_road:
            assert vm.get_cell(r, 502) == r
    print("ok", held)
""")


@pytest.mark.skipif(not hasattr(resource, "RLIMIT_AS"), reason="no address-space limit here")
@pytest.mark.parametrize("workbook_road", [False, True], ids=["sheet", "workbook"])
def test_a_recalculation_past_the_memory_bound_gives_its_arrays_back(tmp_path, workbook_road):
    source = spills_file(tmp_path, workbook_road)
    out = subprocess.run([sys.executable, "-c", CHILD, source, str(tmp_path / "saved.xlsx"), str(int(workbook_road))],
                         capture_output=True, text=True, timeout=120)
    assert out.returncode == 0, out.stderr[-3000:]
    assert out.stdout.startswith("ok")
