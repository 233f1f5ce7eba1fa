"""References into other workbooks ([1]Other!A1) as a file stores them, under each external_links policy
of load_workbook: preserve reads them from the values the file cached for each link (as Excel shows a
workbook whose links are not updated), drop leaves every formula and name that refers to a link out with
the link parts, keeping the cells' values. Packages are built here with zipfile."""
import re
import xml.etree.ElementTree as ET
import zipfile

import pytest

import vorpane

import xlsx_parts as X
from xlsx_parts import MAIN_CT, SHEET_CT, content_types, rels

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
R = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
DECL = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
LINK_TYPE = "application/vnd.openxmlformats-officedocument.spreadsheetml.externalLink+xml"
REF = vorpane.ExcelError("#REF!")
NAME = vorpane.ExcelError("#NAME?")


def esc(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace('"', "&quot;")


# What the file cached of the linked workbook other.xlsx: its sheets Other and "My data", and the names
# Rate (Other!$B$1) and Block (Other!$A$1:$B$3).
LINK1 = (DECL + f'<externalLink xmlns="{MAIN}" xmlns:r="{R}"><externalBook r:id="rId1">'
         '<sheetNames><sheetName val="Other"/><sheetName val="My data"/></sheetNames>'
         '<definedNames><definedName name="Rate" refersTo="=Other!$B$1"/>'
         '<definedName name="Block" refersTo="=Other!$A$1:$B$3"/>'
         '<definedName name="Local" refersTo="=Other!$A$2" sheetId="0"/></definedNames>'
         '<sheetDataSet><sheetData sheetId="0">'
         '<row r="1"><cell r="A1"><v>10</v></cell><cell r="B1"><v>0.5</v></cell></row>'
         '<row r="2"><cell r="A2"><v>20</v></cell><cell r="B2" t="str"><v>pear</v></cell></row>'
         '<row r="3"><cell r="A3"><v>30</v></cell><cell r="B3" t="b"><v>1</v></cell></row>'
         '<row r="4"><cell r="A4" t="e"><v>#N/A</v></cell></row>'
         '</sheetData><sheetData sheetId="1"><row r="1"><cell r="C1" t="str"><v>x</v></cell></row></sheetData>'
         '</sheetDataSet></externalBook></externalLink>')
# A second link, numbered [2] by its place in externalReferences.
LINK2 = (DECL + f'<externalLink xmlns="{MAIN}" xmlns:r="{R}"><externalBook r:id="rId1">'
         '<sheetNames><sheetName val="Rates"/></sheetNames><sheetDataSet><sheetData sheetId="0">'
         '<row r="1"><cell r="A1"><v>7</v></cell></row></sheetData></sheetDataSet></externalBook></externalLink>')


# A shared formula over C10:C11 and an array formula in D10, each referring to link 1.
SHARED_ROWS = ('<row r="10"><c r="C10"><f t="shared" ref="C10:C11" si="0">[1]Other!A1*2</f><v>20</v></c>'
               '<c r="D10"><f t="array" ref="D10">SUM([1]Other!A1:A3*2)</f><v>120</v></c></row>'
               '<row r="11"><c r="C11"><f t="shared" si="0"/><v>40</v></c></row>')


def book(path, cells, names=(), raw_rows=""):
    """Sheet1 holding `cells` ((ref, formula or None, cached value)) and then `raw_rows` (rows as XML),
    the workbook's `names` ((name, formula)), and the two links."""
    def cell(ref, formula, value):
        f = f"<f>{esc(formula)}</f>" if formula is not None else ""
        if isinstance(value, str):
            return f'<c r="{ref}" t="str">{f}<v>{esc(value)}</v></c>'
        if isinstance(value, bool):
            return f'<c r="{ref}" t="b">{f}<v>{int(value)}</v></c>'
        return f'<c r="{ref}">{f}<v>{value}</v></c>'
    rows = {}
    for ref, formula, value in cells:
        rows.setdefault(int(re.sub(r"[A-Z]+", "", ref)), []).append(cell(ref, formula, value))
    data = "".join(f'<row r="{r}">{"".join(cs)}</row>' for r, cs in sorted(rows.items())) + raw_rows
    defined = "".join(f'<definedName name="{n}">{esc(f)}</definedName>' for n, f in names)
    workbook = (DECL + f'<workbook xmlns="{MAIN}" xmlns:r="{R}"><sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/>'
                '</sheets><externalReferences><externalReference r:id="rId3"/><externalReference r:id="rId4"/>'
                f'</externalReferences>{f"<definedNames>{defined}</definedNames>" if names else ""}</workbook>')
    parts = {
        "[Content_Types].xml": content_types({"/xl/workbook.xml": MAIN_CT, "/xl/worksheets/sheet1.xml": SHEET_CT,
                                              "/xl/externalLinks/externalLink1.xml": LINK_TYPE,
                                              "/xl/externalLinks/externalLink2.xml": LINK_TYPE}),
        "_rels/.rels": rels(("rId1", "officeDocument", "xl/workbook.xml", "")),
        "xl/workbook.xml": workbook,
        # The links' parts are numbered against their order in externalReferences.
        "xl/_rels/workbook.xml.rels": rels(("rId1", "worksheet", "worksheets/sheet1.xml", ""),
                                           ("rId3", "externalLink", "externalLinks/externalLink1.xml", ""),
                                           ("rId4", "externalLink", "externalLinks/externalLink2.xml", "")),
        "xl/worksheets/sheet1.xml": DECL + f'<worksheet xmlns="{MAIN}"><sheetData>{data}</sheetData></worksheet>',
        "xl/externalLinks/externalLink1.xml": LINK1,
        "xl/externalLinks/_rels/externalLink1.xml.rels": rels(
            ("rId1", "externalLinkPath", "other.xlsx", ' TargetMode="External"')),
        "xl/externalLinks/externalLink2.xml": LINK2,
        "xl/externalLinks/_rels/externalLink2.xml.rels": rels(
            ("rId1", "externalLinkPath", "rates.xlsx", ' TargetMode="External"')),
    }
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, text in parts.items():
            z.writestr(name, text)
    return str(path)


# Formula -> its value after recalculate() with the links not updated: what the file cached for each
# reference (a cell the cache lacks is blank, so 0), #REF! for a link or sheet the workbook has none of.
CACHED_VALUES = [
    ("[1]Other!A1", 10),
    ("[1]Other!$A$1*2", 20),
    ("[1]other!B1", 0.5),                       # sheet names match whatever their case
    ("[1]Other!B2", "pear"),
    ("[1]Other!B3", True),
    ("[1]Other!A4", vorpane.ExcelError("#N/A")),
    ("[1]Other!Z99", 0),                        # not cached: blank
    ("'[1]My data'!C1", "x"),
    ("[1]Other!A1+[2]Rates!A1", 17),
    ("SUM([1]Other!$A$1:$A$3)", 60),
    ("SUM([1]Other!A1:B3)", 60.5),
    ("COUNTA([1]Other!A1:B3)", 6),
    ("VLOOKUP(20,[1]Other!$A$1:$B$3,2,FALSE)", "pear"),
    ("INDEX([1]Other!A1:A3,3)", 30),
    ("[1]!Rate*100", 50),
    ("SUM([1]!Block)", 60.5),
    ("[1]Missing!A1", REF),
    ("[3]Other!A1", REF),
    ("IF([1]Other!A2>15,\"big\",\"small\")", "big"),
    ("A2+[1]Other!A1", 11),                     # A2 of this workbook is 1
]


@pytest.mark.parametrize("formula,expected", CACHED_VALUES)
def test_preserve_reads_the_cached_values(tmp_path, formula, expected):
    vm = vorpane.load_workbook(book(tmp_path / "b.xlsx", [("A1", formula, 0), ("A2", None, 1)]))
    vm.recalculate()
    assert vm.get_cell(1, 1) == expected


def test_preserve_keeps_cached_values_through_recalculation_and_edits(tmp_path):
    cells = [("A1", "[1]Other!A1", 10), ("A2", "A1*2", 20), ("A3", "SUM([1]Other!A1:A3)+B1", 61), ("B1", None, 1)]
    vm = vorpane.load_workbook(book(tmp_path / "b.xlsx", cells, names=[("Ext", "[1]Other!$A$2")]))
    vm.set_cell_formula(1, 3, "=Ext+1")
    vm.recalculate()
    assert [vm.get_cell(r, 1) for r in (1, 2, 3)] == [10, 20, 61]
    assert vm.get_cell(1, 3) == 21
    vm.set_cell(1, 2, 5)  # B1
    vm.recalculate()
    assert [vm.get_cell(r, 1) for r in (1, 2, 3)] == [10, 20, 65]
    # Entered in a cell, an external reference reads the same cache.
    vm.set_cell_formula(5, 1, "=[1]Other!B2&\"s\"")
    vm.recalculate()
    assert vm.get_cell(5, 1) == "pears"


def sheet_and_workbook_texts(z):
    return {n: z.read(n).decode() for n in z.namelist() if n.startswith("xl/worksheets/") or n == "xl/workbook.xml"}


def test_preserve_save_round_trips_links_and_formula_text(tmp_path):
    formulas = ["[1]Other!$A$1*2", "SUM([1]Other!A1:B3)", "'[1]My data'!C1", "[1]!Rate*100", "[2]Rates!A1"]
    cells = [(f"A{i + 1}", f, 0) for i, f in enumerate(formulas)]
    source = book(tmp_path / "b.xlsx", cells, names=[("Ext", "[1]Other!$A$2")], raw_rows=SHARED_ROWS)
    vm = vorpane.load_workbook(source)
    vm.recalculate()
    assert vm.get_range("C10:D11") == [[20, 120], [40, None]]
    out = tmp_path / "out.xlsx"
    vm.save_workbook(str(out))
    with zipfile.ZipFile(out) as z, zipfile.ZipFile(source) as src:
        for name in ["xl/externalLinks/externalLink1.xml", "xl/externalLinks/externalLink2.xml",
                     "xl/externalLinks/_rels/externalLink1.xml.rels"]:
            assert z.read(name) == src.read(name)
        sheet = ET.fromstring(z.read("xl/worksheets/sheet1.xml"))
        assert [f.text for f in sheet.iter(f"{{{MAIN}}}f")] == formulas + [
            "[1]Other!A1*2", "SUM([1]Other!A1:A3*2)", None]
        workbook = z.read("xl/workbook.xml").decode()
        assert "<externalReference " in workbook and "[1]Other!$A$2" in workbook
    again = vorpane.load_workbook(str(out))
    again.recalculate()
    assert [again.get_cell(r, 1) for r in range(1, 6)] == [20, 60.5, "x", 50, 7]
    assert again.get_range("C10:D11") == [[20, 120], [40, None]]


def test_drop_saves_values_and_leaves_no_link_reference(tmp_path):
    cells = [("A1", "[1]Other!A1*2", 20), ("A2", "SUM([1]Other!A1:A3)", 60), ("A3", "'[1]My data'!C1", "x"),
             ("A4", "[1]!Rate", 0.5), ("A5", "B1*3", 3), ("A6", "Table1[2024]+[2]Rates!A1", 9), ("B1", None, 1)]
    names = [("Ext", "[1]Other!$A$2"), ("ExtName", "[2]!Rate"), ("Mine", "Sheet1!$B$1")]
    source = book(tmp_path / "b.xlsx", cells, names=names, raw_rows=SHARED_ROWS)
    vm = vorpane.load_workbook(source, external_links="drop")
    assert vm.defined_names() == {"Mine": "Sheet1!$B$1"}
    # Entered now, a reference to a dropped link names a link the workbook does not have.
    vm.set_cell_formula(7, 1, "=[1]Other!A1+1")
    vm.recalculate()
    expected = [20, 60, "x", 0.5, 3, 9, REF]
    assert [vm.get_cell(r, 1) for r in range(1, 8)] == expected
    assert vm.get_range("C10:D11") == [[20, 120], [40, None]]
    assert vm.get_range_formulas("C10:D11") == [[None, None], [None, None]]
    assert vm.get_cell_formula(1, 1) is None and vm.get_cell_formula(5, 1) == "=B1*3"
    out = tmp_path / "out.xlsx"
    vm.save_workbook(str(out))
    with zipfile.ZipFile(out) as z:
        assert not [n for n in z.namelist() if "externalLink" in n]
        for name, text in sheet_and_workbook_texts(z).items():
            assert not re.search(r"\[\d+\]", text), name
            assert "externalReference" not in text
        sheet = ET.fromstring(z.read("xl/worksheets/sheet1.xml"))
        assert [f.text for f in sheet.iter(f"{{{MAIN}}}f")] == ["B1*3"]
    again = vorpane.load_workbook(str(out))
    assert again.defined_names() == {"Mine": "Sheet1!$B$1"}
    again.recalculate()
    assert [again.get_cell(r, 1) for r in range(1, 8)] == expected
    assert again.get_cell_formula(7, 1) is None
    assert again.get_range("C10:D11") == [[20, 120], [40, None]]


def test_reject_refuses_a_workbook_with_links(tmp_path):
    with pytest.raises(OSError, match="^external workbook links are present and external_links policy is reject$"):
        vorpane.load_workbook(book(tmp_path / "b.xlsx", [("A1", "[1]Other!A1", 10)]), external_links="reject")


@pytest.mark.parametrize("formula,expected", [("[1]Other!A1", REF), ("SUM([1]Other!A1:B2)", REF),
                                              ("'[1]My data'!A1", REF), ("[1]!Rate", NAME)])
def test_a_workbook_without_links_saves_typed_link_references_as_values(tmp_path, formula, expected):
    vm = vorpane.Vm()
    vm.set_cell_formula(1, 1, "=" + formula)
    vm.set_cell_formula(2, 1, "=\"[1]\"&A3")  # a text: no link
    vm.recalculate()
    assert vm.get_cell_formula(1, 1) == "=" + formula
    assert vm.get_cell(1, 1) == expected
    out = tmp_path / "out.xlsx"
    vm.save_workbook(str(out))
    with zipfile.ZipFile(out) as z:
        sheet = ET.fromstring(z.read("xl/worksheets/sheet1.xml"))
        assert [f.text for f in sheet.iter(f"{{{MAIN}}}f")] == ['"[1]"&A3']
    assert vorpane.load_workbook(str(out)).get_cell(1, 1) == expected


def remove_link_part(number):
    def change(parts):
        del parts[f"xl/externalLinks/externalLink{number}.xml"]
    return change


def remove_link_relationship(rel_id):
    def change(parts):
        parts["xl/_rels/workbook.xml.rels"] = re.sub(f'<Relationship Id="{rel_id}"[^>]*/>', "",
                                                     parts["xl/_rels/workbook.xml.rels"])
    return change


def remove_reference_id(rel_id):
    def change(parts):
        parts["xl/workbook.xml"] = parts["xl/workbook.xml"].replace(f'<externalReference r:id="{rel_id}"/>',
                                                                    "<externalReference/>")
    return change


def changed_book(path, change, cells, names):
    """book() with `change` applied to its parts ({name: text})."""
    source = book(path.with_suffix(".src.xlsx"), cells, names=names, raw_rows=SHARED_ROWS)
    with zipfile.ZipFile(source) as z:
        parts = {n: z.read(n).decode() for n in z.namelist()}
    change(parts)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, text in parts.items():
            z.writestr(name, text)
    return str(path)


UNREAD_LINK_CELLS = [("A1", "[1]Other!A1*2", 20), ("A2", "[2]Rates!A1+1", 8), ("A3", "SUM([1]Other!A1:A3)", 60),
                     ("A4", "'[1]My data'!C1&[2]Rates!A1", "x7"), ("A5", "B1*3", 3), ("B1", None, 1)]
UNREAD_LINK_NAMES = [("Ext", "[1]Other!$A$2"), ("Ext2", "[2]Rates!$A$1"), ("Mine", "Sheet1!$B$1")]


# A link whose relationship or part the package lacks: (change, what the warning names, the links left
# in the saved file, the formulas the saved sheet holds, the names it keeps).
UNREAD_LINKS = [
    (remove_link_part(1), r"\[1\] \(no part xl/externalLinks/externalLink1\.xml\)", ["rates.xlsx"],
     ["[1]Rates!A1+1", "B1*3"], {"Ext2": "[1]Rates!$A$1", "Mine": "Sheet1!$B$1"}),
    (remove_link_relationship("rId3"), r"\[1\] \(no relationship rId3\)", ["rates.xlsx"],
     ["[1]Rates!A1+1", "B1*3"], {"Ext2": "[1]Rates!$A$1", "Mine": "Sheet1!$B$1"}),
    (remove_link_part(2), r"\[2\] \(no part xl/externalLinks/externalLink2\.xml\)", ["other.xlsx"],
     ["[1]Other!A1*2", "SUM([1]Other!A1:A3)", "B1*3", "[1]Other!A1*2", "SUM([1]Other!A1:A3*2)", None],
     {"Ext": "[1]Other!$A$2", "Mine": "Sheet1!$B$1"}),
    (lambda parts: (remove_link_part(1)(parts), remove_reference_id("rId4")(parts)),
     r"\[1\] \(no part xl/externalLinks/externalLink1\.xml\), \[2\] \(no relationship id\)", [],
     ["B1*3"], {"Mine": "Sheet1!$B$1"}),
]


@pytest.mark.parametrize("change,warned,kept_links,formulas,names", UNREAD_LINKS,
                         ids=["part of [1]", "relationship of [1]", "part of [2]", "both"])
def test_a_link_that_cannot_be_read_is_saved_out_whole(tmp_path, change, warned, kept_links, formulas, names):
    source = changed_book(tmp_path / "b.xlsx", change, UNREAD_LINK_CELLS, UNREAD_LINK_NAMES)
    with pytest.warns(UserWarning, match=f"^external links? {warned} cannot be read: .* references read #REF!, "
                                         "and a save leaves (it|them) out whole"):
        vm = vorpane.load_workbook(source)
    vm.recalculate()
    shown = [vm.get_cell(r, 1) for r in range(1, 6)] + vm.get_range("C10:D11")
    out = tmp_path / "out.xlsx"
    vm.save_workbook(str(out))
    with zipfile.ZipFile(out) as z:
        names_in = z.namelist()
        link_parts = sorted(n for n in names_in if n.startswith("xl/externalLinks/") and n.endswith(".xml"))
        targets = [re.search(r'Target="([^"]*)"', z.read(f"xl/externalLinks/_rels/{p.split('/')[-1]}.rels").decode())[1]
                   for p in link_parts]
        assert targets == kept_links
        workbook = ET.fromstring(z.read("xl/workbook.xml"))
        references = [e.get(f"{{{R}}}id") for e in workbook.iter(f"{{{MAIN}}}externalReference")]
        rels_root = ET.fromstring(z.read("xl/_rels/workbook.xml.rels"))
        link_rels = {e.get("Id"): e.get("Target") for e in rels_root if e.get("Type").endswith("/externalLink")}
        # Every listed link has its relationship and part, and no relationship names another.
        assert sorted(link_rels) == sorted(references) and sorted("xl/" + t for t in link_rels.values()) == link_parts
        content_types = z.read("[Content_Types].xml").decode()
        assert content_types.count("externalLink+xml") == len(kept_links)
        sheet = ET.fromstring(z.read("xl/worksheets/sheet1.xml"))
        assert [f.text for f in sheet.iter(f"{{{MAIN}}}f")] == formulas
    X.parse_every_part(out)
    again = vorpane.load_workbook(str(out))
    assert again.defined_names() == names
    again.recalculate()
    assert [again.get_cell(r, 1) for r in range(1, 6)] + again.get_range("C10:D11") == shown


def test_every_link_read_saves_without_a_warning(tmp_path, recwarn):
    vm = vorpane.load_workbook(book(tmp_path / "b.xlsx", UNREAD_LINK_CELLS, names=UNREAD_LINK_NAMES))
    vm.save_workbook(str(tmp_path / "out.xlsx"))
    assert not recwarn.list
    with zipfile.ZipFile(tmp_path / "out.xlsx") as z:
        sheet = ET.fromstring(z.read("xl/worksheets/sheet1.xml"))
        assert [f.text for f in sheet.iter(f"{{{MAIN}}}f")][:4] == [f for _, f, _ in UNREAD_LINK_CELLS[:4]]


def link_with_sheets(count):
    """A change to book(): link 1 lists `count` sheets, the last caching 5 in A1."""
    def change(parts):
        names = "".join(f'<sheetName val="S{i}"/>' for i in range(count))
        parts["xl/externalLinks/externalLink1.xml"] = (
            DECL + f'<externalLink xmlns="{MAIN}" xmlns:r="{R}"><externalBook r:id="rId1"><sheetNames>{names}'
            f'</sheetNames><sheetDataSet><sheetData sheetId="{count - 1}"><row r="1"><cell r="A1"><v>5</v></cell>'
            '</row></sheetData></sheetDataSet></externalBook></externalLink>')
    return change


def test_link_sheets_are_bounded_by_what_a_recalculation_places(tmp_path):
    # The workbook's one sheet and link 2's one, with link 1's: 2,148 in all is the most.
    cells = [("A1", "[1]S2145!A1+[2]Rates!A1", 0)]
    vm = vorpane.load_workbook(changed_book(tmp_path / "most.xlsx", link_with_sheets(2146), cells, []))
    vm.recalculate()
    assert vm.get_cell(1, 1) == 12
    # The links' sheets take the room of sheets made at run time too.
    with pytest.raises(ValueError, match="^Cannot add sheet: a workbook holds at most 2148 sheets, "
                                         "the 2147 sheets of its external links included$"):
        vm.set_sheet("One more")
    vm.save_workbook(str(tmp_path / "out.xlsx"))
    again = vorpane.load_workbook(str(tmp_path / "out.xlsx"))
    again.recalculate()
    assert again.get_cell(1, 1) == 12
    message = ("^external links list too many sheets "
               r"\(2149 with the workbook's own, up to part xl/externalLinks/externalLink2.xml; maximum is 2148\)$")
    path = changed_book(tmp_path / "over.xlsx", link_with_sheets(2147), cells, [])
    with pytest.raises(OSError, match=message):
        vorpane.load_workbook(path)
    with pytest.raises(OSError, match=message[1:]):
        vorpane.diagnose_macro("Sub M()\nEnd Sub\n", "M", path)
