"""The cells a form control or a linked shape names (a ctrlProps part's fmlaLink and fmlaRange, a
legacy drawing's FmlaLink and FmlaRange, a drawing shape's textlink) follow the sheets renamed and
deleted and the rows and columns inserted and deleted since the load, as cell formulas do, in the
saved file; a link without a sheet name refers to the sheet holding the control. Packages are
built here with zipfile."""
import html
import re
import zipfile

import pytest

import vorpane

import xlsx_parts as X
from test_external_link_part_formulas import A, CTRL_CT, VML_CT, XDR, control_props, esc, vml

CONTROLS = "xl/ctrlProps/ctrlProp1.xml"
LEGACY = "xl/drawings/vmlDrawing1.vml"
DRAWING = "xl/drawings/drawing1.xml"

# Where each link sits -> its text in the source. The controls are on Sheet1; the lists on Lists.
SOURCE = {
    "control link": "$B$2",
    "control list": "Lists!$A$1:$A$5",
    "legacy control link": "$C$3",
    "legacy control list": "Lists!$A$1:$A$3",
    "legacy box link": "Sheet1!$D$4",
    "shape text": "$B$2",
}


def drawing(textlink):
    return (X.DECL + f'<xdr:wsDr xmlns:xdr="{XDR}" xmlns:a="{A}"><xdr:twoCellAnchor><xdr:from><xdr:col>1</xdr:col>'
            '<xdr:colOff>0</xdr:colOff><xdr:row>14</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:to>'
            '<xdr:col>3</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>16</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:to>'
            f'<xdr:sp macro="" textlink="{esc(textlink)}"><xdr:nvSpPr><xdr:cNvPr id="3" name="Box"/>'
            '<xdr:cNvSpPr/></xdr:nvSpPr><xdr:spPr/></xdr:sp><xdr:clientData/></xdr:twoCellAnchor></xdr:wsDr>')


@pytest.fixture(scope="module")
def source(tmp_path_factory):
    cells = '<sheetData><row r="2"><c r="B2"><v>1</v></c></row></sheetData>'
    lists = "<sheetData>" + "".join(f'<row r="{i}"><c r="A{i}"><v>{i}</v></c></row>' for i in range(1, 6)) + "</sheetData>"
    parts = X.package(
        {"Sheet1": cells + '<drawing r:id="rId2"/><legacyDrawing r:id="rId3"/>', "Lists": lists},
        sheet_rels={0: [("rId2", "drawing", "../drawings/drawing1.xml"),
                        ("rId3", "vmlDrawing", "../drawings/vmlDrawing1.vml"),
                        ("rId4", "http://schemas.microsoft.com/office/2006/relationships/ctrlProp",
                         "../ctrlProps/ctrlProp1.xml")]},
        extra_parts={DRAWING: drawing(SOURCE["shape text"]), LEGACY: vml(SOURCE), CONTROLS: control_props(SOURCE)},
        overrides={"/" + DRAWING: "application/vnd.openxmlformats-officedocument.drawing+xml",
                   "/" + LEGACY: VML_CT, "/" + CONTROLS: CTRL_CT})
    return X.write(tmp_path_factory.mktemp("controls") / "controls.xlsx", parts)


def saved_links(path):
    """{place: link text} read back from the saved parts, in SOURCE's order."""
    controls = X.part_text(path, CONTROLS)
    legacy = X.part_text(path, LEGACY).split("-->", 1)[1]
    attribute = lambda name, text: [html.unescape(re.search(rf'{name}="([^"]*)"', text)[1])]
    found = (attribute("fmlaLink", controls) + attribute("fmlaRange", controls)
             + [html.unescape(m) for m in re.findall(r"<x:(?:FmlaLink|FmlaRange)>([^<]*)</", legacy)]
             + attribute("textlink", X.part_text(path, DRAWING)))
    return dict(zip(SOURCE, found, strict=True))


def moved(**changes):
    return {**SOURCE, **{k.replace("_", " "): v for k, v in changes.items()}}


def vba(code):
    return lambda vm: vm.run(f"Sub M()\n{code}\nEnd Sub", "M")


# (edit, the links the saved file holds, those it holds once Vm.undo took back the last step: None
# when the edit is not undoable)
CASES = {
    "row inserted above the linked cells": (
        lambda vm: vm.insert_rows(1, 1, sheet="Sheet1"),
        moved(control_link="$B$3", legacy_control_link="$C$4", legacy_box_link="Sheet1!$D$5", shape_text="$B$3"),
        SOURCE),
    "column of the linked cell deleted": (
        lambda vm: vm.delete_cols(2, 1, sheet="Sheet1"),
        moved(control_link="#REF!", legacy_control_link="$B$3", legacy_box_link="Sheet1!$C$4", shape_text="#REF!"),
        SOURCE),
    "list's sheet renamed": (
        lambda vm: vm.rename_sheet("Lists", "Choices"),
        moved(control_list="Choices!$A$1:$A$5", legacy_control_list="Choices!$A$1:$A$3"), SOURCE),
    "list's sheet deleted": (
        lambda vm: vm.delete_sheet("Lists"), moved(control_list="#REF!", legacy_control_list="#REF!"), None),
    "rows inserted inside the lists": (
        lambda vm: vm.insert_rows(2, 2, sheet="Lists"),
        moved(control_list="Lists!$A$1:$A$7", legacy_control_list="Lists!$A$1:$A$5"), SOURCE),
    "every row of the lists deleted": (
        lambda vm: vm.delete_rows(1, 5, sheet="Lists"),
        moved(control_list="Lists!#REF!", legacy_control_list="Lists!#REF!"), SOURCE),
    "controls' sheet renamed, then a row inserted": (
        lambda vm: (vm.rename_sheet("Sheet1", "Main"), vm.insert_rows(1, 1, sheet="Main")),
        moved(control_link="$B$3", legacy_control_link="$C$4", legacy_box_link="Main!$D$5", shape_text="$B$3"),
        moved(legacy_box_link="Main!$D$4")),
    "rows inserted on both sheets, then both renamed": (
        lambda vm: (vm.insert_rows(1, 1, sheet="Lists"), vm.insert_rows(1, 1, sheet="Sheet1"),
                    vm.rename_sheet("Lists", "Choices"), vm.rename_sheet("Sheet1", "Main")),
        moved(control_link="$B$3", control_list="Choices!$A$2:$A$6", legacy_control_link="$C$4",
              legacy_control_list="Choices!$A$2:$A$4", legacy_box_link="Main!$D$5", shape_text="$B$3"),
        moved(control_link="$B$3", control_list="Choices!$A$2:$A$6", legacy_control_link="$C$4",
              legacy_control_list="Choices!$A$2:$A$4", legacy_box_link="Sheet1!$D$5", shape_text="$B$3")),
    "cells deleted, shifting up the column": (
        vba('Range("B1:B2").Delete Shift:=xlUp'), moved(control_link="#REF!", shape_text="#REF!"), None),
    "rows pushing the links past the grid": (
        lambda vm: vm.insert_rows(3, 1048574, sheet="Sheet1"),
        moved(legacy_control_link="#REF!", legacy_box_link="Sheet1!#REF!"), SOURCE),
}


@pytest.mark.parametrize("edit,links,undone", CASES.values(), ids=CASES.keys())
def test_control_links_follow_the_edit(tmp_path, source, edit, links, undone):
    vm = vorpane.load_workbook(source)
    edit(vm)
    out = str(tmp_path / "out.xlsx")
    vm.save_workbook(out)
    assert saved_links(out) == links
    X.parse_every_part(out)
    # What is loaded is saved: a second save of the saved file keeps the links as they are.
    again = str(tmp_path / "again.xlsx")
    vorpane.load_workbook(out).save_workbook(again)
    assert saved_links(again) == links
    if undone is None:
        return
    # Going back over the edit takes the links back with the cells, and going forward again moves them.
    assert vm.undo()
    vm.save_workbook(out)
    assert saved_links(out) == undone
    assert vm.redo()
    vm.save_workbook(out)
    assert saved_links(out) == links


def test_parts_no_edit_reaches_are_copied_as_they_were(tmp_path, source):
    vm = vorpane.load_workbook(source)
    vm.insert_rows(10, 2, sheet="Lists")
    vm.rename_sheet("Lists", "Lists")
    out = str(tmp_path / "out.xlsx")
    vm.save_workbook(out)
    for part in (CONTROLS, LEGACY, DRAWING):
        assert X.part_text(out, part) == X.part_text(source, part)


# A byte that is not UTF-8 in a harmless place of each part, and the refusal a save gives for it.
NOT_UTF8 = {
    DRAWING: (b'name="Box"', b'name="B\xe9"', "drawing part"),
    LEGACY: (b"[1]Kept!A1", b"[1]K\xe9pt!A1", "drawing part"),
    CONTROLS: (b"<formControlPr", b"<!-- \xe9 --><formControlPr", "form control part"),
}


@pytest.mark.parametrize("part", NOT_UTF8)
def test_part_not_utf8_is_refused_only_when_a_link_must_move(tmp_path, source, part):
    with zipfile.ZipFile(source) as z:
        parts = {name: z.read(name) for name in z.namelist()}
    old, new, kind = NOT_UTF8[part]
    parts[part] = parts[part].replace(old, new)
    book = X.write(tmp_path / "book.xlsx", parts)
    # An edit none of its links follows: the part is copied byte for byte.
    vm = vorpane.load_workbook(book)
    vm.insert_rows(10, 1, sheet="Lists")
    out = tmp_path / "out.xlsx"
    vm.save_workbook(str(out))
    with zipfile.ZipFile(out) as z:
        assert z.read(part) == parts[part]
    # One its links follow: the bytes cannot be written back safely, and nothing is published.
    vm.insert_rows(1, 1, sheet="Sheet1")
    out.unlink()
    with pytest.raises(OSError, match=f"^{kind} is not UTF-8 and cannot be safely rewritten: {part}$"):
        vm.save_workbook(str(out))
    assert not out.exists()
