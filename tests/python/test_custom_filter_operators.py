"""set_custom_filter takes the comparison a user writes as well as the file format's name for it,
filters by it, and writes the name; any other operator is refused before anything changes."""
import zipfile

import pytest

from vorpane import Vm

VALUES = [5, 10, 15, 20]  # rows 2 to 5 under a header


def filtered(op, value, **kwargs):
    vm = Vm()
    vm.set_range("A1:A5", [["n"]] + [[v] for v in VALUES])
    vm.add_autofilter("A1:A5")
    vm.set_custom_filter(0, op, value, **kwargs)
    return vm


@pytest.mark.parametrize("op, name, shown", [
    ("=", "equal", [10]),
    ("<>", "notEqual", [5, 15, 20]),
    ("<", "lessThan", [5]),
    ("<=", "lessThanOrEqual", [5, 10]),
    (">", "greaterThan", [15, 20]),
    (">=", "greaterThanOrEqual", [10, 15, 20]),
    ("greaterThanOrEqual", "greaterThanOrEqual", [10, 15, 20]),
    ("notEqual", "notEqual", [5, 15, 20]),
])
def test_each_operator_filters_and_is_kept_by_its_file_name(op, name, shown):
    vm = filtered(op, "10")
    assert vm.autofilter()["columns"][0]["operator"] == name
    hidden = set(vm.hidden_rows())
    assert [v for row, v in enumerate(VALUES, start=2) if row not in hidden] == shown


def test_two_comparisons_and_the_saved_file(tmp_path):
    vm = filtered(">", "5", operator2="<=", value2="15")
    assert vm.hidden_rows() == [2, 5]
    path = tmp_path / "filtered.xlsx"
    vm.save_workbook(str(path))
    sheet = zipfile.ZipFile(path).read("xl/worksheets/sheet1.xml").decode()
    assert 'operator="greaterThan"' in sheet and 'operator="lessThanOrEqual"' in sheet
    assert "&gt;" not in sheet.split("<autoFilter", 1)[1]


@pytest.mark.parametrize("kwargs", [
    {"op": "=>"}, {"op": "between"}, {"op": "EQUAL"}, {"op": "", }, {"op": "=", "operator2": "!="},
])
def test_an_unknown_operator_is_refused_and_nothing_is_set(kwargs):
    vm = Vm()
    vm.set_range("A1:A3", [["n"], [1], [2]])
    vm.add_autofilter("A1:A3")
    op = kwargs.pop("op")
    with pytest.raises(ValueError, match=r"unknown filter operator .*use =, <>, <, <=, >, >= or equal, notEqual"):
        vm.set_custom_filter(0, op, "1", **kwargs)
    assert vm.autofilter()["columns"] == []
    assert vm.hidden_rows() == []
    vm.set_range("C1:C3", [["m"], [1], [2]])
    vm.create_table("C1:C3", name="T")
    with pytest.raises(ValueError, match="unknown filter operator"):
        vm.set_table_custom_filter("T", 0, op, "1", **kwargs)
