"""A unary and a binary transform built by name, fitted and applied to a frame's
values with the frame's metadata, sequentially and in real worker processes."""
import multiprocessing
import pickle

import numpy as np
import pandas as pd
import pytest

from testkit import FakeGraph

from quarvel_libs.dravina.transforms import forge_core as fc


@pytest.fixture
def frame():
    rng = np.random.default_rng(3)
    n = 120
    df = pd.DataFrame({"store": rng.integers(0, 6, n), "price": rng.gamma(2.0, 3.0, n),
                       "qty": rng.normal(10, 3, n)})
    df.loc[5, "qty"] = np.nan
    return df


def run(name, df, pooled):
    X = df.to_numpy(dtype=float)
    names = list(df.columns)
    dtypes = [str(d) for d in df.dtypes]
    t = fc.TransformBase.GetTransformObj(name, tgraph=FakeGraph(pooled))
    t.fit(X, None, col_names=names, col_dtypes=dtypes)
    with np.errstate(all="ignore"):
        out = t.transform(X, n_jobs=2)
    return t, X, out


def function(name, *params):
    return {"functionName": name, "type": "function", "parameter": list(params)}


def feature(name):
    return {"featureName": name, "type": "feature"}


@pytest.mark.parametrize("name, new_names, json", [
    ("stdscaler", ["stdscaler(price)", "stdscaler(qty)"],
     [function("stdscaler", feature("price")), function("stdscaler", feature("qty"))]),
    ("freq", ["freq(store)"], [function("freq", feature("store"))]),
    ("groupbymean", ["groupbymean(store___price___)", "groupbymean(store___qty___)"],
     [function("groupbymean", feature("store"), feature("price")),
      function("groupbymean", feature("store"), feature("qty"))]),
    ("diff", ["diff(price__qty)", "diff(qty__price)"],
     [function("diff", feature("price"), feature("qty")), function("diff", feature("qty"), feature("price"))]),
])
def test_built_by_name_sequential_and_pooled(frame, name, new_names, json):
    others = set(multiprocessing.active_children())  # workers of earlier tests' executors
    t, X, seq = run(name, frame, pooled=False)
    before = X.copy()
    assert t.new_column_names_ == new_names and t.new_column_as_json_objects_ == json
    p, X2, par = run(name, frame, pooled=True)
    np.testing.assert_array_equal(par, seq)
    assert (p.new_column_names_, p.new_column_dtypes_, p.new_column_as_json_objects_) == \
           (t.new_column_names_, t.new_column_dtypes_, t.new_column_as_json_objects_)
    np.testing.assert_array_equal(seq[:, :3], before)
    assert np.isfinite(seq[:, 3:]).all()
    assert set(multiprocessing.active_children()) <= others
    again = pickle.loads(pickle.dumps(t))
    with np.errstate(all="ignore"):
        np.testing.assert_array_equal(again.transform(X), seq)


def test_freq_values(frame):
    t, X, out = run("freq", frame, pooled=False)
    counts = frame["store"].map(frame["store"].value_counts())
    np.testing.assert_array_equal(out[:, 3], counts.to_numpy())


def test_onehot_on_a_positive_int_key_in_workers():
    X = np.array([[1, 10], [2, 11], [3, 12], [1, 13], [2, 14]] * 10)
    dtypes = ["int64", "int64"]
    seq = fc.TransformBase.GetTransformObj("onehot", tgraph=FakeGraph(False))
    seq.fit(X, None, col_names=["k", "v"], col_dtypes=dtypes)
    par = fc.TransformBase.GetTransformObj("onehot", tgraph=FakeGraph(True))
    par.fit(X, None, col_names=["k", "v"], col_dtypes=dtypes)
    np.testing.assert_array_equal(par.transform(X, n_jobs=2), seq.transform(X))
    assert seq.new_column_names_ == ["onehot_0(k)", "onehot_1(k)", "onehot_2(k)"] == par.new_column_names_


class Unseen:
    def fit(self, X):
        return self

    def transform(self, X):
        raise KeyError("unseen key")


def test_failing_estimator_in_workers_shuts_the_pool():
    others = set(multiprocessing.active_children())
    X = np.arange(12.0).reshape(4, 3)
    t = fc.TB1(Unseen, "u", ["numeric"], None, tgraph=FakeGraph(True))
    t.fit(X, None, col_names=["a", "b", "c"], col_dtypes=["float64"] * 3)
    with pytest.raises(KeyError, match="unseen key"):
        t.transform(X, n_jobs=2)
    assert set(multiprocessing.active_children()) <= others
    assert not hasattr(t, "new_column_names_")
