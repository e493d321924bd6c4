import copy
import logging
import pickle
import re

import numpy as np
import pandas as pd
import pytest
from sklearn.base import clone

from releases import nan_string_dtype, needs_nan_string_dtype
from testkit import FakeGraph

from quarvel_libs.dravina.transforms import forge_core as fc
from quarvel_libs.utils import column_checks

UID = re.compile(r"^(TA1|TA2)-(.*)_([0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12})$")
COMMUTATIVE = ["product", "min", "max", "sum"]


@pytest.fixture(autouse=True)
def commutative_names(monkeypatch):
    # The registry may not be built in this checkout yet; TA2 only needs its name list.
    if not hasattr(fc.TransformBase, "GetCommutativeTransformNames"):
        monkeypatch.setattr(fc.TransformBase, "GetCommutativeTransformNames", staticmethod(lambda: list(COMMUTATIVE)),
                            raising=False)


@pytest.fixture
def X3():
    return np.array([[1.0, 4.0, 9.0], [4.0, 9.0, 16.0], [9.0, 16.0, 25.0], [16.0, 25.0, 36.0]])


def meta(X, names=None):
    names = names or [chr(ord("a") + i) for i in range(X.shape[1])]
    return dict(col_names=list(names), col_dtypes=[X[:, i].dtype for i in range(X.shape[1])])


def same(col):
    return col


def counting(result, calls):
    def constraint(col):
        calls.append(col)
        return result

    constraint.__name__ = "counting"
    return constraint


# ---- TA1 -------------------------------------------------------------------------


def test_ta1_construction_defaults_and_identity():
    a, b = fc.TA1(np.sqrt), fc.TA1(np.sqrt)
    assert a.name == "sqrt" and a.feat_constraints == [] and a.datatypes is None
    m = UID.match(a.uid)
    assert m and m.group(1) == "TA1" and m.group(2) == "sqrt" and a.long_name == a.uid
    assert a.uid != b.uid
    assert list(a.get_params()) == ["fun", "name", "datatypes", "feat_constraints", "tgraph", "apply_all",
                                    "col_names", "col_dtypes", "col_as_json_objects"]


def test_ta1_main_path(X3):
    t = fc.TA1(np.sqrt, datatypes=["numeric"])
    assert t.fit(X3, None, **meta(X3)) is t
    assert t.colids_ == [0, 1, 2] and t.col_names == ["a", "b", "c"]
    out = t.transform(X3)
    np.testing.assert_array_equal(out, np.hstack([X3, np.sqrt(X3)]))
    assert t.new_column_names_ == ["sqrt(a)", "sqrt(b)", "sqrt(c)"]
    assert t.new_column_dtypes_ == [np.dtype("float64")] * 3
    js = t.new_column_as_json_objects_
    assert js[1] == {"functionName": "sqrt", "type": "function", "parameter": [{"featureName": "b", "type": "feature"}]}
    assert list(js[1]) == ["functionName", "type", "parameter"]
    assert all(j["parameter"][0] is t.col_as_json_objects_[i] for i, j in enumerate(js))
    np.testing.assert_array_equal(t.transform(X3, return_new_cols_only=True), np.sqrt(X3))


def test_ta1_dtype_admission_keeps_order():
    X = np.empty((3, 3), dtype=object)
    X[:] = 1.0
    t = fc.TA1(np.sqrt, datatypes=["numeric"])
    t.fit(X, None, col_names=["a", "b", "c"], col_dtypes=[np.dtype("float64"), np.dtype("O"), np.dtype("int64")])
    assert t.colids_ == [0, 2]


# A frame's dtypes as pandas 3 gives them: its string dtype reads as object;
# the opt-in "string" dtype keeps its own name.
@pytest.mark.parametrize("text_dtype, admitted", [
    (np.dtype("O"), [0]), ("object", [0]),
    pytest.param(nan_string_dtype("python"), [0], marks=needs_nan_string_dtype),
    (pd.StringDtype(), []),
])
def test_ta1_reads_the_string_dtype_as_object(text_dtype, admitted):
    X = np.array([["x", 1.0], ["y", 2.0]], dtype=object)
    t = fc.TA1(same, datatypes=["object"]).fit(X, None, col_names=["s", "n"],
                                               col_dtypes=[text_dtype, np.dtype("float64")])
    assert t.colids_ == admitted


@pytest.mark.parametrize("result, admitted", [(None, True), (0, True), (np.False_, True), ([], True),
                                              (True, True), (False, False)])
def test_only_the_false_object_rejects(X3, result, admitted):
    t = fc.TA1(np.sqrt, datatypes=["numeric"], feat_constraints=[counting(result, [])]).fit(X3, None, **meta(X3))
    assert t.colids_ == ([0, 1, 2] if admitted else [])


def test_first_false_stops_the_constraints(X3):
    later = []
    t = fc.TA1(np.sqrt, datatypes=["numeric"], feat_constraints=[counting(False, []), counting(True, later)])
    t.fit(X3, None, **meta(X3))
    assert t.colids_ == [] and later == []


def test_graph_cache_computes_each_constraint_once(X3):
    calls, graph = [], FakeGraph()
    fc.TA1(np.sqrt, datatypes=["numeric"], feat_constraints=[counting(True, calls)], tgraph=graph).fit(
        X3, None, **meta(X3))
    assert len(calls) == 3
    assert sorted(graph.cache) == [("counting", n) for n in "abc"]
    fc.TA1(np.log, datatypes=["numeric"], feat_constraints=[counting(True, calls)], tgraph=graph).fit(
        X3, None, **meta(X3))
    assert len(calls) == 3
    # A cached answer is used as is: False rejects without a call.
    graph.cache[("counting", "b")] = False
    t = fc.TA1(np.log, datatypes=["numeric"], feat_constraints=[counting(True, calls)], tgraph=graph)
    assert t.fit(X3, None, **meta(X3)).colids_ == [0, 2] and len(calls) == 3


@pytest.mark.parametrize("cap, capped", [(2, True), (5, False), (2.0, False), (np.int64(2), False), (True, False)])
def test_ta1_candidate_cap(cap, capped):
    X = np.arange(1.0, 21.0).reshape(4, 5)
    fit = lambda: fc.TA1(np.sqrt, datatypes=["numeric"], tgraph=FakeGraph(cap=cap)).fit(X, None, **meta(X)).colids_
    first = fit()
    if capped:
        assert len(first) == 2 and first == sorted(first) and fit() == first
    else:
        assert first == [0, 1, 2, 3, 4]


def test_ta1_apply_all_false(pkg_log):
    one = np.array([["x"], ["y"]], dtype=object)
    t = fc.TA1(same, datatypes=["numeric"], feat_constraints=[counting(False, [])], apply_all=False)
    t.fit(one, None, col_names=["s"], col_dtypes=["object"])
    assert t.colids_ == [0]
    X = np.ones((2, 3))
    assert t.fit(X, None, **meta(X)) is None and t.colids_ == [0]
    assert t.transform(X) is None
    assert [r.getMessage() for r in pkg_log.records if r.levelno == logging.WARNING] == [
        "More columns than 1 provided for apply_all in transform same",
        " More than admissible number of columns provided for transform with apply_all=False for transform same"]
    # 0 is false for fit's test but not the False object that transform checks.
    t0 = fc.TA1(np.sqrt, apply_all=0).fit(np.ones((2, 1)), None, col_names=["a"], col_dtypes=["float64"])
    assert t0.transform(X).shape == (2, 4)


def test_ta1_transform_asserts_an_ndarray(X3):
    t = fc.TA1(np.sqrt, datatypes=["numeric"]).fit(X3, None, **meta(X3))
    with pytest.raises(AssertionError):
        t.transform(X3.tolist())


def test_generated_name_taken_by_an_input_gets_a_digit():
    X = np.array([[1.0, 2.0], [3.0, 4.0]])
    t = fc.TA1(np.log, datatypes=["numeric"]).fit(X, None, **meta(X, ["x", "log(x)"]))
    t.transform(X)
    assert re.fullmatch(r"log\(x\)-\d", t.new_column_names_[0]) and t.new_column_names_[1] == "log(log(x))"


def test_tuple_names_fail_as_list_joins_do():
    X = np.array([[1.0], [2.0]])
    t = fc.TA1(np.log, datatypes=["numeric"]).fit(X, None, col_names=("x",), col_dtypes=["float64"])
    with pytest.raises(TypeError):
        t.transform(X)


def test_nan_and_inf_become_zero():
    X = np.array([[0.0, 1.0], [2.0, 0.0], [-1.0, 4.0]])
    with np.errstate(all="ignore"):
        out = fc.TA1(np.log, datatypes=["float"]).fit(X, None, **meta(X)).transform(X, return_new_cols_only=True)
        np.testing.assert_array_equal(out, np.nan_to_num(np.log(X), nan=0.0, posinf=0.0, neginf=0.0))
    X32 = X.astype(np.float32)
    with np.errstate(all="ignore"):
        t = fc.TA1(np.reciprocal, datatypes=["float"]).fit(X32, None, **meta(X32))
        out = t.transform(X32, return_new_cols_only=True)
    assert t.new_column_dtypes_ == [np.dtype("float32")] * 2 and np.isfinite(out).all() and out[0, 0] == 0


def test_clean_up_never_writes_into_x():
    X = np.array([[np.nan, 1.0], [np.inf, 2.0]])
    before = X.copy()
    out = fc.TA1(same, datatypes=["numeric"]).fit(X, None, **meta(X)).transform(X, return_new_cols_only=True)
    np.testing.assert_array_equal(X, before)
    np.testing.assert_array_equal(out, [[0.0, 1.0], [0.0, 2.0]])


def test_no_admissible_column(X3):
    t = fc.TA1(np.sqrt, datatypes=["int"]).fit(X3, None, **meta(X3))
    assert t.transform(X3) is X3 and t.new_column_names_ == [] and t.new_column_as_json_objects_ == []
    empty = t.transform(X3, return_new_cols_only=True)
    assert empty.shape == (4, 0) and empty.dtype == np.float32


def test_ta1_dtype_read_failure_logs_width_then_column(X3, pkg_log):
    t = fc.TA1(np.sqrt, datatypes=["numeric"])
    with pytest.raises(IndexError):
        t.fit(X3, None, col_names=["a", "b", "c"], col_dtypes=["float64"])
    debug = [r.msg for r in pkg_log.records if r.levelno == logging.DEBUG]
    assert debug[0] == 3 and np.array_equal(debug[1], X3[:, 1])


@pytest.mark.parametrize("predicate, name, values, admitted", [
    (column_checks.is_epoch, "pickup_time", np.array([1, 2, 3], dtype=np.int64), True),
    (column_checks.is_epoch, "amount", np.array([1, 2, 3], dtype=np.int64), False),
    (column_checks.is_distance, "trip_distance", np.array([1.0, 2.0, 3.0]), True),
    (column_checks.is_latitude, "lat", np.array([1.0, 2.0, 3.0]), True),
    (column_checks.is_longitude, "longitude (deg)", np.array([1.0, 200.0, 3.0]), False),
])
def test_name_reading_predicates_get_a_named_series(predicate, name, values, admitted):
    X = values[:, None]
    t = fc.TA1(same, datatypes=[str(values.dtype)], feat_constraints=[predicate], tgraph=FakeGraph())
    assert t.fit(X, None, col_names=[name], col_dtypes=[values.dtype]).colids_ == ([0] if admitted else [])
    assert t.tgraph.cache[(predicate.__name__, name)] is admitted


def test_other_predicates_keep_the_numpy_column():
    seen = []
    # Named like a name-reading predicate, but not one of them.
    lookalike = counting(True, seen)
    lookalike.__name__ = "is_epoch"
    X = np.ones((3, 1))
    fc.TA1(same, datatypes=["numeric"], feat_constraints=[lookalike]).fit(X, None, **meta(X))
    assert [type(c) for c in seen] == [np.ndarray] * 3


def test_sign_predicates_never_reject():
    X = np.array([[-1.0, 2.0], [3.0, 4.0]])
    t = fc.TA1(np.sqrt, datatypes=["numeric"], feat_constraints=[column_checks.is_positive,
                                                                 column_checks.is_non_negative])
    assert t.fit(X, None, **meta(X)).colids_ == [0, 1]


# ---- TA2 -------------------------------------------------------------------------


def ta2(name, fun=np.subtract, c1=None, c2=None, d1=("numeric",), d2=("numeric",), **kw):
    return fc.TA2(fun, name, list(d1), c1, list(d2), c2, **kw)


@pytest.mark.parametrize("name, pairs", [
    ("diff", [(0, 1), (0, 2), (1, 0), (1, 2), (2, 0), (2, 1)]),
    ("product", [(0, 1), (0, 2), (1, 2)]),
])
def test_ta2_pairs_and_names(X3, name, pairs):
    t = ta2(name).fit(X3, None, **meta(X3))
    assert t.colid_pairs_ == pairs
    out = t.transform(X3, return_new_cols_only=True)
    np.testing.assert_array_equal(out, np.column_stack([X3[:, a] - X3[:, b] for a, b in pairs]))
    abc = "abc"
    assert t.new_column_names_ == [f"{name}({abc[a]}__{abc[b]})" for a, b in pairs]
    js = t.new_column_as_json_objects_[0]
    assert js["functionName"] == name and js["type"] == "function"
    assert js["parameter"][0] is t.col_as_json_objects_[pairs[0][0]]
    assert js["parameter"][1] is t.col_as_json_objects_[pairs[0][1]]


def by_name(allowed, label):
    def constraint(col):
        return bool(col[0] in allowed)

    constraint.__name__ = label
    return constraint


@pytest.mark.parametrize("name, first, second, pairs", [
    ("diff", {0, 2}, {1, 2}, [(0, 1), (0, 2), (2, 1)]),
    ("sum", {0, 2}, {1, 2}, [(0, 1), (0, 2), (1, 2)]),
    ("max", {2}, {0, 1}, [(0, 2), (1, 2)]),
    ("diff", {1}, {1}, []),
])
def test_ta2_admission_per_argument(name, first, second, pairs):
    X = np.array([[0.0, 1.0, 2.0], [0.0, 1.0, 2.0]])
    t = ta2(name, c1=[by_name(first, "first")], c2=[by_name(second, "second")]).fit(X, None, **meta(X))
    assert t.colid_pairs_ == pairs


def test_ta2_capped_path_keeps_ordered_pairs(X3):
    picked = [ta2(n, tgraph=FakeGraph(cap=2)).fit(X3, None, **meta(X3)).colid_pairs_ for n in ("diff", "product")]
    decoded = [(1, 0), (0, 1), (0, 2), (2, 0), (2, 1), (1, 2)]
    for p in picked:
        assert len(p) == 2 and all(pair in decoded for pair in p)
        assert [decoded.index(pair) for pair in p] == sorted(decoded.index(pair) for pair in p)
    assert picked[0] == picked[1]
    assert ta2("diff", tgraph=FakeGraph(cap=0)).fit(X3, None, **meta(X3)).colid_pairs_ == []
    assert len(ta2("diff", tgraph=FakeGraph(cap=np.int64(2))).fit(X3, None, **meta(X3)).colid_pairs_) == 6


def test_ta2_division_by_zero_and_defaults():
    X = np.array([[1.0, 0.0], [0.0, 0.0], [4.0, 2.0]])
    with np.errstate(all="ignore"):
        t = ta2("divide", fun=np.true_divide).fit(X, None, **meta(X))
        out = t.transform(X, return_new_cols_only=True)
    np.testing.assert_array_equal(out, [[0.0, 0.0], [0.0, 0.0], [2.0, 0.5]])
    assert t.datatypes1 == fc.FrameKit.NumericDataTypes() and t.new_column_dtypes_ == [np.dtype("float64")] * 2
    m = ta2(None, fun=np.multiply)
    assert m.name == "multiply" and UID.match(m.uid).group(2) == "None" and m._datatypes_converted is False
    m.fit(X, None, **meta(X)).transform(X)
    assert m.colid_pairs_ == [(0, 1), (1, 0)] and m.new_column_names_ == ["multiply(a__b)", "multiply(b__a)"]


def test_ta2_dtype_read_failure_logs_names_then_column(X3, pkg_log):
    names = ["a", "b", "c"]
    with pytest.raises(IndexError):
        ta2("diff").fit(X3, None, col_names=names, col_dtypes=["float64"])
    debug = [r.msg for r in pkg_log.records if r.levelno == logging.DEBUG]
    assert debug[0] is names and np.array_equal(debug[1], X3[:, 1])


def test_ta2_without_pairs_returns_x(X3):
    t = ta2("diff", d1=["int"]).fit(X3, None, **meta(X3))
    assert t.colid_pairs_ == [] and t.transform(X3) is X3


# ---- Both ------------------------------------------------------------------------


@pytest.mark.parametrize("make", [lambda: fc.TA1(np.sqrt, datatypes=["numeric"]), lambda: ta2("product")])
def test_fitted_transforms_pickle_clone_and_copy(X3, make):
    t = make().fit(X3, None, **meta(X3))
    expected = t.transform(X3)
    for other in (pickle.loads(pickle.dumps(t)), copy.deepcopy(t)):
        np.testing.assert_array_equal(other.transform(X3), expected)
        assert other.uid == t.uid
    fresh = clone(t)
    assert type(fresh) is type(t) and fresh.get_params().keys() == t.get_params().keys()
    np.testing.assert_array_equal(fresh.fit(X3, None).transform(X3), expected)


def test_set_params_is_refused():
    with pytest.raises(NotImplementedError, match="set_params not implemented yet"):
        fc.TA1(np.sqrt).set_params(name="x")


# ---- Native shortcuts agree with the module's own steps ----------------------------


def general_paths(monkeypatch):
    """Rebinding the kit's functions turns the native shortcuts off: the calls go through them."""
    calls = []
    kit = fc.FrameKit
    for name in ("replace_nan_and_inf", "get_unique_column_name"):
        own = getattr(kit, name)
        monkeypatch.setattr(kit, name, staticmethod(lambda *a, _own=own, _n=name: calls.append(_n) or _own(*a)))
    own_resolve = fc.resolve_basic_datatypes
    monkeypatch.setattr(fc, "resolve_basic_datatypes", lambda w: calls.append("resolve") or own_resolve(w))
    return calls


def read_only(values):
    values = np.array(values)
    values.flags.writeable = False
    return values


@pytest.mark.parametrize("column", [
    np.array([1.0, np.nan, np.inf, -np.inf]),
    np.array([1.0, np.nan, 3.0, -np.inf], dtype=np.float32),
    np.array([1.0, np.nan, 3.0, 4.0], dtype=np.float16),
    np.arange(8.0)[::2],
    np.array([1, 2, 3, 4]),
    np.array([1.0, 2.0, 3.0, 4.0]).astype(">f8"),
    read_only([1.0, 2.0, 3.0, 4.0]),
])
def test_native_clean_up_matches_the_kit(monkeypatch, column):
    X = np.zeros((4, 1))
    native = fc.TA1(lambda c, v=column: v.copy() if v.flags.writeable else v).exec_tr(0, X)
    calls = general_paths(monkeypatch)
    general = fc.TA1(lambda c, v=column: v.copy() if v.flags.writeable else v).exec_tr(0, X)
    assert calls == ["replace_nan_and_inf"]
    np.testing.assert_array_equal(native, general)
    assert native.dtype == general.dtype and native.shape == (4, 1)


def test_read_only_result_with_nan_raises_numpy_error():
    X = np.zeros((2, 1))
    with pytest.raises(ValueError, match="read-only"):
        fc.TA1(lambda c: read_only([np.nan, 1.0])).exec_tr(0, X)


@pytest.mark.parametrize("names", [["x", "log(x)", 3, None], ["x", "log(x)", 3, np.str_("log(x)-0")]])
def test_native_name_and_type_checks_match_the_general_steps(monkeypatch, names):
    import random

    X = np.array([[1.0, 2.0, 3.0, 4.0]])
    dtypes = [np.dtype("float64"), "float64", np.dtype("float64"), "object"]
    runs = []
    for general in (False, True):
        calls = general_paths(monkeypatch) if general else []
        t = fc.TA1(np.log, datatypes=["numeric"]).fit(X, None, col_names=names, col_dtypes=dtypes)
        random.seed(7)
        t.transform(X)
        runs.append((t.colids_, t.new_column_names_))
    assert runs[0] == runs[1] and runs[0][0] == [0, 1, 2]
    # Rebound, the resolution runs at every test of the three examinations.
    assert calls.count("resolve") == 3 * 4 and calls.count("get_unique_column_name") == 3


def _with_nan_and_signed_zeros():
    X = np.random.default_rng(3).normal(size=(40, 5))
    X[::7, 1] = np.nan
    X[3, :] = [0.0, -0.0, 0.0, -0.0, 1.0]
    return X


DIFFERENCE_INPUTS = {
    "nan and signed zeros": _with_nan_and_signed_zeros(),
    "column order": np.asfortranarray(_with_nan_and_signed_zeros()),
    "strided view": _with_nan_and_signed_zeros()[::2, ::-1],
    "infinite operand": np.array([[1.0, np.inf, 2.0], [np.nan, 3.0, -np.inf]]),
    "overflowing difference": np.array([[1e308, -1e308, 0.0], [1.0, 2.0, 3.0]]),
    "float32": _with_nan_and_signed_zeros().astype(np.float32),
    "int64": np.arange(12).reshape(4, 3),
    "big-endian": _with_nan_and_signed_zeros().astype(">f8"),
}


@pytest.mark.parametrize("X", DIFFERENCE_INPUTS.values(), ids=DIFFERENCE_INPUTS.keys())
@pytest.mark.parametrize("only_new", [False, True])
def test_native_differences_match_the_general_steps(monkeypatch, X, only_new):
    import random
    import warnings

    X_before = X.copy()
    runs = []
    for general in (False, True):
        if general:
            general_paths(monkeypatch)
        t = ta2("diff").fit(X, None, **meta(X))
        random.seed(7)
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            out = t.transform(X, return_new_cols_only=only_new)
        runs.append((out, [(w.category, str(w.message)) for w in caught], t.new_column_names_,
                     t.new_column_dtypes_, t.new_column_as_json_objects_))
    (native, *native_rest), (general, *general_rest) = runs
    np.testing.assert_array_equal(native, general)
    assert np.signbit(native).tolist() == np.signbit(general).tolist()
    assert (native.dtype, native.strides) == (general.dtype, general.strides)
    assert native_rest == general_rest
    np.testing.assert_array_equal(X, X_before)


def test_native_differences_follow_a_rebound_exec_tr(X3):
    t = ta2("diff").fit(X3, None, **meta(X3))
    t.exec_tr = lambda i, df_: np.full((len(df_), 1), float(i))
    assert t.transform(X3, return_new_cols_only=True)[0].tolist() == [0.0, 1.0, 2.0, 3.0, 4.0, 5.0]
