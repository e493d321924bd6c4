import logging
import pickle
import re

import numpy as np
import pandas as pd
import pytest
import scipy.sparse as sp
from sklearn.base import clone

from testkit import FakeGraph

from quarvel_libs.dravina.transforms import forge_core as fc


class Diff:
    outputs = 1

    def fit(self, X):
        assert isinstance(X, pd.DataFrame) and X.shape[1] == 2
        return None

    def transform(self, a, b):
        d = a.iloc[:, 0].to_numpy() - b.iloc[:, 0].to_numpy()
        if self.outputs == 1:
            return pd.Series(d, index=np.arange(len(d)) + 100)  # values taken by position
        return np.column_stack([d] * self.outputs)


class Three(Diff):
    outputs = 3


class Sparse(Diff):
    def transform(self, a, b):
        return sp.csr_matrix(super().transform(a, b).to_numpy()[:, None])


class Replaced:
    def fit(self, X):
        return Diff()


def tb2(cls=Diff, name="d", fc1=None, fc2=None, **kw):
    return fc.TB2(cls, name, ["numeric"], fc1, ["numeric"], fc2, **kw)


@pytest.fixture
def X():
    return np.array([[1.0, 2.0, 0.5], [4.0, np.nan, 1.0], [np.inf, 1.0, -np.inf]])


def test_construction():
    t = fc.TB2(Diff, None, ["numeric"], None, ["float"], None)
    assert t.name == "type" and t.feat_constraints1 == [] and t.feat_constraints2 == []
    assert re.fullmatch(r"TB2-None_[0-9a-f-]{36}", t.uid) and t.long_name == t.uid
    assert list(t.get_params()) == ["tans_class", "name", "datatypes1", "feat_constraints1", "datatypes2",
                                    "feat_constraints2", "tgraph", "apply_all"]
    for copied in (clone(t), pickle.loads(pickle.dumps(t))):
        assert copied.tans_class is Diff


def test_pairs_names_and_clean_up(X):
    before = X.copy()
    t = tb2().fit(X[:, :2], None)
    assert t.col_id_pairs_ == [(0, 1), (1, 0)] and len(t.tobjects_) == 2
    assert t.datatypes1 == fc.resolve_basic_datatypes(["numeric"])
    out = t.transform(X[:, :2])
    assert list(out.columns) == [0, 1, "d(0__1)", "d(1__0)"]
    np.testing.assert_array_equal(out.to_numpy(), [[1, 2, -1, 1], [4, 0, 0, 0], [0, 1, 0, 0]])
    np.testing.assert_array_equal(X, before)
    pd.testing.assert_frame_equal(t.transform(X[:, :2], n_jobs=4, return_new_cols_only=True), out)
    assert not hasattr(t, "new_column_names_")


@pytest.mark.parametrize("cls, names", [
    (Three, ["d_0(0__1)", "d_1(0__1)", "d_2(0__1)"]),
    (Sparse, ["d(0__1)"]),
])
def test_several_outputs_and_sparse(X, cls, names):
    t = tb2(cls, fc2=[lambda c: c.name == 1 or False]).fit(X[:, :2], None)
    assert t.col_id_pairs_ == [(0, 1)]
    assert list(t.transform(X[:, :2]).columns)[2:] == names


def test_name_taken_in_the_frame():
    df = pd.DataFrame({"a": [1.0, 2.0], "b": [3.0, 5.0], "d(a__b)": [0.0, 0.0]})
    t = tb2(fc1=[lambda c: c.name == "a" or False], fc2=[lambda c: c.name == "b" or False]).fit(df, None)
    out = t.transform(df)
    assert t.col_id_pairs_ == [("a", "b")]
    assert re.fullmatch(r"d\(a__b\)(-\d)+", out.columns[-1])
    np.testing.assert_array_equal(out.iloc[:, -1], [-2.0, -3.0])


@pytest.mark.parametrize("answer, admitted", [(None, True), (0, True), (np.False_, True), ([], True), (False, False)])
def test_only_false_rejects(answer, admitted):
    t = tb2(fc1=[lambda c: answer]).fit(np.ones((3, 2)), None)
    assert bool(t.col_id_pairs_) is admitted


@pytest.mark.parametrize("cap, kept", [(3, 3), (np.int64(3), 20), (None, 20), (20, 20)])
def test_cap(cap, kept):
    X = np.arange(15.0).reshape(3, 5) ** 2
    t = tb2(tgraph=FakeGraph(cap=cap)).fit(X, None)
    assert len(t.col_id_pairs_) == kept and len(t.tobjects_) == kept
    full = tb2().fit(X, None).col_id_pairs_
    positions = [full.index(p) for p in t.col_id_pairs_]
    assert positions == sorted(positions)


def test_graph_cache_answers_for_labels(X):
    g = FakeGraph()
    g.cache[("never", 0)] = True
    calls = []

    def never(col):
        calls.append(col.name)
        return False

    t = tb2(fc1=[never], tgraph=g).fit(X[:, :2], None)
    assert t.col_id_pairs_ == [(0, 1)] and calls == [1]
    assert g.cache[("never", 1)] is False


class Recording(Diff):
    def transform(self, a, b):
        self.got = (a, b)
        return super().transform(a.to_frame(), b.to_frame()) if isinstance(a, pd.Series) else \
            super().transform(a, b)


def test_fit_answer_replaces_the_estimator(X):
    t = tb2(Replaced).fit(X[:, :2], None)
    assert all(type(o) is Diff for o in t.tobjects_)


def test_exec_tr_hands_series(X):
    t = tb2(Recording).fit(X[:, :2], None)
    got = t.exec_tr(1, pd.DataFrame(X[:, :2]))
    a, b = t.tobjects_[1].got
    assert isinstance(a, pd.Series) and (a.name, b.name) == (1, 0)
    np.testing.assert_array_equal(got.to_numpy(), X[:, 1] - X[:, 0])


def test_nulls_left_are_logged(caplog):
    df = pd.DataFrame({"a": [1.0, 2.0], "c": pd.Categorical(["x", None])})  # 0 is no category
    t = tb2().fit(df, None)
    with caplog.at_level(logging.DEBUG, logger="quarvel_libs"):
        out = t.transform(df)
    assert out.shape == (2, 2)
    assert [r.getMessage() for r in caplog.records] == ["Null values in newly transformed df through d : True "]


def test_categorical_missing_entries_stay_while_other_columns_are_cleaned():
    # The categorical sits between float columns: every source column keeps
    # its place, and 0 is written only where a value outside the categorical
    # was NaN or infinite.
    df = pd.DataFrame([[np.inf, "x", np.nan], [2.0, None, -np.inf]], columns=["a", "c", "b"])
    df["c"] = df["c"].astype("category")
    out = tb2().fit(df, None).transform(df)
    assert out.columns.tolist() == ["a", "c", "b", "d(a__b)", "d(b__a)"]
    assert out["a"].tolist() == [0.0, 2.0] and out["b"].tolist() == [0.0, 0.0]
    assert isinstance(out["c"].dtype, pd.CategoricalDtype) and out["c"].isna().tolist() == [False, True]


def test_transform_before_fit_and_name_type():
    with pytest.raises(AttributeError):
        tb2().transform(np.ones((2, 2)))
    t = tb2(name=7).fit(np.ones((2, 2)), None)
    with pytest.raises(TypeError):
        t.transform(np.ones((2, 2)))


class Widening(Diff):
    def transform(self, a, b):
        return super().transform(a, b).to_numpy().astype(np.float64)


def reference(t, X):
    """The output frame as pandas builds it: the generated columns joined once, then replace."""
    src = pd.DataFrame(X)
    new = {}
    for (a, b), est in zip(t.col_id_pairs_, t.tobjects_):
        out = est.transform(src[[a]], src[[b]])
        new[f"{t.name}({a}__{b})"] = out.to_numpy() if hasattr(out, "to_numpy") else out
    full = pd.concat((src, pd.DataFrame(new, index=src.index)), axis=1) if new else src
    return full.replace([np.nan, np.inf, -np.inf], 0)


@pytest.mark.parametrize("X, cls", [
    (np.array([[1.0, np.nan, 2.0], [np.inf, 1.0, -np.inf], [3.0, 4.0, 5.0]]), Diff),  # one float64 block
    (np.array([[1.0, np.nan], [np.inf, 1.0]], dtype=np.float32), Diff),               # one float32 block
    (np.array([[1.0, np.nan], [np.inf, 1.0]], dtype=np.float32), Widening),           # float32 and float64
    (pd.DataFrame({0: [1, 2], 1: [0.5, np.nan]}), Diff),                                # int and float
    (np.array([[1.0]]), Diff),                                                          # no pair
    (np.asfortranarray([[1.0, -0.0, np.nan], [-np.inf, 2.0, 0.0]]), Diff),              # column-ordered
    (np.arange(24.0).reshape(4, 6)[::2, ::-2], Diff),                                    # strided view
    (np.array([[1.0, np.nan], [np.inf, 1.0]], dtype=np.float16), Diff),                # other float width
    (np.array([[1, 2], [3, 5]]), Diff),                                                 # int columns
])
def test_output_frame_equals_concat_and_replace(X, cls):
    before = X.copy()
    t = tb2(cls).fit(X, None)
    got = t.transform(X)
    expected = reference(t, X)
    pd.testing.assert_frame_equal(got, expected)
    assert [d for d in got.dtypes] == [d for d in expected.dtypes]
    assert np.signbit(got.to_numpy(dtype=float)).tolist() == np.signbit(expected.to_numpy(dtype=float)).tolist()
    if isinstance(X, np.ndarray):
        np.testing.assert_array_equal(X, before)


class Keeping(Diff):
    """Keeps the one-column frames it is handed."""

    def transform(self, a, b):
        self.seen = (a, b)
        return np.zeros(len(a))


def frame_traits(frame, X):
    return (type(frame.columns), frame.columns.dtype, list(frame.columns), type(frame.index), list(frame.index),
            list(frame.dtypes), frame.attrs, frame.flags.allows_duplicate_labels,
            getattr(frame, "_is_copy", None) is None, np.shares_memory(frame.to_numpy(), X))


@pytest.mark.parametrize("X", [
    np.array([[1.0, 2.0, 3.0], [4.0, np.nan, 6.0]]),                    # by position
    np.array([[1, 2], [3, 4]], dtype=np.int32),
    np.array([[True, False], [False, True]]),
    np.array([["a", 1], ["b", 2]], dtype=object),
    pd.DataFrame({"p": [1.0, 2.0], "q": [3.0, 4.0]}),                     # by label
    pd.DataFrame(np.ones((2, 3)), columns=pd.RangeIndex(1, 4)),
], ids=["float64", "int32", "bool", "object", "text labels", "labels from 1"])
@pytest.mark.filterwarnings("ignore:Downcasting behavior in `replace`:FutureWarning")  # pandas 2, object columns
def test_pair_frames_are_the_frames_column_lists_select(X):
    t = fc.TB2(Keeping, "k", ["float64", "int32", "bool", "object"], None, ["float64", "int32", "bool", "object"],
               None).fit(X, None)
    t.transform(X)
    src = pd.DataFrame(X)
    for (a, b), est in zip(t.col_id_pairs_, t.tobjects_):
        for got, label in zip(est.seen, (a, b)):
            expected = src[[label]]
            pd.testing.assert_frame_equal(got, expected)
            assert frame_traits(got, X) == frame_traits(expected, X)
