"""The type stubs beside the module against the module itself: every public name has a stub and every
stub a public name, with the same parameters (names, order, keyword-only marks and defaults) as the
module's text signatures, and properties where the module has attributes."""
import ast
import inspect
import os

import pytest

import vorpane

STUB_PATH = os.path.join(os.path.dirname(vorpane.__file__), "vorpane.pyi")
# Special methods the stubs give only where the class really has them (checked below).
DUNDERS = {"__init__", "__iter__", "__next__", "__enter__", "__exit__", "__eq__", "__hash__"}


@pytest.fixture(scope="module")
def stub():
    with open(STUB_PATH, encoding="utf-8") as f:
        return ast.parse(f.read())


def stub_definitions(body):
    """{name: node} of the functions and classes defined at this level (aliases start with '_')."""
    return {n.name: n for n in body if isinstance(n, (ast.FunctionDef, ast.ClassDef))}


def is_property(node):
    return any(isinstance(d, ast.Name) and d.id == "property" for d in node.decorator_list)


def stub_parameters(node, *, method):
    """[(name, kind, default or inspect.Parameter.empty)] of a stub function."""
    a = node.args
    positional = a.posonlyargs + a.args
    defaults = [inspect.Parameter.empty] * (len(positional) - len(a.defaults)) + \
        [ast.literal_eval(d) for d in a.defaults]
    params = [(p.arg, inspect.Parameter.POSITIONAL_OR_KEYWORD, d) for p, d in zip(positional, defaults)]
    params += [(p.arg, inspect.Parameter.KEYWORD_ONLY,
                inspect.Parameter.empty if d is None else ast.literal_eval(d))
               for p, d in zip(a.kwonlyargs, a.kw_defaults)]
    return params[1:] if method else params


def runtime_parameters(obj):
    sig = inspect.signature(obj)
    return [(p.name, inspect.Parameter.KEYWORD_ONLY if p.kind is p.KEYWORD_ONLY else p.POSITIONAL_OR_KEYWORD,
             p.default) for p in sig.parameters.values()]


def public_module_names():
    return {n for n in dir(vorpane) if not n.startswith("_")}


def test_stubs_sit_beside_the_module_and_name_every_public_name(stub):
    assert os.path.exists(STUB_PATH)
    defined = {n for n in stub_definitions(stub.body) if not n.startswith("_")}
    assert defined == public_module_names()
    all_node = next(n for n in stub.body if isinstance(n, ast.Assign) and n.targets[0].id == "__all__")
    assert ast.literal_eval(all_node.value) == vorpane.__all__


def test_functions_take_the_parameters_the_module_takes(stub):
    defs = stub_definitions(stub.body)
    for name in public_module_names():
        obj = getattr(vorpane, name)
        if inspect.isclass(obj):
            continue
        assert stub_parameters(defs[name], method=False) == runtime_parameters(obj), name


def test_classes_have_the_members_and_parameters_of_the_module(stub):
    defs = stub_definitions(stub.body)
    for name in public_module_names():
        cls = getattr(vorpane, name)
        if not inspect.isclass(cls):
            continue
        members = stub_definitions(defs[name].body)
        runtime = {n: v for n, v in vars(cls).items() if not n.startswith("_")}
        assert {n for n in members if not n.startswith("__")} == set(runtime), name
        for member, node in members.items():
            if member in DUNDERS - {"__init__"}:
                assert member in vars(cls), f"{name}.{member} has a stub but the class has no such method"
                continue
            if member == "__init__":
                if cls.__text_signature__ is not None:
                    assert stub_parameters(node, method=True) == runtime_parameters(cls), f"{name}()"
                continue
            value = runtime[member]
            if inspect.isgetsetdescriptor(value) or isinstance(value, property):
                assert is_property(node), f"{name}.{member} is an attribute: its stub must be a property"
            else:
                assert not is_property(node), f"{name}.{member} is a method, not a property"
                assert stub_parameters(node, method=True) == runtime_parameters(getattr(cls, member))[1:], \
                    f"{name}.{member}"
