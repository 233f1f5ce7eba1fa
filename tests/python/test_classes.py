import threading

import pytest

import vorpane
from vorpane import ExcelError, ReadCancellation


def test_excel_error_text_forms():
    e = ExcelError("#N/A")
    assert e.code == "#N/A"
    assert str(e) == "#N/A"
    assert repr(e) == "ExcelError('#N/A')"
    assert ExcelError(code="#REF!").code == "#REF!"
    assert hash(ExcelError("#NUM!")) == hash(ExcelError("#NUM!"))
    # Codes no cell holds are refused where they are made.
    for code in ("it's", "", "#n/a"):
        with pytest.raises(ValueError, match="unknown Excel error code"):
            ExcelError(code)


def test_excel_error_accepts_str_subclasses_only():
    class Text(str):
        pass

    assert ExcelError(Text("#NUM!")).code == "#NUM!"
    with pytest.raises(TypeError, match="code"):
        ExcelError(7)
    with pytest.raises(TypeError):
        ExcelError()
    with pytest.raises(TypeError):
        ExcelError("#N/A", "#REF!")


def test_excel_error_is_immutable():
    e = ExcelError("#N/A")
    with pytest.raises(AttributeError):
        e.code = "#REF!"


def test_excel_error_equality():
    a, b = ExcelError("#N/A"), ExcelError("#N/A")
    assert a == b and not (a != b)
    assert a != "#N/A" and not (a == "#N/A")
    assert ExcelError("#REF!") != a
    assert {a, b} == {a}


def test_excel_error_foreign_operand_gets_its_say_in_not_equal():
    class AlwaysEqual:
        def __eq__(self, other):
            return True

    assert not (ExcelError("#N/A") != AlwaysEqual())


@pytest.mark.parametrize("op", ["<", "<=", ">", ">="])
def test_excel_error_has_no_order(op):
    with pytest.raises(TypeError):
        eval(f"a {op} b", {"a": ExcelError("#N/A"), "b": ExcelError("#REF!")})


@pytest.mark.parametrize("code, expected", [("#N/A", 4), ("#DIV/0!", 7), ("#REF!", 5), ("#NUM!", 5)])
def test_excel_error_hash_is_byte_length(code, expected):
    assert hash(ExcelError(code)) == expected


def test_read_cancellation():
    c = ReadCancellation()
    assert c.cancelled is False
    assert c.cancel() is None
    c.cancel()
    assert c.cancelled is True
    with pytest.raises(TypeError):
        ReadCancellation(True)
    with pytest.raises(AttributeError):
        c.cancelled = False


def test_read_cancellation_from_another_thread():
    c = ReadCancellation()
    t = threading.Thread(target=c.cancel)
    t.start()
    t.join()
    assert c.cancelled


def test_docstrings():
    assert ExcelError.__text_signature__ == "(code)"
    assert ExcelError.__doc__.startswith(
        "Represents an Excel cell error value: one of #DIV/0!, #N/A, #VALUE!, #REF!, #NAME?,")
    assert ReadCancellation.__doc__.startswith(
        "Cooperative cancellation handle for a workbook read, a run or a recalculation")
    assert ReadCancellation.cancel.__doc__ == "Request cancellation of the work this handle was given to."
    assert ReadCancellation.cancelled.__doc__ is None
    assert "#DIV/0!" in ExcelError.code.__doc__


def test_vm_construction():
    vm = vorpane.Vm()
    assert vm.last_termination_class is None
    vorpane.Vm("Error", 1)
    vorpane.Vm(on_msgbox="error", timeout_ms=2**64 - 1)
    with pytest.raises(ValueError, match="^timeout_ms must be greater than zero$"):
        vorpane.Vm(timeout_ms=0)
    with pytest.raises(OverflowError) as info:
        vorpane.Vm(timeout_ms=-1)
    assert info.value.__notes__ == ["while processing 'timeout_ms'"]
    with pytest.raises(OverflowError):
        vorpane.Vm(timeout_ms=2**64)
    with pytest.raises(TypeError):
        vorpane.Vm(on_msgbox=None)
    with pytest.raises(TypeError):
        vorpane.Vm(timeout_ms=1.5)


@pytest.mark.parametrize("name", ["StreamReader", "StreamWriter"])
def test_stream_classes_come_only_from_the_module_functions(name):
    with pytest.raises(TypeError):
        getattr(vorpane, name)()
