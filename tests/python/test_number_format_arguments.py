"""A number-format code is read when it is given: one the number formats cannot read is refused
then, from Python and from a macro, instead of being written into a file other programs refuse."""
import pytest

from vorpane import Vm

GOOD = ["0.00", "#,##0", "$#,##0.00;($#,##0.00)", "yyyy-mm-dd", "[Red]0.0;[Blue]-0.0", '0.0 "kg"', "@", "General"]
BAD = ['0.00"', "[abc]0", "0;0;0;@;0"]


@pytest.mark.parametrize("code", GOOD)
def test_readable_codes_are_taken(code):
    vm = Vm()
    vm.set_number_format("A1:B2", code)
    assert vm.get_cell_number_format(2, 2) == code


@pytest.mark.parametrize("code", BAD)
def test_unreadable_codes_are_refused_and_nothing_changes(code):
    vm = Vm()
    vm.set_number_format("A1", "0.00")
    with pytest.raises(ValueError, match="invalid number format code"):
        vm.set_number_format("A1:B2", code)
    assert vm.get_cell_number_format(1, 1) == "0.00"
    assert vm.get_cell_number_format(2, 2) is None


@pytest.mark.parametrize("code", BAD)
def test_a_macro_setting_an_unreadable_code_gets_1004(code):
    vm = Vm()
    vm.run('Sub Main()\nOn Error Resume Next\nRange("A1").NumberFormat = "' + code.replace('"', '""') + '"\n'
           'Range("B1").Value = Err.Number\nEnd Sub\n', "Main")
    assert vm.get_cell(1, 2) == 1004
    assert vm.get_cell_number_format(1, 1) is None
