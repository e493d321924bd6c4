import copy
import logging
import pickle
import re

import numpy as np
import pandas as pd
import pytest
from sklearn.base import clone
from sklearn.decomposition import PCA
from sklearn.preprocessing import OneHotEncoder, StandardScaler

from fake_pool import record_pools
from testkit import FakeGraph

from quarvel_libs.dravina.transforms import forge_core as fc
from quarvel_libs.dravina.transforms.forge_addons import GroupByMean

UUID = r"[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"


def meta(X, names=None):
    names = names or [chr(ord("a") + i) for i in range(X.shape[1])]
    return dict(col_names=list(names), col_dtypes=[X[:, i].dtype for i in range(X.shape[1])])


def outputs(t):
    return t.new_column_names_, t.new_column_dtypes_, t.new_column_as_json_objects_


def feature(name):
    return {"featureName": name, "type": "feature"}


def function(name, *params):
    return {"functionName": name, "type": "function", "parameter": list(params)}


@pytest.fixture
def X3():
    return np.array([[1.0, 4.0, 9.0], [4.0, 9.0, 16.0], [9.0, 16.0, 25.0], [16.0, 25.0, 36.0]])


def gap(a, b):
    return a - b


def tgen(fun=gap, n=2, name=None, fcs=None, **kw):
    return fc.TGen(fun, name, n, [["numeric"] for _ in range(n)], fcs or [[] for _ in range(n)], **kw)


# ---- TGen ------------------------------------------------------------------------


@pytest.mark.parametrize("n, dts, fcs, message", [
    (0, [], [], "Need at least 1 argument. Provided 0"),
    (2, [[], [], []], [[], []], r"Argument count does not match datatype_list \(3\) or fc_list \(2\)"),
    (2, [[], []], [[]], r"Argument count does not match datatype_list \(2\) or fc_list \(1\)"),
])
def test_tgen_constructor_errors(n, dts, fcs, message):
    with pytest.raises(ValueError, match=f"^{message}$"):
        fc.TGen(gap, "g", n, dts, fcs)


@pytest.mark.parametrize("arg_count, error, message", [
    (2.0, TypeError, "'float' object cannot be interpreted as an integer"),
    (2 ** 65, IndexError, "list index out of range"),  # range(2 ** 65) runs past the two argument lists
])
def test_tgen_argument_count_read_as_range_reads_it(X3, arg_count, error, message):
    t = tgen()
    t.arg_count = arg_count
    with pytest.raises(error, match=f"^{message}$"):
        t.fit(X3, None, **meta(X3))


def test_tgen_argument_position_indexes_the_lists_itself(X3):
    with pytest.raises(TypeError, match="^list indices must be integers or slices, not float$"):
        tgen().get_candidates_sub(X3, 1.0, [(0,)], ["a", "b", "c"], [X3.dtype] * 3)
    assert tgen().get_candidates_sub(X3, np.int64(1), [(0,)], ["a", "b", "c"], [X3.dtype] * 3) == [(0, 1), (0, 2)]


def test_tgen_construction():
    t = tgen()
    assert t.name == "gap" and t.transform_type == "A" and re.fullmatch(f"Tgen-None_{UUID}", t.uid)
    assert t.long_name == t.uid and list(t.get_params())[:5] == ["fun", "name", "arg_count", "datatypes_list",
                                                                 "feat_constraints_list"]
    assert fc.TGen(GroupByMean, "g", 2, [[], []], [[], []]).transform_type == "B"
    assert fc.TGen(StandardScaler(), "s", 1, [[]], [[]]).transform_type == "B"
    for copied in (clone(t), copy.deepcopy(t), pickle.loads(pickle.dumps(t))):
        assert copied.get_params().keys() == t.get_params().keys() and copied.fun is gap


def test_tgen_candidates_order_names_and_json(X3):
    t = tgen(name="g").fit(X3, None, **meta(X3))
    assert t.candidates_ == [(0, 1), (0, 2), (1, 0), (1, 2), (2, 0), (2, 1)]
    out = t.transform(X3)
    assert out.shape == (4, 9)
    np.testing.assert_array_equal(out[:, 3], X3[:, 0] - X3[:, 1])
    assert t.new_column_names_[:2] == ["g(a___b___)", "g(a___c___)"]
    assert t.new_column_as_json_objects_[0] == function("g", feature("a"), feature("b"))
    # the input descriptions are placed by reference
    assert t.new_column_as_json_objects_[0]["parameter"][0] is t.col_as_json_objects_[0]
    assert t.col_as_json_objects is None
    np.testing.assert_array_equal(t.transform(X3, return_new_cols_only=True), out[:, 3:])


@pytest.mark.parametrize("cap, capped", [(2, True), (6, False), (np.int64(2), False), (None, False)])
def test_tgen_cap(X3, cap, capped):
    t = tgen(tgraph=FakeGraph(cap=cap)).fit(X3, None, **meta(X3))
    if not capped:
        assert t.candidates_ == [(0, 1), (0, 2), (1, 0), (1, 2), (2, 0), (2, 1)]
        return
    # the same draw as the base's reducer on a fresh object and the same space
    ref = tgen()
    desc = ref.get_candidates_space_descriptor(X3, ["a", "b", "c"], [X3.dtype] * 3)
    assert t.candidates_ == ref.reduce_count_of_candidates_from_search_space_descriptor(desc, 2)
    assert len(t.candidates_) == 2 and t.transform(X3).shape == (4, 5)


def test_tgen_capped_one_argument_gives_tuples(X3):
    t = fc.TransformBase.GetTransformObj("binning", tgraph=FakeGraph(cap=2))
    X = np.column_stack([X3, X3 * 2, X3 * 3])
    t.fit(X, None, **meta(X))
    assert len(t.candidates_) == 2 and all(type(c) is tuple and len(c) == 1 for c in t.candidates_)
    assert t.transform(X).shape == (4, 11) and t.new_column_names_[0].startswith("binning(")


def test_tgen_no_candidate(X3):
    t = fc.TGen(gap, "g", 2, [["int"], ["numeric"]], [[], []]).fit(X3, None, **meta(X3))
    assert t.candidates_ == [] and t.transform(X3) is X3
    empty = t.transform(X3, return_new_cols_only=True)
    assert empty.shape == (4, 0) and empty.dtype == np.float32
    assert outputs(t) == ([], [], [])


def series_pair(a, b):
    return pd.Series(a + b), pd.Series(a - b)


@pytest.mark.parametrize("fun, width", [
    (lambda a, b: np.column_stack([a, b, a * b]), 3),
    (series_pair, 2),
    (lambda a, b: (a, np.column_stack([b, b])), 3),
    (lambda a, b: pd.DataFrame({"x": a, "y": b}), 2),
])
def test_tgen_several_outputs(X3, fun, width):
    t = fc.TGen(fun, "m", 2, [["numeric"]] * 2, [[], []]).fit(X3[:, :2], None, **meta(X3[:, :2]))
    out = t.transform(X3[:, :2], return_new_cols_only=True)
    assert out.shape == (4, 2 * width)
    assert t.new_column_names_[:width] == [f"m_{k}(a___b___)" for k in range(width)]
    assert t.new_column_as_json_objects_[1] == function("m", {"output_index": 1}, feature("a"), feature("b"))


def test_tgen_tuple_of_series_renames_them(X3):
    got = []

    def keep(a, b):
        got[:] = series_pair(a, b)
        return tuple(got)

    fc.TGen(keep, "k", 2, [["numeric"]] * 2, [[], []]).fit(X3[:, :2], None, **meta(X3[:, :2])).transform(X3[:, :2])
    assert [s.name for s in got] == ["0", "1"]


def test_tgen_cleans_results_but_never_x():
    X = np.array([[1.0, 0.0], [np.nan, 2.0], [np.inf, -np.inf]])
    before = X.copy()
    returned = []

    def first(a, b):
        returned.append(a / b)
        return returned[-1]

    def same(a):  # a view of X itself
        return a

    with np.errstate(all="ignore"):
        t = fc.TGen(first, "q", 2, [["numeric"]] * 2, [[], []]).fit(X, None, **meta(X))
        out = t.transform(X, return_new_cols_only=True)
    assert np.isfinite(out).all() and np.isfinite(returned[0]).all()  # cleaned in the returned array itself
    s = fc.TGen(same, "s", 1, [["numeric"]], [[]]).fit(X, None, **meta(X))
    assert np.array_equal(s.transform(X, return_new_cols_only=True), np.nan_to_num(before, posinf=0, neginf=0))
    np.testing.assert_array_equal(X, before)


class Replacing:
    def fit(self, X):
        return Fitted(X.mean(axis=0))

    def transform(self, X):
        raise AssertionError("replaced at fit")


class Fitted:
    def __init__(self, m):
        self.m = m

    def fit(self, X):
        return None

    def transform(self, X):
        return X - self.m


def test_tgen_estimators_fit_answer(X3):
    t = fc.TGen(Replacing, "r", 2, [["numeric"]] * 2, [[], []]).fit(X3, None, **meta(X3))
    assert all(type(o) is Fitted for o in t.tobjects_)
    inst = Fitted(0.0)
    u = fc.TGen(inst, "f", 1, [["numeric"]], [[]]).fit(X3, None, **meta(X3))
    assert all(type(o) is Fitted and o is not inst for o in u.tobjects_)
    assert len(u.tobjects_) == 3 and u.transform(X3).shape == (4, 6)


def test_tgen_predicates_use_the_graph_cache(X3):
    calls = []

    def wide(col):
        calls.append(col)
        return None if col[0] > 1 else False  # None admits; only False rejects

    g = FakeGraph(cache={("wide", "a"): True})
    t = fc.TGen(gap, "g", 2, [["numeric"]] * 2, [[wide], []], tgraph=g).fit(X3, None, **meta(X3))
    assert len(calls) == 2  # b and c once each; a came from the cache
    assert t.candidates_ == [(0, 1), (0, 2), (1, 0), (1, 2), (2, 0), (2, 1)]
    assert ("get", "wide", "a") in g.calls and ("add", "wide", "b") in g.calls


def test_tgen_speed_on_named_columns():
    X = np.array([[10, 0, 5], [20, 2, 12]])
    t = fc.TransformBase.GetTransformObj("speed")
    t.fit(X, None, col_names=["distance", "t1_time", "t2_time"], col_dtypes=["int64"] * 3)
    assert t.candidates_ == [(0, 1, 2), (0, 2, 1)]
    out = t.transform(X, return_new_cols_only=True)
    assert t.new_column_names_[0] == "speed(distance___t1_time___t2_time___)"
    np.testing.assert_allclose(out[:, 0], [2.0, 2.0])


# ---- TB1 -------------------------------------------------------------------------


def tb1(cls=StandardScaler, name="s", dts=("numeric",), fcs=None, **kw):
    return fc.TB1(cls, name, list(dts), fcs, **kw)


def test_tb1_construction():
    t = fc.TB1(StandardScaler, None, ["numeric"], None)
    assert t.name == "type" and t.feat_constraints == [] and re.fullmatch(f"TB1-None_{UUID}", t.uid)
    assert list(t.get_params()) == ["tans_class", "name", "datatypes", "feat_constraints", "tgraph", "apply_all",
                                    "col_names", "col_dtypes", "col_as_json_objects"]


def test_tb1_one_and_several_outputs():
    X = np.array([[1.0, 1], [2, 2], [3, 1], [1, 3]])
    t = tb1(OneHotEncoder, "onehot", ["numeric"]).fit(X, None, **meta(X))
    out = t.transform(X, return_new_cols_only=True)
    assert out.shape == (4, 6)
    assert t.new_column_names_[:3] == ["onehot_0(a)", "onehot_1(a)", "onehot_2(a)"]
    assert t.new_column_as_json_objects_[2] == function("onehot_2", feature("a"))
    assert t.new_column_dtypes_ == [np.dtype("float64")] * 6
    s = tb1(name="stdscaler").fit(X, None, **meta(X))
    assert s.transform(X).shape == (4, 4) and s.new_column_names_ == ["stdscaler(a)", "stdscaler(b)"]
    assert s.datatypes == fc.resolve_basic_datatypes(["numeric"])


def test_tb1_apply_all_false(caplog):
    X = np.arange(6.0).reshape(3, 2)
    t = tb1(dts=["int"], apply_all=False)
    with caplog.at_level(logging.WARNING, logger="quarvel_libs"):
        assert t.fit(X, None, **meta(X)) is None
        assert not hasattr(t, "colids_")
        t.fit(X[:, :1], None, **meta(X[:, :1]))  # float column fitted despite "int"
        assert t.colids_ == [0] and t.transform(X) is None
    assert [r.getMessage() for r in caplog.records] == [
        "More columns than 1 provided for apply_all in transform s",
        " More than admissible number of columns provided for transform with apply_all=False for transform s"]
    assert not hasattr(t, "new_column_names_")
    u = tb1(apply_all=0).fit(X[:, :1], None, **meta(X[:, :1]))
    assert u.transform(X).shape == (3, 3)


def test_tb1_names_collide_and_cap():
    X = np.arange(20.0).reshape(4, 5) ** 2
    t = tb1(name="s").fit(X, None, col_names=["a", "s(a)", "c", "d", "e"], col_dtypes=[X.dtype] * 5)
    t.transform(X)
    assert re.fullmatch(r"s\(a\)(-\d)+", t.new_column_names_[0])
    c = tb1(tgraph=FakeGraph(cap=2)).fit(X, None, **meta(X))
    assert len(c.colids_) == 2 and c.colids_ == sorted(c.colids_) and len(c.tobjects_) == 2


class Passthrough:
    def fit(self, X):
        return None

    def transform(self, X):
        return X  # a view of the caller's X


def test_tb1_cleans_output_but_never_x():
    X = np.array([[1.0, np.nan], [np.inf, 2.0], [3.0, -np.inf]])
    before = X.copy()
    t = tb1(Passthrough, "p").fit(X, None, **meta(X))
    assert type(t.tobjects_[0]) is Passthrough
    out = t.transform(X, return_new_cols_only=True)
    np.testing.assert_array_equal(out, [[1, 0], [0, 2], [3, 0]])
    np.testing.assert_array_equal(X, before)


class Logged:
    events = []

    def fit(self, X):
        return None

    def transform(self, X):
        Logged.events.append("transform")
        return X[:, 0] * 2.0


def test_tb1_sequential_results_are_named_one_at_a_time(monkeypatch):
    # Without the pool each column's output is named before the next one is computed.
    X = np.arange(6.0).reshape(3, 2)
    t = tb1(Logged, "g").fit(X, None, **meta(X))
    kit_unique = fc.FrameKit.get_unique_column_name

    def unique(proposed, existing):
        Logged.events.append(proposed)
        return kit_unique(proposed, existing)

    monkeypatch.setattr(fc.FrameKit, "get_unique_column_name", staticmethod(unique))
    Logged.events = []
    t.transform(X)
    assert Logged.events == ["transform", "g(a)", "transform", "g(b)"]


@pytest.mark.parametrize("name, expected", [("freq", [[12, 0], [0, 0]]), ("groupbymean", [[7.0], [0.0]])])
def test_registry_addons_unseen_keys_become_zero(name, expected):
    t = fc.TransformBase.GetTransformObj(name)
    X = np.array([[1, 5], [1, 6], [2, 7], [3, 8], [1, 10]] * 4)
    t.fit(X, None, col_names=["k", "v"], col_dtypes=["int64", "float64"] if name != "freq" else ["int64"] * 2)
    out = t.transform(np.array([[1, 0], [9, 0]]), return_new_cols_only=True)
    np.testing.assert_array_equal(out, expected)


class Failing:
    def fit(self, X):
        return self

    def transform(self, X):
        raise KeyError("unseen")


@pytest.mark.parametrize("cls, error", [(StandardScaler, None), (Failing, KeyError)])
def test_tb1_pool_tasks_and_shutdown(monkeypatch, cls, error):
    made = record_pools(monkeypatch, fc)
    X = np.arange(12.0).reshape(4, 3) ** 2
    t = tb1(cls, tgraph=FakeGraph(multiprocessing=1)).fit(X, None, **meta(X))
    if error:
        with pytest.raises(error):
            t.transform(X, n_jobs=3)
        assert made[0].events == ["terminate", "join"]
        return
    t.transform(X, n_jobs=3)
    pool = made[0]
    assert pool.processes == 3 and pool.events == ["close", "join"]
    # each task: one fitted estimator's transform and its own column
    assert [fn.__self__ for fn, _ in pool.tasks] == t.tobjects_ and all(fn.__name__ == "transform"
                                                                         for fn, _ in pool.tasks)
    assert [args[0].shape for _, args in pool.tasks] == [(4, 1)] * 3


# ---- TAM -------------------------------------------------------------------------


class Model:
    fits = []

    def __init__(self, output=None, fail=None):
        self.output, self.fail = output, fail

    def fit(self, X):
        Model.fits.append(X.dtype)
        if self.fail and len(Model.fits) == 1:
            raise ValueError(self.fail)
        self.fitted = True

    def transform(self, X):
        return self.output if self.output is not None else X[:, :2] * 1.0


def test_tam_keeps_its_estimator_object_unfitted(X3):
    pca = PCA(n_components=2)
    t = fc.TAM(pca, "pca")
    t.fit(X3, None, **meta(X3))
    first = t.trans_class_obj_
    t.fit(X3, None, **meta(X3))
    assert not hasattr(pca, "components_") and first is not t.trans_class_obj_
    assert t.cands == [(0, 1, 2)]
    out = t.transform(X3)
    assert out.shape == (4, 5) and t.new_column_names_ == ["pca_0", "pca_1"]
    assert t.new_column_as_json_objects_ == [feature("pca_0"), feature("pca_1")]
    assert fc.TAM(Model, None).name == "type" and fc.TAM(PCA, None).name == "ABCMeta"


def test_tam_output_and_names():
    X = np.array([[1.0, 2.0], [3.0, 4.0]])
    out = np.array([[np.nan], [np.inf]])
    t = fc.TAM(Model(out), "m", tgraph=object(), apply_all=False).fit(X, None, col_names=["m_0", "b"],
                                                                        col_dtypes=[X.dtype] * 2)
    got = t.transform(X, return_new_cols_only=True)
    assert got is t.trans_class_obj_.output and np.array_equal(got, [[0.0], [0.0]])
    assert re.fullmatch(r"m_0(-\d)+", t.new_column_names_[0])
    np.testing.assert_array_equal(t.transform(X), [[1, 2, 0], [3, 4, 0]])


@pytest.mark.parametrize("text, retried", [
    ("Input array must not contain infs or NaNs", True),
    ("something else", False),
])
def test_tam_fit_value_errors(text, retried):
    Model.fits = []
    X = np.array([[1, 2], [3, 4]], dtype=np.int32)
    t = fc.TAM(Model(fail=text), "m")
    if retried:
        t.fit(X, None, **meta(X))
        assert Model.fits == [np.int32, np.float64] and t.trans_class_obj_.fitted
    else:
        with pytest.raises(ValueError, match="^something else$") as info:
            t.fit(X, None, **meta(X))
        assert type(info.value.args[0]) is ValueError
