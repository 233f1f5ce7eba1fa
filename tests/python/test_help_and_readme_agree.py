"""Where help() and the README state the same fact, they state it alike: each row takes the fact
from both texts and compares what they say, so a change that updates one and not the other fails
here. (A fact the behaviour settles is also checked against the module where that is cheap.)"""
import os
import re

import pytest

import vorpane

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def readme():
    with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as f:
        return " ".join(f.read().split())


def help_of(obj):
    return " ".join(obj.__doc__.split())


def stub_doc(name):
    with open(os.path.join(ROOT, "src", "python", "vorpane.pyi"), encoding="utf-8") as f:
        text = f.read()
    return " ".join(re.search(rf'class {name}\b.*?"""(.*?)"""', text, re.S).group(1).split())


def number(text):
    """'5,000,000' or '16 MiB' as an int."""
    text = text.replace(",", "").replace("_", "")
    if text.endswith("MiB"):
        return int(text[:-3]) * 1024 * 1024
    return int(text)


def items(text):
    """'a, b (aside), c or d' as the set {'a', 'b', 'c', 'd'}."""
    text = re.sub(r"\([^)]*\)", "", text)
    return {part.strip() for part in re.split(r",| or | and ", text) if part.strip()}


def codes(text):
    return set(re.findall(r"#[A-Z0-9/]+[!?]|#N/A", text))


# (fact, help text, pattern on it, README pattern, what the captured texts are compared as)
FACTS = [
    ("what an .ods load reads besides cells",
     lambda: help_of(vorpane.load_workbook), r"From an \.ods file .*?(defined names).*? are read",
     r"An \.ods load reads its (names) as well", lambda t: "names"),
    ("what an .ods load leaves out",
     lambda: help_of(vorpane.load_workbook), r"are read; its (.*?) are not\.",
     r"An \.ods load reads its names as well, but no (.*?)\.", items),
    ("what an .ods save leaves out",
     lambda: help_of(vorpane.Vm.save_workbook), r"it does not keep (.*?)\.",
     r"print area\), not (.*?); a name \.ods has no form for", items),
    ("load_workbook's cell limit per sheet",
     lambda: help_of(vorpane.load_workbook), r"max_cells_per_sheet cells \(default None: (\d+)\)",
     r"refuses a sheet of more than ([\d,]+) cells unless max_cells_per_sheet", number),
    ("open_stream's bytes of a row",
     lambda: help_of(vorpane.open_stream), r"max_row_bytes \(default None: (\d+) bytes",
     r"max_row_bytes \((\d+ MiB) of a row's XML by default", number),
    ("open_stream's columns of a row",
     lambda: help_of(vorpane.open_stream), r"max_columns \(default None: (\d+)\)",
     r"max_columns \(([\d,]+) by default\)", number),
    ("the undo points kept",
     lambda: help_of(vorpane.Vm.undo), r"At most (\d+) points are kept",
     r"`undo\(\)` keeps at most (\d+) points", number),
    ("the bytes of replaced cells the undo points hold",
     lambda: help_of(vorpane.Vm.undo), r"more than (\d+ MiB) of cell storage",
     r"they hold more than (\d+ MiB) of replaced cells", number),
    ("the codes of ExcelError",
     lambda: help_of(vorpane.ExcelError), r"one of (.*?); any other code",
     r"ExcelError takes only the codes a cell holds \((.*?)\)", codes),
    ("the missing values a write refuses",
     lambda: help_of(vorpane.Vm.set_cell), r"a missing value \((.*?);",
     r"a missing value \((.*?), all alike\)", items),
    ("the longest text a cell holds",
     lambda: help_of(vorpane.Vm.set_cell), r"a text over (\d+) characters",
     r"a text over ([\d,]+) characters, and a timezone-aware", number),
    ("what a read off the grid raises",
     lambda: help_of(vorpane.Vm.get_cell_number_format), r"A cell off the grid raises (\w+), as get_cell does",
     r"A read outside the grid raises (\w+) as the write does, on every read by position", str),
    ("what get_sheet of a missing sheet raises",
     lambda: help_of(vorpane.Vm.get_sheet), r"; (\w+) when no sheet has the name",
     r"get_sheet of a missing sheet raises (\w+)", str),
    ("how sheet_names() orders the keys",
     lambda: help_of(vorpane.Vm.sheet_names), r"The sheet keys \(lower-cased names\), (sorted)\.",
     r"keyed by their lower-cased name \(`sheet_names\(\)` gives the keys, (sorted)", str),
    ("how sheet_display_names() orders the names",
     lambda: help_of(vorpane.Vm.sheet_display_names), r"with their letter case, (in tab order)\.",
     r"`sheet_display_names\(\)` gives the names as the workbook shows and saves them, (in tab order)", str),
]


@pytest.mark.parametrize("fact, help_text, help_pattern, readme_pattern, compared", FACTS,
                         ids=[row[0] for row in FACTS])
def test_help_and_readme_state_a_fact_alike(fact, help_text, help_pattern, readme_pattern, compared):
    in_help = re.search(help_pattern, help_text())
    in_readme = re.search(readme_pattern, readme())
    assert in_help, f"help() no longer states {fact}"
    assert in_readme, f"the README no longer states {fact}"
    assert compared(in_help.group(1)) == compared(in_readme.group(1))


def test_the_stub_and_help_name_the_same_error_codes():
    assert codes(stub_doc("ExcelError")) == codes(help_of(vorpane.ExcelError)) == {
        "#DIV/0!", "#N/A", "#VALUE!", "#REF!", "#NAME?", "#NUM!", "#NULL!", "#SPILL!", "#CALC!"}


def test_an_ods_load_keeps_what_both_texts_say(tmp_path):
    vm = vorpane.Vm()
    vm.set_sheet("Data")
    vm.set_sheet_named_range("Data", "Rate", "B2")
    vm.run('Sub M()\nRange("A1:A2").Name = "Total"\nEnd Sub', "M")
    path = str(tmp_path / "names.ods")
    vm.save_workbook(path)
    loaded = vorpane.load_workbook(path)
    assert loaded.defined_names() == {"Total": "Data!$A$1:$A$2", "Data!Rate": "Data!$B$2"}
    assert loaded.sheet_display_names() == ["Sheet1", "Data"]
