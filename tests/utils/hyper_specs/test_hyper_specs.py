import copy
import functools
import itertools
import logging
import pickle
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest
from hypothesis import HealthCheck, given, seed, settings
from hypothesis import strategies as st

from quarvel_libs.utils import hyper_specs as hs
from quarvel_libs.utils.hyper_specs import (BooleanParameter, CategoricalParameter, FloatParameter,
                                            IntegerParameter, NullParameter, Parameter)


def test_load_binds_names_in_order():
    names = [n for n in vars(hs) if not n.startswith("__")]
    assert names == ["uniform_integers", "uniform", "logging", "logger", "Parameter", "NullParameter",
                     "BooleanParameter", "IntegerParameter", "FloatParameter", "CategoricalParameter",
                     "get_param_dist_from_objects", "get_param_ranges_from_objects"]
    assert Parameter.__bases__ == (object,)
    assert all(k.__bases__ == (Parameter,) for k in (NullParameter, BooleanParameter, IntegerParameter,
                                                     FloatParameter, CategoricalParameter))
    assert hs.logger is logging.getLogger("quarvel_libs")


def test_load_fails_without_the_integer_range_module():
    code = ("import sys; sys.modules['quarvel_libs.utils.span_tables'] = None\n"
            "try:\n import quarvel_libs.utils.hyper_specs\nexcept ImportError as e: print('ImportError')")
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
    assert out.stdout.strip() == "ImportError"


# ---- the base ---------------------------------------------------------------

def test_base_attributes_and_operations():
    p = Parameter("p")
    assert vars(p) == {"type": None, "name": "p", "vmin": None, "vmax": None, "default": None}
    assert p.get_range() == (None, None) and p.get_as_values_list(size=5) == []
    assert p.keep_sorted() is None and p.surround(3) is None
    value = object()
    assert p.encode(value) is value and p.decode(value) is value
    p.set_default(9)
    assert p.get_min_max_default_tuple() == (None, None, 9) and p.get_type() is None


def test_add_moves_at_most_one_bound():
    p = Parameter()
    seen = []
    for v in (5, 3, 7, 4, 1):
        p.add(v)
        seen.append(p.get_range())
    assert seen == [(5, 5), (3, 5), (3, 7), (3, 7), (1, 7)]
    with pytest.raises(TypeError):
        p.add("a")
    assert p.get_range() == (1, 7)
    q = Parameter()
    q.vmin = 0
    with pytest.raises(TypeError):  # vmax alone None
        q.add(5)


@pytest.mark.parametrize(
    "param, text",
    [(Parameter(), "(None, None, None)"),
     (NullParameter("n"), "(None, None, None)"),
     (IntegerParameter(vmin=0, vmax=10, default=5), "(int(0), int(10), int(5))"),
     (IntegerParameter(vmin=0, vmax=10), "(int(0), int(10), None)"),
     (IntegerParameter(vmin=0, vmax=10, default=True), "(int(0), int(10), True)"),
     (IntegerParameter(vmin=0, vmax=2.5, default=1.5), "(int(0), int(2.5), None)"),
     (IntegerParameter(vmin=np.int64(0), vmax=3, default=1), "(0, 3, None)"),
     (FloatParameter(vmin=0.0, vmax=1.0, default=0.5), "(float(0.0), float(1.0), float(0.5))"),
     (FloatParameter(vmin=0.0, vmax=1.0, default=1), "(float(0.0), float(1.0), None)"),
     (FloatParameter(vmin=1e-05, vmax=0.1), "(float(1e-05), float(0.1), None)"),
     (BooleanParameter(default=True), "(False, True, True)"),
     (BooleanParameter(), "(False, True, None)"),
     (CategoricalParameter(values=["b", "c", "a"], default="a"), "(int(0), int(2), int(2)) # ['b', 'c', 'a']"),
     (CategoricalParameter(values=["b", "c", "a"]), "(int(0), int(2), None) # ['b', 'c', 'a']"),
     (CategoricalParameter(values=[3, 1, 2], default=1), "(int(0), int(2), None) # [2, 3, 1]")],
)
def test_bounds_text(param, text):
    assert repr(param) == text and str(param) == text


def test_bounds_text_of_a_categorical_subclass_uses_the_base_rule():
    class Sub(CategoricalParameter):
        pass

    assert repr(Sub(values=["a", "b"], default="b")) == "(int(0), int(1), None) # ['a', 'b']"


@pytest.mark.parametrize(
    "param, text",
    [(Parameter(), "Parameter(vmin=None,vmax=None,default=None)"),
     (NullParameter("x"), "NullParameter(vmin=None,vmax=None,default=None)"),
     (IntegerParameter("n", 0, 10, 5), "IntegerParameter(vmin=0,vmax=10,default=5)"),
     (FloatParameter(default=0.1), "FloatParameter(vmin=0.0,vmax=1.0,default=0.1)"),
     (CategoricalParameter(values=["a", "b"], default="b"),
      "CategoricalParameter(values=['a', 'b'],vmin=0,vmax=1,default='b')"),
     (IntegerParameter(default=np.str_("a")), "IntegerParameter(vmin=0,vmax=1,default=a)")],
)
def test_invocation_text(param, text):
    assert param.get_invocation() == text


def test_invocation_skips_missing_attributes():
    p = Parameter()
    del p.vmin, p.default
    assert p.get_invocation() == "Parameter(vmax=None)"


# ---- boolean, integer, float ------------------------------------------------

def test_bounded_constructors_store_arguments_unchanged():
    assert vars(IntegerParameter("n", 5.5)) == {"type": int, "name": "n", "vmin": 5.5, "vmax": 1, "default": None}
    assert vars(FloatParameter()) == {"type": float, "name": None, "vmin": 0.0, "vmax": 1.0, "default": None}
    b = BooleanParameter(default=True)
    assert (b.type, b.vmin, b.vmax, b.default, b.get_type()) == (bool, False, True, True, bool)


@pytest.mark.parametrize(
    "kwargs, values",
    [({}, [False, True]), ({"default": True}, [False, True]), ({"default": False}, [True, False]),
     ({"default": 1}, [False, 1]), ({"vmin": "no", "vmax": "yes", "default": "yes"}, ["no", "yes"])],
)
def test_boolean_candidates(kwargs, values):
    assert BooleanParameter(**kwargs).get_as_values_list(size=99) == values


@pytest.mark.parametrize(
    "param, codes, decoded",
    [(BooleanParameter(), {True: 1, False: 0, 2: None, 1.0: 1},
      {0: False, 1: True, 2: None, 0.0: False, True: True}),
     (BooleanParameter(vmin="no", vmax="yes"), {"yes": 1, "no": 0, "x": None}, {1: "yes", 0: "no"}),
     (BooleanParameter(vmin=1, vmax=1), {1: 0}, {})],
)
def test_boolean_encode_decode(param, codes, decoded):
    assert {v: param.encode(v) for v in codes} == codes
    assert {v: param.decode(v) for v in decoded} == decoded


def test_integer_and_float_candidates_use_the_module_globals_at_call_time(monkeypatch):
    calls = []
    monkeypatch.setattr(hs, "uniform_integers", lambda *a, **k: calls.append((a, k)) or "mine")
    assert IntegerParameter("n", 1, 10, 3).get_as_values_list(size=10) == "mine"
    assert IntegerParameter().get_as_values_list() == "mine"
    assert calls == [((1, 10, 10), {}), ((0, 1, None), {})]

    class Uniform:
        @staticmethod
        def rvs(*a, **k):
            calls.append((a, k))
            return "drawn"

    monkeypatch.setattr(hs, "uniform", Uniform)
    assert FloatParameter(vmin=0.5, vmax=2.0).get_as_values_list(4) == "drawn"
    assert calls[-1] == ((), {"loc": 0.5, "scale": 1.5, "size": 4})


def test_float_candidates_are_uniform_draws():
    draws = FloatParameter(vmin=2.0, vmax=3.0).get_as_values_list(size=50)
    assert draws.shape == (50,) and ((draws >= 2.0) & (draws <= 3.0)).all()
    assert isinstance(FloatParameter().get_as_values_list(), float)
    assert IntegerParameter(vmin=0, vmax=1).add(5) is None


# ---- categorical ------------------------------------------------------------

@pytest.mark.parametrize(
    "values, default, expected, vmax",
    [(["b", "c", "a"], "a", ["b", "c", "a"], 2),
     (["b", "c", "a"], None, ["b", "c", "a"], 2),
     (["b", "a"], "z", ["a", "b", "z"], 2),
     (["x", "y", "", "x"], None, ["x", "y"], 1),
     ("ab", None, ["a", "b"], 1),
     (5, None, [5], 0),
     (None, None, [None], 0),
     ({"k": 1, "j": 2}, None, ["k", "j"], 1),
     ([3, 1, 2], 1, [2, 3, 1], 2),
     ([], "x", [], None)],
)
def test_categorical_categories(values, default, expected, vmax):
    p = CategoricalParameter("c", values, default)
    assert p.list == expected and p.vmax == vmax and p.vmin == (None if vmax is None else 0)
    assert p.type is int and p.outliers == []


def test_categorical_never_keeps_the_callers_values():
    values = ["b", "a"]
    p = CategoricalParameter(values=values, default="a")
    p.add("c")
    assert values == ["b", "a"] and p.list == ["b", "c", "a"]
    copy_ = p.get_as_values_list(size=3)
    copy_.append("zz")
    assert p.list == ["b", "c", "a"]


def test_categorical_default_and_outliers():
    p = CategoricalParameter(values=["b", "c", "a"], default="a")
    assert p.get_min_max_default_tuple() == (0, 2, 2) and p.encode("c") == 1
    p.set_default("c")
    assert p.list == ["a", "b", "c"] and p.vmax == 2
    p.set_default(None)
    assert p.list == ["a", "b", "c"]
    p.surround("q")
    p.surround("a")
    p.surround("q")
    assert p.outliers == ["q"] and p.encode("q") == 3
    p.add("d")
    assert p.encode("q") == 4 and p.decode("q") == "q"
    with pytest.raises(ValueError):
        p.encode("never")


def test_categorical_bounds_text_fails_on_a_text_default_outside_the_list():
    p = CategoricalParameter(values=[], default="x")
    assert p.get_min_max_default_tuple() == (None, None, None)
    with pytest.raises(ValueError, match="'x' is not in list"):
        repr(p)


@pytest.mark.parametrize(
    "values, default, expected",
    [(["a", None], "a", [None, "a"]),
     (["b", 1, "a"], "a", ["b", 1, "a"]),
     ([1, "x", 2], 2, [1, "x", 2]),
     ([2, "x", 1], 5, [2, "x", 1, 5])],
)
def test_unorderable_categories_are_all_kept(pkg_log, values, default, expected):
    p = CategoricalParameter(values=values, default=default)
    assert p.list == expected and p.vmax == len(expected) - 1
    warnings = [r for r in pkg_log.records if r.levelno == logging.WARNING]
    assert warnings and all(r.getMessage() == "handled exception " and r.exc_info for r in warnings)
    assert isinstance(warnings[0].exc_info[1], TypeError)


def test_extend_adds_a_failing_iterable_as_one_category_after_its_elements():
    def items():
        yield "a"
        raise RuntimeError("mid-way")

    it = items()
    p = CategoricalParameter(values=[])
    p.extend(it)
    assert p.list == ["a", it]


# ---- categorical: extend over a plain container against element by element --

NAN = float("nan")
BIG = 2 ** 53


def _identity(v, pool):
    return next((i for i, x in enumerate(pool) if x is v), None)


def _state(p, pool=()):
    """The description as the caller sees it: each category's type, text and
    which of the caller's objects it is (NaN objects included), and the texts."""
    try:
        bounds = repr(p)
    except ValueError as e:
        bounds = str(e)
    return ([(type(v).__name__, repr(v), _identity(v, pool)) for v in p.list], p.vmin, p.vmax, type(p.vmax),
            bounds, p.get_invocation())


def _extended(pkg_log, values, default, general):
    """Built from `values`, then extended again with the same values reversed,
    plus what was logged, or the error raised on the way. `general`: the
    class's own add() stands on the instance, so extend() adds one by one."""
    pool = list(values) + [default]
    p = CategoricalParameter.__new__(CategoricalParameter)
    if general:
        p.add = functools.partial(CategoricalParameter.add, p)
    pkg_log.clear()
    try:
        p.__init__("c", values, default)
        built = _state(p, pool)
        p.extend(list(values)[::-1])
        outcome = built, _state(p, pool)
    except Exception as e:  # noqa: BLE001 - the error is part of what is compared
        outcome = type(e), str(e)
    return outcome, [r.getMessage() for r in pkg_log.records]


class Float64(np.float64):
    pass


@pytest.mark.parametrize(
    "values, default",
    [([1, 1.0, True, 2, 2.0], None),
     ([True, 1, 0, False, 0.0, -0.0, 3], 1),
     ([0.0, -0.0, 1.0, 1, True], True),
     ([3, 1.5, 2, True, 0.5, 2.0], 2.0),
     ([BIG + 1, float(BIG), BIG, BIG - 1], None),
     ([BIG + 1, float(BIG), BIG, 10 ** 400, float("inf"), -float("inf")], BIG),
     ([NAN, NAN, float("nan"), 1, NAN], None),
     ([NAN, 1, 2, NAN], 1),
     ([1, 2, 1], NAN),
     ([None, None, "a", 1, "", 1.0], None),
     ([None, "a"], None),
     (["a", None], "a"),
     ([None], 0),
     (["b", 1, "a"], "a"),
     ([2, "x", 1], 5),
     ([[1], [1], (1,), "x", (1,)], None),
     ([[1], "x"], "x"),
     ([("a", 1), ("a", 1), "b"], "b"),
     (["b", "a", "b", "", "c", "a"], "z"),
     (["b", "a", "c"], "a"),
     (["", ""], "x"),
     ([], "x"),
     ([], None),
     ("banana", "n"),
     ("banana", None),
     ({"k": 1, "j": 2, "a": 3}, "j"),
     ({"k", "j", "a"}, None),
     (frozenset({3, 1, 2}), 2),
     (range(10, 0, -1), 5),
     ((4, 2, 4, 2.0), 3),
     (np.array(["b", "a", "b"]), "a"),
     ([np.float64(1.0), 1, np.int64(2)], 2),
     # numpy scalars, alone and mixed with Python numbers
     (list(np.linspace(1.0, 0.0, 9)), np.float64(0.5)),
     (list(np.linspace(1.0, 0.0, 9)), 0.25),
     ([np.float64(1.0), 1, True, np.int64(1), np.bool_(True), 1.0, np.float64(2.0)], None),
     ([np.float64(1.0), 1, True, np.int64(1), np.bool_(True), 1.0, np.float64(2.0)], np.bool_(True)),
     ([np.float64(-0.0), 0.0, np.int64(0), np.bool_(False), False, -0.0], np.float64(0.0)),
     ([np.bool_(True), np.bool_(False), 2, 1, np.int64(-1)], 2),
     ([np.int64(2 ** 63 - 1), 2 ** 63 - 1, np.int64(-2 ** 63), np.bool_(True), 3], np.int64(3)),
     ([np.float64(np.inf), float("inf"), np.float64(-np.inf), BIG, -BIG, np.int64(BIG)], BIG),
     ([np.float64(1.5), "a", None, np.int64(3), "", np.bool_(False)], None),
     # numpy converts to one type first: past its exact range the general path
     ([np.float64(BIG), BIG + 1, BIG], None),
     ([BIG + 1, np.float64(BIG), BIG], 1),
     ([np.int64(BIG + 1), float(BIG), np.int64(BIG)], None),
     ([np.int64(BIG + 1), np.float64(BIG), 2], 2),
     ([np.int64(2), 2 ** 63, 2 ** 70, np.int64(-2 ** 63)], None),
     ([np.bool_(True), 2 ** 70], None),
     ([2 ** 70, np.bool_(True)], 3),
     ([np.float64(1.0), 10 ** 400], None),
     ([np.float64(np.nan), np.float64(np.nan), 1.0, NAN], None),
     ([np.float64(np.nan), 2.0, 1.0], 1.0),
     ([np.float64(1.5), "a"], "a"),
     ([np.float32(1.5), np.int32(2), np.uint64(3), np.float16(1), 2], 2),
     ([Float64(1.0), np.float64(1.0), 1], None),
     ([np.str_("b"), "a", np.str_("a")], "a")],
)
def test_extend_of_a_container_matches_element_by_element(pkg_log, values, default):
    assert _extended(pkg_log, values, default, general=False) == _extended(pkg_log, values, default, general=True)


class Watched(CategoricalParameter):
    """Counts the lookups of add(): extend() makes a single one when it takes
    all values in one pass, one per value when it adds them one by one."""

    def __getattribute__(self, name):
        if name == "add":
            object.__getattribute__(self, "adds").append(name)
        return super().__getattribute__(name)


@pytest.mark.parametrize(
    "values, default, one_pass",
    [(list(np.linspace(0.0, 1.0, 40)), np.float64(0.5), True),
     (list(np.arange(40)), np.int64(7), True),
     ([np.bool_(True), np.bool_(False), 1, 0.5], True, True),
     ([np.float64(1.5), 2, np.int64(3), True, 2.5, -BIG, np.int64(BIG)], None, True),
     ([np.int64(2 ** 62), 2 ** 63 - 1, np.bool_(False), -2 ** 63], 5, True),
     ([np.int64(2 ** 62), 2 ** 70, -10 ** 400, False], np.int64(5), True),
     ([np.float64(1.0), BIG + 1], None, False),
     ([np.int64(BIG + 1), 0.5], None, False),
     ([2 ** 63, np.bool_(True)], None, False),
     ([np.float64(np.nan), 1.0], None, False),
     ([np.float32(1.5), 1.0], None, False),
     ([Float64(1.0), 1.0], None, False)],
)
def test_numpy_scalars_take_the_one_pass_construction(values, default, one_pass):
    p = Watched.__new__(Watched)
    p.adds = []
    p.__init__("c", values, default)
    assert (len(p.adds) == 1) is one_pass


# What the one pass relies on in numpy: its float64, int64 and bool scalars
# compare with each other and with Python numbers as the exact values do, and
# hash as them, wherever numpy converts exactly: beside floats while integers
# stay within 2**53, beside numpy bools while they stay within int64, and an
# int64 beside integers of any size.
BOOLS = [False, True, np.bool_(False), np.bool_(True)]
INT64S = [t(v) for v in (0, 1, -1, 2, BIG - 1, BIG + 1, 2 ** 63 - 1, -2 ** 63) for t in (int, np.int64)]
MIXES = {
    "beside floats": [t(v) for v in (0, 1, -1, 2, BIG - 1, BIG, -BIG) for t in (int, np.int64)] + BOOLS +
                     [t(v) for v in (0.0, -0.0, 0.5, 2.0, float(BIG), 1e300, float("inf"), -float("inf"))
                      for t in (float, np.float64)],
    "beside numpy bools": INT64S + BOOLS,
    "int64 beside any int": INT64S + [False, True, 2 ** 63, -2 ** 63 - 1, 2 ** 70, 10 ** 400, -10 ** 400],
}


def _exact(v):
    return float(v) if isinstance(v, float) else int(v)


@pytest.mark.parametrize("values", MIXES.values(), ids=MIXES.keys())
def test_numpy_scalars_compare_and_hash_as_their_values(values):
    for a, b in itertools.product(values, repeat=2):
        x, y = _exact(a), _exact(b)
        assert (bool(a == b), bool(a != b), bool(a < b)) == (x == y, x != y, x < y), (a, b)
        assert hash(a) == hash(x)
    for a in values:
        assert not (a == "" or a == "a" or a == None)  # noqa: E711 - the comparison itself is under test


# Values that numpy's conversions bring close: each example draws a few
# groups, beside 0 and 1, which the bools also hold.
_GROUPS = ((0, -0.0, 0.5, -1), (1, 1.0, 2, NAN), (BIG - 1, BIG, BIG + 1, float(BIG + 2), -BIG - 1),
           (2 ** 63 - 1, -2 ** 63, 2 ** 63, 2 ** 70), (1e300, float("inf"), -float("inf"), 10 ** 400), (NAN,))


def _in_types(v, palette):
    """v as a type of the palette that holds it (a float rounds), else as it is."""
    whole = isinstance(v, int) or (v == v and abs(v) != float("inf") and v.is_integer())
    types = [float, np.float64] if isinstance(v, float) or abs(v) < 2 ** 1000 else []
    if whole:
        types += [int] + ([np.int64] if -2 ** 63 <= v < 2 ** 63 else []) + ([bool, np.bool_] if v in (0, 1) else [])
    return st.sampled_from([t for t in types if t in palette] or [type(v)]).map(lambda t: t(v))


_OTHERS = st.sampled_from((None, "", "a"))


@st.composite
def _values_and_default(draw):
    """A few values, each met up to thrice in the example's few types so that
    ties across types are common, sometimes beside None and texts; a default
    among them, another value or None."""
    bases = sum(draw(st.lists(st.sampled_from(_GROUPS), min_size=1, max_size=3)), (0, 1))
    palette = draw(st.sets(st.sampled_from((int, float, bool, np.int64, np.float64, np.bool_)), min_size=1, max_size=3))
    number = st.sampled_from(bases).flatmap(lambda v: _in_types(v, palette))
    runs = draw(st.lists(st.sampled_from(bases).flatmap(lambda v: st.lists(_in_types(v, palette), min_size=1,
                                                                           max_size=3)), max_size=5))
    values = sum(runs, []) + (draw(st.lists(_OTHERS, max_size=3)) if draw(st.booleans()) else [])
    if values:  # ties by identity as well as by value
        values = draw(st.permutations(values + draw(st.lists(st.sampled_from(values), max_size=3))))
    return values, draw(st.one_of([st.none(), number, _OTHERS] + ([st.sampled_from(values)] if values else [])))


def _fuzz_profile():
    sys.path.insert(0, str(next(p for p in Path(__file__).parents if p.name == "tests") / "reliability"))
    import profiles
    return profiles.PROFILES[profiles.selected()]


PROFILE = _fuzz_profile()


@seed(PROFILE.seed)
@settings(max_examples=100 * PROFILE.examples_per_slot, database=None, deadline=None,
          suppress_health_check=[HealthCheck.function_scoped_fixture, HealthCheck.too_slow])
@given(_values_and_default())
def test_extend_of_mixed_python_and_numpy_scalars_matches_element_by_element(pkg_log, case):
    values, default = case
    assert _extended(pkg_log, values, default, general=False) == _extended(pkg_log, values, default, general=True)


@pytest.mark.parametrize("default", [None, "c", "z", "a"])
def test_extend_touches_the_previous_list_as_add_does(default):
    def run(general):
        p = CategoricalParameter("c", ["b", "d"], default)
        before = p.list
        p.extend(iter(["a", "c", "e", "a"]) if general else ["a", "c", "e", "a"])
        return list(before), _state(p), before is p.list

    assert run(False) == run(True)


def test_extend_calls_add_and_keep_sorted_where_they_are_replaced(monkeypatch):
    calls = []

    class Counting(CategoricalParameter):
        def add(self, value):
            calls.append(value)
            super().add(value)

    Counting("c", ["a", "b", "a"], "b")
    assert calls == ["a", "b", "a"]

    p = CategoricalParameter("c", [], None)
    p.keep_sorted = lambda: calls.append("sorted")
    p.extend(["x"])
    assert calls[-2:] == ["sorted", "sorted"] and p.list == ["x"]

    monkeypatch.setattr(CategoricalParameter, "add", lambda self, value: calls.append(("class", value)))
    CategoricalParameter("c", ["q"], None)
    assert calls[-1] == ("class", "q")


class Interrupting:
    def __lt__(self, other):
        raise KeyboardInterrupt

    __gt__ = __lt__


def test_guards_let_interrupts_through():
    def items():
        yield "a"
        raise KeyboardInterrupt

    p = CategoricalParameter(values=[])
    with pytest.raises(KeyboardInterrupt):
        p.extend(items())
    assert p.list == ["a"]
    p = CategoricalParameter(values=["a"], default="a")
    with pytest.raises(KeyboardInterrupt):
        p.add(Interrupting())


def test_descriptions_pickle_and_copy():
    p = CategoricalParameter("k", ["b", "a"], "b")
    p.surround("z")
    for other in (pickle.loads(pickle.dumps(p)), copy.deepcopy(p)):
        assert type(other) is CategoricalParameter and vars(other) == vars(p)
        assert other.list is not p.list


# ---- factory and collections ------------------------------------------------

@pytest.mark.parametrize(
    "args, kind, attrs",
    [(("lr", (0.01, 1.0, 0.1)), FloatParameter, {"vmin": 0.01, "vmax": 1.0, "default": 0.1}),
     (("n", (1, 10, 3)), IntegerParameter, {"vmin": 1, "vmax": 10, "default": 3}),
     (("b", (False, True, True)), BooleanParameter, {"vmin": False, "vmax": True, "default": True}),
     (("k", (0, 1, "b"), ["a", "b"]), CategoricalParameter, {"list": ["a", "b"], "default": "b"}),
     (("k", ("any", None, "b"), "ab"), CategoricalParameter, {"list": ["a", "b"], "default": "b"}),
     (("x",), NullParameter, {"vmin": None}),
     (("x", [0, 10, 5]), NullParameter, {"vmin": None}),
     (("x", None, ["a"]), NullParameter, {"vmin": None})],
)
def test_construct_from_range(args, kind, attrs):
    for owner in (Parameter, CategoricalParameter):
        p = owner.construct_from_range(*args)
        assert type(p) is kind and p.name == args[0]
        assert {k: getattr(p, k) for k in attrs} == attrs


@pytest.mark.parametrize(
    "triple, error, message",
    [(("a", "z", "m"), TypeError, "No hyper_spec for type <class 'str'>"),
     ((None, 1, 0), TypeError, "No hyper_spec for type <class 'NoneType'>"),
     ((np.float64(0.1), 1.0, 0.5), TypeError, "No hyper_spec for type <class 'numpy.float64'>"),
     ((0, 10), ValueError, "need more than 2 values to unpack"),
     ((0,), ValueError, "need more than 1 value to unpack"),
     ((1, 2, 3, 4), ValueError, r"too many values to unpack \(expected 3\)")],
)
def test_construct_from_range_errors(triple, error, message):
    with pytest.raises(error, match=f"^{message}$"):
        Parameter.construct_from_range(name="x", min_max_default=triple)


def test_collections():
    k = CategoricalParameter(values=["b", "a"], default="b")
    objects = {"flag": BooleanParameter(), "n": NullParameter(), "k": k, "i": IntegerParameter(vmin=1, vmax=3)}
    assert hs.get_param_dist_from_objects(objects, size=3) == {"flag": [False, True], "k": ["a", "b"], "i": [1, 2, 3]}
    ranges, indices = hs.get_param_ranges_from_objects(objects)
    assert ranges == {"flag": (False, True, None), "k": ["a", "b"], "i": (1, 3, None)}
    assert ranges["k"] is k.list and indices == {"k": (0, 1, 1)}
    assert hs.get_param_dist_from_objects({}) == {} and hs.get_param_ranges_from_objects({}) == ({}, {})
    nulls = {"a": NullParameter(), "b": NullParameter()}
    assert hs.get_param_dist_from_objects(nulls) == {} and hs.get_param_ranges_from_objects(nulls) == ({}, {})
    with pytest.raises(AttributeError):
        hs.get_param_dist_from_objects()
    with pytest.raises(AttributeError):
        hs.get_param_ranges_from_objects(None)


def test_collections_judge_kinds_by_exact_class():
    class SubNull(NullParameter):
        pass

    class SubCat(CategoricalParameter):
        pass

    objects = {"s": SubNull(), "c": SubCat(values=["x", "y"], default="x")}
    assert hs.get_param_dist_from_objects(objects) == {"s": [], "c": ["y", "x"]}
    assert hs.get_param_ranges_from_objects(objects) == ({"s": (None, None, None), "c": (0, 1, 1)}, {})


def test_candidates_default_to_ten():
    draws = hs.get_param_dist_from_objects({"f": FloatParameter()})["f"]
    assert len(draws) == 10
